#pragma once
// What the native side of the chain notes of each song that ends, for the output
// high-pass, which reaches the end later (after the rate converter): the song's level
// just before its end, where its last sound sat, what it gives the high-pass up to its
// fall, and the level that follows its end, gathered as the chip frames are rendered.
// Fixed in size: nothing is allocated after activation.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/FallShape.h"

namespace acme {

class SongEndRecords {
 public:
  static constexpr int kChannels = FallShape::kChannels;
  // An end this close after the one noted before is left to it: the high-pass lets go of
  // what the song between them left along with whatever follows.
  static constexpr uint64_t kMergeFrames = 24;
  // The levels on either side of an end are means of the chip frames of this many slot
  // periods, weighted by a triangle: a chip whose sounds come every so many chip frames,
  // a whole number or not (its own clock, not the console's), gives its level to within a
  // few percent however they fall in the window, where a plain mean of one slot period
  // can miss its one sound.
  static constexpr uint64_t kLevelPeriods = 4;
  // The weight of frame j of a window of n.
  static double weight(uint64_t j, uint64_t n) { return static_cast<double>(std::min(j + 1, n - j)); }

  struct Record {
    uint64_t id = 0;
    uint64_t frame = 0;  // the native frame the end lies in
    FallShape::Ending ending;
    std::array<double, kChannels> level{};  // the song's, at its end
    // What the song gives the high-pass from where its end lands to its fall, as a level;
    // and the same frames weighed evenly, as a filter far slower than they are long would.
    std::array<double, kChannels> given{};
    std::array<double, kChannels> evenly{};
    // The level that follows the end: the weighted sum of the chip frames afterFirst..
    // (afterFrames of them) as the stages give them, and the weights gathered so far.
    std::array<double, kChannels> afterSum{};
    uint64_t afterFirst = 0;
    uint64_t afterFrames = 0;
    double afterWeight = 0.0;
    // The level after the end, from the frames gathered so far (none: the level before).
    double after(int channel) const {
      return afterWeight > 0.0 ? afterSum[static_cast<size_t>(channel)] / afterWeight
                               : level[static_cast<size_t>(channel)];
    }
  };

  // Room for more ends than can wait between the renderer and the output, which holds at
  // most heldFrames native frames between them (one end per kMergeFrames). Control thread.
  void prepare(size_t heldFrames) { ring_.assign(heldFrames / kMergeFrames + 24, Record{}); }
  size_t capacity() const { return ring_.size(); }
  // Forgets every record. Any thread the chain is not running on.
  void clear() {
    first_ = 0;
    count_ = 0;
  }

  // The record of a new end in native frame `frame`, on chip frame endChip, whose level
  // after is the weighted mean of afterFrames chip frames from there, with a new id; null
  // when it is closer than kMergeFrames after the newest. It takes the oldest's place
  // when all are taken. Audio thread.
  Record* add(uint64_t frame, uint64_t endChip, uint64_t afterFrames);
  // Chip frames first.. of a render (count of them, counted as endChip is; null:
  // silence), each channel's scaled by its gain: the levels after ends that lie in them.
  // Audio thread.
  bool gathersFrom(uint64_t first) const {
    return count_ > 0 && at(count_ - 1).afterFirst + at(count_ - 1).afterFrames > first;
  }
  void noteChips(uint64_t first, const int32_t* const* chips, size_t count, const std::array<double, kChannels>& gain);
  // The record of id; null when it was taken over or dropped. Audio thread.
  const Record* find(uint64_t id) const;
  // Drops the records before id. Audio thread.
  void dropBefore(uint64_t id);

 private:
  Record& at(size_t i) { return ring_[(first_ + i) % ring_.size()]; }
  const Record& at(size_t i) const { return ring_[(first_ + i) % ring_.size()]; }

  std::vector<Record> ring_;
  size_t first_ = 0;
  size_t count_ = 0;
  uint64_t nextId_ = 1;
};

}  // namespace acme
