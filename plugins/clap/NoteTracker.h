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
  // Ends notes on the off event's key: with note id -1 every active note on the key, else
  // only the active note with that id (a key of -1 matches any key). An off that matches
  // nothing is itself entered as ended. Audio thread.
  void noteOff(const TrackedNote& off);

  // Ends every active note. Audio thread.
  void endAll();

  size_t activeCount() const { return activeCount_; }
  size_t endedCount() const { return endedCount_; }
  const TrackedNote& active(size_t index) const { return active_[index]; }
  // The ended notes in ascending note-id order (then key, channel, port); each one once.
  const TrackedNote& ended(size_t index) const { return ended_[index]; }
  void clearEnded() { endedCount_ = 0; }

 private:
  void enterEnded(const TrackedNote& note);
  void removeActive(size_t index);

  TrackedNote active_[kCapacity];
  size_t activeCount_ = 0;
  TrackedNote ended_[kCapacity];
  size_t endedCount_ = 0;
};

}  // namespace zelvane
