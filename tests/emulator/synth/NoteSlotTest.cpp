/*
 * Drives the note slot state machine with sequences of key, sustain and sostenuto events. After
 * each event it checks the returned note action and the stored state number. Each sequence starts
 * from a fresh slot at state 0. The table covers a sustain pedal holding a released key, sostenuto
 * latching only what is held when it goes down, and repeated presses on held notes. Further tests
 * feed runNoteEvent a raw byte: unknown events and out-of-table states must leave the byte
 * untouched and return no action. A last test checks that reset picks the state the pedal
 * positions give.
 */
#include <gtest/gtest.h>

#include <vector>

#include "synth/NoteSlot.h"

namespace {

using namespace QNT;

struct Step {
  int event;
  int state;  // expected after the event
  NoteAction action;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// These short names keep the expected-action column of the sequence table readable.
constexpr NoteAction N = kNoAction, S = kStartNote, R = kReleaseNote;

TEST(NoteSlotMachine, EventSequencesGiveTheExpectedStatesAndActions) {
  // Each row's state is the slot state after that event. A start or a release is expected only
  // where the sounding note begins or ends, so pedal moves that change what is held return N.
  const Sequence sequences[] = {
      {"key down, key up", {{kKeyDown, 1, S}, {kKeyUp, 0, R}}},
      {"sustain holds a released key",
       {{kKeyDown, 1, S}, {kSustainDown, 8, N}, {kKeyUp, 10, N}, {kSustainUp, 0, R}}},
      {"sustain first, then the key",
       {{kSustainDown, 2, N}, {kKeyDown, 8, S}, {kKeyUp, 10, N}, {kSustainUp, 0, R}}},
      {"sostenuto before the key holds nothing",
       {{kSostenutoDown, 0, N}, {kKeyDown, 1, S}, {kKeyUp, 0, R}}},
      {"sostenuto latch, then sustain, sostenuto up first",
       {{kKeyDown, 1, S},
        {kSostenutoDown, 6, N},
        {kKeyUp, 5, N},
        {kSustainDown, 9, N},
        {kSostenutoUp, 10, N},
        {kSustainUp, 0, R}}},
      {"both pedals, sustain up first",
       {{kKeyDown, 1, S},
        {kSustainDown, 8, N},
        {kSostenutoDown, 7, N},
        {kKeyUp, 9, N},
        {kSustainUp, 5, N},
        {kSostenutoUp, 0, R}}},
      {"sostenuto latches a silent slot under sustain",
       {{kSustainDown, 2, N},
        {kSostenutoDown, 4, N},
        {kSustainUp, 3, N},
        {kKeyDown, 6, S},
        {kKeyUp, 5, N},
        {kSostenutoUp, 0, R}}},
      {"key pressed while both pedals latch a silent slot",
       {{kSustainDown, 2, N}, {kSostenutoDown, 4, N}, {kKeyDown, 7, S}, {kKeyUp, 9, N}}},
      {"sostenuto up clears a silent latch",
       {{kSustainDown, 2, N}, {kSostenutoDown, 4, N}, {kSostenutoUp, 2, N}, {kSustainUp, 0, N}}},
      {"key down twice", {{kKeyDown, 1, S}, {kKeyDown, 1, N}}},
      {"key down on a note held by sustain starts nothing",
       {{kSustainDown, 2, N}, {kKeyDown, 8, S}, {kKeyUp, 10, N}, {kKeyDown, 8, N}, {kKeyUp, 10, N}}},
      {"key down on a note held by sostenuto starts nothing",
       {{kKeyDown, 1, S}, {kSostenutoDown, 6, N}, {kKeyUp, 5, N}, {kKeyDown, 6, N}, {kSostenutoUp, 1, N},
        {kKeyUp, 0, R}}},
      {"key down on a note held by both pedals",
       {{kKeyDown, 1, S}, {kSostenutoDown, 6, N}, {kSustainDown, 7, N}, {kKeyUp, 9, N}, {kKeyDown, 7, N}}},
      {"sostenuto latches a note that sustain holds",
       {{kSustainDown, 2, N}, {kKeyDown, 8, S}, {kKeyUp, 10, N}, {kSostenutoDown, 9, N}, {kSustainUp, 5, N},
        {kSostenutoUp, 0, R}}},
      {"pedal events on a silent slot",
       {{kSustainUp, 0, N}, {kSostenutoUp, 0, N}, {kKeyUp, 0, N}, {kSustainDown, 2, N}, {kSustainDown, 2, N},
        {kSustainUp, 0, N}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    NoteSlot slot;
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
      const Step& step = sequence.steps[i];
      // handle both advances slot.state and returns the action. The index in each message points
      // at the failing step within the traced sequence.
      EXPECT_EQ(slot.handle(step.event), step.action) << "event " << i;
      EXPECT_EQ(slot.state, step.state) << "event " << i;
    }
  }
}

TEST(NoteSlotMachine, UnknownEventCodesChangeNoState) {
  // Every state the table covers is paired with several codes outside the event set, including a
  // negative one.
  for (uint8_t state = 0; state < kNoteStateCount; ++state) {
    for (int event : {6, 7, 100, -1}) {
      uint8_t byte = state;
      EXPECT_EQ(runNoteEvent(&byte, event), kNoAction);
      EXPECT_EQ(byte, state) << "event " << event;
    }
  }
}

TEST(NoteSlotMachine, StatesBeyondTheTableAreLeftAlone) {
  // State 11 lies beyond the table, so even a valid key-down must neither move it nor start a
  // note.
  uint8_t byte = 11;
  EXPECT_EQ(runNoteEvent(&byte, kKeyDown), kNoAction);
  EXPECT_EQ(byte, 11);
}

TEST(NoteSlotMachine, ResetMatchesThePedals) {
  const struct {
    bool sustain, sostenuto;
    int state;
  } cases[] = {{false, false, 0}, {true, false, 2}, {false, true, 0}, {true, true, 4}};
  for (const auto& c : cases) {
    NoteSlot slot;
    // Starting from a non-zero state shows that reset sets the state from the pedals alone.
    // Sostenuto by itself gives 0, because with no key down it has nothing to latch.
    slot.state = 9;
    slot.reset(c.sustain, c.sostenuto);
    EXPECT_EQ(slot.state, c.state) << c.sustain << c.sostenuto;
  }
}

}  // namespace
