#pragma once
// What the native side of the chain notes of each song that ends, for the output
// high-pass, which reaches the end later (after the rate converter): the song's level
// just before its end, where its last sound sat, what it gives the high-pass up to its
// fall, and the level that follows its fall, gathered as the native frames are rendered.
// Fixed in size: nothing is allocated after activation.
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
  // The level after a fall: the mean of this many native frames, this many after it.
  static constexpr uint64_t kLevelFrames = 8;
  static constexpr uint64_t kAfterGap = 12;

  struct Record {
    uint64_t id = 0;
    uint64_t frame = 0;  // the native frame the end lies in
    FallShape::Ending ending;
    std::array<double, kChannels> level{};  // the song's, in its last slot period
    // What the song gives the high-pass from where its end lands to its fall, as a level.
    std::array<double, kChannels> given{};
    std::array<double, kChannels> afterSum{};
    uint64_t afterFirst = 0;  // the native frames of the level after the fall
    uint64_t afterCount = 0;
    // The level after the fall, from the frames gathered so far (none: the level before).
    double after(int channel) const {
      return afterCount > 0 ? afterSum[static_cast<size_t>(channel)] / static_cast<double>(afterCount)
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

  // The record of a new end in native frame `frame` whose sound falls at native position
  // `fall`, with a new id; null when it is closer than kMergeFrames after the newest. It
  // takes the oldest's place when all are taken. Audio thread.
  Record* add(uint64_t frame, double fall);
  // Native frames first.. of the output (null: silence): the levels after falls that
  // lie in them. Audio thread.
  void noteOutput(uint64_t first, const float* const* native, size_t frames);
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
