#pragma once
// The per-note pedal state machine: for one MIDI note, whether its key is down, whether
// the sustain (controller 64) and sostenuto (controller 66) pedals hold it and whether it
// sounds. Key and pedal events go through a fixed transition table that answers whether
// the note starts or must be released now. Used on the thread that feeds MIDI; no locks.
#include <cstdint>

namespace QNT {

enum NoteEvent : int {
  kKeyDown = 0,
  kKeyUp = 1,
  kSustainUp = 2,
  kSustainDown = 3,
  kSostenutoUp = 4,
  kSostenutoDown = 5,
};

enum NoteAction : int { kNoAction = 0, kStartNote = 1, kReleaseNote = 2 };

// States 0-10:
//   0 silent, no pedal            1 key down                    2 silent, sustain down
//   3 silent, sostenuto latched   4 silent, sustain + latch     5 held by sostenuto
//   6 key down, latched           7 key down, sustain + latch   8 key down, sustain down
//   9 held by both pedals         10 held by sustain
constexpr uint8_t kNoteStateCount = 11;

// Feeds one event to a state byte: writes the next state and returns the action. An event
// the state does not list, an event code outside 0-5 or a state above 10 changes nothing.
NoteAction runNoteEvent(uint8_t* state, int event);

struct NoteSlot {
  uint64_t order = 0;    // the voice manager's note counter at the last note on
  uint8_t velocity = 0;  // 0 while the key is up
  uint8_t state = 0;

  NoteAction handle(int event) { return runNoteEvent(&state, event); }
  // Back to the silent state that matches the pedals.
  void reset(bool sustainDown, bool sostenutoDown);
};

}  // namespace QNT
