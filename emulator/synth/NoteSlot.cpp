#include "synth/NoteSlot.h"

namespace QNT {

namespace {

struct Transition {
  int8_t next;  // -1: the event leaves the state alone
  NoteAction action;
};

constexpr Transition kStay{-1, kNoAction};

constexpr Transition to(int8_t next, NoteAction action = kNoAction) { return {next, action}; }

// Row: state; column: event (key down, key up, sustain up, sustain down, sostenuto up,
// sostenuto down). Releases happen only on 1->0, 5->0 and 10->0; starts only on key down
// out of the silent states 0, 2, 3 and 4.
constexpr Transition kTransitions[kNoteStateCount][6] = {
    /* 0 */ {to(1, kStartNote), kStay, kStay, to(2), kStay, kStay},
    /* 1 */ {kStay, to(0, kReleaseNote), kStay, to(8), kStay, to(6)},
    /* 2 */ {to(8, kStartNote), kStay, to(0), kStay, kStay, to(4)},
    /* 3 */ {to(6, kStartNote), kStay, kStay, to(4), to(0), kStay},
    /* 4 */ {to(7, kStartNote), kStay, to(3), kStay, to(2), kStay},
    /* 5 */ {to(6), kStay, kStay, to(9), to(0, kReleaseNote), kStay},
    /* 6 */ {kStay, to(5), kStay, to(7), to(1), kStay},
    /* 7 */ {kStay, to(9), to(6), kStay, to(8), kStay},
    /* 8 */ {kStay, to(10), to(1), kStay, kStay, to(7)},
    /* 9 */ {to(7), kStay, to(5), kStay, to(10), kStay},
    /* 10 */ {to(8), kStay, to(0, kReleaseNote), kStay, kStay, to(9)},
};

}  // namespace

NoteAction runNoteEvent(uint8_t* state, int event) {
  if (*state >= kNoteStateCount || event < kKeyDown || event > kSostenutoDown) return kNoAction;
  const Transition& transition = kTransitions[*state][event];
  if (transition.next < 0) return kNoAction;
  *state = static_cast<uint8_t>(transition.next);
  return transition.action;
}

void NoteSlot::reset(bool sustainDown, bool sostenutoDown) {
  state = sustainDown ? 2 : 0;
  if (sostenutoDown) handle(kSostenutoDown);
}

}  // namespace QNT
