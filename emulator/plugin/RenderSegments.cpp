/*
 * Puts a block's events in time order, then cuts the block into render runs and event segments.
 * orderEventsInBlock should run first, because splitBlockAtEvents clears its output on any offset
 * that goes backwards. Neither function needs to allocate: the ordering merges through the
 * caller's scratch, and appending stops at the vector's capacity.
 */
#include "plugin/RenderSegments.h"

#include <algorithm>

#include "ZVK/StableSort.h"

namespace acme {
namespace {

uint64_t alignDown(uint64_t time, uint32_t alignment) {
  switch (alignment) {
    case 1: return time;
    // Masks serve powers of two; for example 7 aligned to 4 gives 4, and 10 aligned to 3 gives 9.
    // An alignment of 0 leaves the time unchanged.
    case 2: return time & ~uint64_t{1};
    case 4: return time & ~uint64_t{3};
    default: return alignment == 0 ? time : time - time % alignment;
  }
}

bool append(std::vector<RenderSegment>& segments, const RenderSegment& segment) {
  // Refusing at capacity avoids a reallocation on the audio thread; the caller then stops and
  // keeps the partial list.
  if (segments.size() == segments.capacity()) return false;
  segments.push_back(segment);
  return true;
}

bool appendRuns(std::vector<RenderSegment>& segments, uint64_t gap, uint64_t maximumRun) {
  RenderSegment run;
  run.frames = static_cast<int64_t>(maximumRun);
  // For example, a gap of 10 with a maximum of 4 gives runs of 4, 4 and 2, and a gap of 0 gives
  // none. maximumRun is nonzero here because of the check after the shift.
  for (uint64_t i = 0; i < gap / maximumRun; ++i) {
    if (!append(segments, run)) return false;
  }
  run.frames = static_cast<int64_t>(gap % maximumRun);
  return run.frames == 0 || append(segments, run);
}

// Merges the sorted runs [from, middle) and [middle, to) into target.
void mergeRuns(const OvkaEvent* source, OvkaEvent* target, size_t from, size_t middle, size_t to) {
  size_t a = from;
  size_t b = middle;
  for (size_t out = from; out < to; ++out) {
    // Ties take from the first run, so events at equal offsets keep their original order.
    const bool takeFirst = b >= to || (a < middle && source[a].frameOffset <= source[b].frameOffset);
    target[out] = takeFirst ? source[a++] : source[b++];
  }
}

}  // namespace

void orderEventsInBlock(std::vector<OvkaEvent>& events, std::vector<OvkaEvent>& scratch, uint64_t frames) {
  const size_t n = events.size();
  bool ordered = true;
  for (size_t i = 0; i < n; ++i) {
    if (events[i].frameOffset > frames) events[i].frameOffset = static_cast<uint32_t>(frames);
    if (i > 0 && events[i].frameOffset < events[i - 1].frameOffset) ordered = false;
  }
  if (ordered) return;
  if (scratch.capacity() < n) {
    // No room to merge in: sort in place, which keeps the order of equal times as well.
    zelvane::stableSortByKey(events.begin(), events.end(), [](const OvkaEvent& e) { return e.frameOffset; });
    return;
  }
  scratch.resize(n);
  OvkaEvent* source = events.data();
  OvkaEvent* target = scratch.data();
  // Bottom-up merge sort: runs of width 1, 2, 4 and so on are merged, and each pass swaps the
  // source and target buffers.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t from = 0; from < n; from += 2 * width)
      mergeRuns(source, target, from, std::min(from + width, n), std::min(from + 2 * width, n));
    std::swap(source, target);
  }
  // After an odd number of passes the sorted events lie in scratch.
  if (source != events.data()) std::copy(source, source + n, events.data());
}

void splitBlockAtEvents(const std::vector<OvkaEvent>& events, std::vector<RenderSegment>& segments, uint64_t frames,
                        uint32_t alignment, uint64_t maximumRun, uint32_t shift) {
  segments.clear();
  // Frames and the run limit are shifted like the offsets, so all counts are in shifted units.
  frames <<= shift;
  maximumRun <<= shift;
  if (maximumRun == 0) return;
  uint64_t previous = 0;
  for (const OvkaEvent& event : events) {
    const uint64_t time = alignDown(static_cast<uint64_t>(event.frameOffset) << shift, alignment);
    // Rounding down never breaks an order that was already sorted, so only unordered input reaches
    // this check.
    if (time < previous) {
      segments.clear();
      return;
    }
    if (!appendRuns(segments, time - previous, maximumRun)) return;
    RenderSegment segment;
    segment.type = RenderSegment::kEvent;
    segment.event = event;
    if (!append(segments, segment)) return;
    previous = time;
  }
  if (previous > frames) {
    segments.clear();
    return;
  }
  // The tail run up to the block's end; a full list leaves it cut short.
  appendRuns(segments, frames - previous, maximumRun);
}

}  // namespace acme
