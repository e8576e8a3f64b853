#pragma once
// The chip frames of the render slices, each slice written behind the one before in one
// long buffer, so that what a song gave for a while before its end can be read back
// however the renders were sliced: the kept frames before a slice's first are read at
// negative indices. When the buffer's end is reached the next slice starts at its front;
// the frames before it are then read from where the last slice ended, so nothing is ever
// moved.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace acme {

class ChipFrameHistory {
 public:
  static constexpr int kChannels = 2;

  // Room for slices of up to sliceFrames chip frames with keptFrames before each.
  // Control thread.
  void prepare(size_t sliceFrames, size_t keptFrames);
  // How many of the kept frames are read from the next clear () on (at most keptFrames;
  // all of them after prepare). As clear.
  void reachBack(size_t frames) { reach_ = std::min(frames, kept_); }
  // Every frame within reach before the next slice reads as silence. Allocates nothing;
  // control thread, or the audio thread inside a block.
  void clear();
  // Where the next count (at most sliceFrames) chip frames go, zeroed, one pointer per
  // channel. Audio thread.
  void next(size_t count, int32_t** channels);

  // Frame i of channel c, counted from the last slice's first frame (from -kept () on).
  // Audio thread.
  int32_t at(int c, int64_t i) const { return frames_[static_cast<size_t>(c)][place(i)]; }
  // The sum of channel c's frames from..to, counted as at () counts them.
  int64_t sum(int c, int64_t from, int64_t to) const;
  // The frames from..end of channel c in groups of groupFrames back from end, the k-th
  // group's sum weighted by decay^k, over at most `groups` groups; their plain sum goes to
  // *plain where it is given. Audio thread.
  double decayingSum(int c, int64_t from, int64_t end, size_t groupFrames, size_t groups, double decay,
                     double* plain = nullptr) const;

  size_t sliceFrames() const { return slice_; }
  size_t kept() const { return kept_; }
  size_t reach() const { return reach_; }

 private:
  size_t place(int64_t i) const {
    const int64_t at = static_cast<int64_t>(start_) + i;
    return static_cast<size_t>(at >= 0 ? at : static_cast<int64_t>(wrappedAt_) + at);
  }

  std::array<std::vector<int32_t>, kChannels> frames_;
  size_t slice_ = 0;
  size_t kept_ = 0;
  size_t reach_ = 0;
  size_t start_ = 0;      // the last slice's first frame
  size_t end_ = 0;        // where the frames written so far end
  size_t wrappedAt_ = 0;  // where the frames before the front end
};

}  // namespace acme
