#include "plugin/RenderSegments.h"

namespace acme {
namespace {

uint64_t alignDown(uint64_t time, uint32_t alignment) {
  switch (alignment) {
    case 1: return time;
    case 2: return time & ~uint64_t{1};
    case 4: return time & ~uint64_t{3};
    default: return alignment == 0 ? time : time - time % alignment;
  }
}

bool append(std::vector<RenderSegment>& segments, const RenderSegment& segment) {
  if (segments.size() == segments.capacity()) return false;
  segments.push_back(segment);
  return true;
}

bool appendRuns(std::vector<RenderSegment>& segments, uint64_t gap, uint64_t maximumRun) {
  RenderSegment run;
  run.frames = static_cast<int64_t>(maximumRun);
  for (uint64_t i = 0; i < gap / maximumRun; ++i) {
    if (!append(segments, run)) return false;
  }
  run.frames = static_cast<int64_t>(gap % maximumRun);
  return run.frames == 0 || append(segments, run);
}

}  // namespace

void splitBlockAtEvents(const std::vector<OvkaEvent>& events, std::vector<RenderSegment>& segments, uint64_t frames,
                        uint32_t alignment, uint64_t maximumRun, uint32_t shift) {
  segments.clear();
  frames <<= shift;
  maximumRun <<= shift;
  if (maximumRun == 0) return;
  uint64_t previous = 0;
  for (const OvkaEvent& event : events) {
    const uint64_t time = alignDown(static_cast<uint64_t>(event.frameOffset) << shift, alignment);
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
  appendRuns(segments, frames - previous, maximumRun);
}

}  // namespace acme
