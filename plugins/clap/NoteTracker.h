#pragma once
// The notes a CLAP instance has started and not yet ended, and the ones that ended since
// the last block, so that the host learns about every ended voice (CLAP note-end events).
// Fixed arrays: the tracker runs on the audio thread and allocates nothing.
#include <cstddef>
#include <cstdint>

namespace zelvane {

struct TrackedNote {
  int32_t noteId = -1;  // the host's note id, -1 for none
  int16_t key = 0;
  int16_t channel = 0;
  int16_t port = 0;
  bool operator==(const TrackedNote&) const = default;
};

class NoteTracker {
 public:
  // Notes beyond this many active (or ended within one block) are not tracked.
  static constexpr size_t kCapacity = 1024;

  // Remembers a started note, after the ones already active. Audio thread.
  void noteOn(const TrackedNote& note);
  // Ends every active note the off event matches: each of its note id, key, channel and
  // port is -1 for any, or names the note's own. Calls ended (note) for each, in the
  // order they started, and returns how many matched. An off with a note id that matches
  // nothing is itself entered as ended. Audio thread.
  template <class Ended>
  size_t noteOff(const TrackedNote& off, Ended&& ended) {
    size_t matched = 0;
    for (size_t i = 0; i < activeCount_;) {
      if (!matches(off, active_[i])) {
        ++i;
        continue;
      }
      const TrackedNote note = active_[i];
      enterEnded(note);
      removeActive(i);
      ended(note);
      ++matched;
    }
    if (matched == 0 && off.noteId != -1) enterEnded(off);
    return matched;
  }
  size_t noteOff(const TrackedNote& off) {
    return noteOff(off, [](const TrackedNote&) {});
  }

  // Ends every active note. Audio thread.
  void endAll();

  size_t activeCount() const { return activeCount_; }
  size_t endedCount() const { return endedCount_; }
  const TrackedNote& active(size_t index) const { return active_[index]; }
  // The ended notes in ascending note-id order (then key, channel, port); each one once.
  const TrackedNote& ended(size_t index) const { return ended_[index]; }
  void clearEnded() { endedCount_ = 0; }

 private:
  static bool matches(const TrackedNote& off, const TrackedNote& note);
  void enterEnded(const TrackedNote& note);
  void removeActive(size_t index);

  TrackedNote active_[kCapacity];
  size_t activeCount_ = 0;
  TrackedNote ended_[kCapacity];
  size_t endedCount_ = 0;
};

}  // namespace zelvane
