/*
 * Tracks notes in two fixed arrays: active notes in the order they started, and ended notes kept
 * sorted and unique. noteOff and endAll move notes from the active array into the ended array, and
 * once per block the caller pushes the ended notes to the host and clears them with clearEnded.
 */
#include "NoteTracker.h"

#include <tuple>

namespace zelvane {

namespace {

bool endsBefore(const TrackedNote& a, const TrackedNote& b) {
  return std::tie(a.noteId, a.key, a.channel, a.port) < std::tie(b.noteId, b.key, b.channel, b.port);
}

}  // namespace

void NoteTracker::noteOn(const TrackedNote& note) {
  if (activeCount_ < kCapacity) active_[activeCount_++] = note;
}

bool NoteTracker::matches(const TrackedNote& off, const TrackedNote& note) {
  auto field = [](int32_t wanted, int32_t own) { return wanted == -1 || wanted == own; };
  return field(off.noteId, note.noteId) && field(off.key, note.key) && field(off.channel, note.channel) &&
         field(off.port, note.port);
}

void NoteTracker::endAll() {
  for (size_t i = 0; i < activeCount_; ++i) enterEnded(active_[i]);
  activeCount_ = 0;
}

// This is one insertion-sort step that keeps ended_ ordered. For example, with ended ids 2 and 5,
// a note with id 3 goes in at index 1 and 5 shifts up. An identical note is skipped, and when the
// array is full the new end is lost.
void NoteTracker::enterEnded(const TrackedNote& note) {
  size_t at = 0;
  while (at < endedCount_ && endsBefore(ended_[at], note)) ++at;
  if (at < endedCount_ && ended_[at] == note) return;
  if (endedCount_ == kCapacity) return;
  for (size_t i = endedCount_; i > at; --i) ended_[i] = ended_[i - 1];
  ended_[at] = note;
  ++endedCount_;
}

// Shifting the later notes down keeps the active notes in the order they started.
void NoteTracker::removeActive(size_t index) {
  for (size_t i = index + 1; i < activeCount_; ++i) active_[i - 1] = active_[i];
  --activeCount_;
}

}  // namespace zelvane
