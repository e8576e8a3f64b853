/*
 * Keeps a fixed ring of song-end records whose ids rise by one per add, so the ring stays ordered
 * by id, which find and dropBefore rely on. add appends a record, overwriting the oldest when
 * full; noteChips then builds each record's after-level from the chip frames of later renders.
 */
#include "plugin/SongEndRecords.h"

#include <algorithm>
#include <cmath>

namespace acme {

SongEndRecords::Record* SongEndRecords::add(uint64_t frame, uint64_t endChip, uint64_t afterFrames) {
  // Merge rule: with the newest at frame 100, an end at 123 gives 124 > 123 and is refused.
  if (count_ > 0 && at(count_ - 1).frame + kMergeFrames > frame) return nullptr;
  if (count_ == ring_.size()) {
    first_ = (first_ + 1) % ring_.size();
    --count_;
  }
  Record& record = at(count_++);
  record = Record{};
  record.id = nextId_++;
  record.frame = frame;
  record.afterFirst = endChip;
  // At least one frame, so the window can be reached and weigh something.
  record.afterFrames = std::max<uint64_t>(afterFrames, 1);
  return &record;
}

void SongEndRecords::noteChips(uint64_t first, const int32_t* const* chips, size_t count,
                               const std::array<double, kChannels>& gain) {
  const uint64_t end = first + count;
  // The newest records are the ones still gathering; their windows come in order.
  for (size_t i = count_; i-- > 0;) {
    Record& record = at(i);
    const uint64_t n = record.afterFrames;
    const uint64_t windowEnd = record.afterFirst + n;
    if (windowEnd <= first) break;
    // Clip the window to this render: a window 10..18 and a render 12..16 gather frames 12..15.
    const uint64_t from = std::max(first, record.afterFirst);
    const uint64_t to = std::min(end, windowEnd);
    for (uint64_t m = from; m < to; ++m) {
      const double w = weight(m - record.afterFirst, n);
      record.afterWeight += w;
      for (int c = 0; c < kChannels && chips; ++c)
        record.afterSum[static_cast<size_t>(c)] += w * gain[static_cast<size_t>(c)] * chips[c][m - first];
    }
  }
}

const SongEndRecords::Record* SongEndRecords::find(uint64_t id) const {
  // The ones looked for are the oldest few.
  for (size_t i = 0; i < count_ && at(i).id <= id; ++i) {
    if (at(i).id == id) return &at(i);
  }
  return nullptr;
}

void SongEndRecords::dropBefore(uint64_t id) {
  // Ids ascend from the oldest, so the first id not below the given one stops the drop.
  while (count_ > 0 && at(0).id < id) {
    first_ = (first_ + 1) % ring_.size();
    --count_;
  }
}

}  // namespace acme
