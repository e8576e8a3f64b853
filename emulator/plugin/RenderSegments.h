#pragma once
// A host block cut at the times of its events: runs of frames to render and the events
// between them, in the order they are to be handled.
#include <cstdint>
#include <vector>

#include "plugin/OvkaRecords.h"

namespace acme {

struct RenderSegment {
  enum Type : int32_t { kRender = 0, kEvent = 1 };
  int32_t type = kRender;
  OvkaEvent event{};     // kEvent
  int64_t frames = 0;    // kRender
};

// Puts a block's events in time order, keeping the order of events at the same time; an
// offset beyond the block becomes the block's end. scratch is working room: with a
// capacity of at least the event count nothing is allocated. Audio thread.
void orderEventsInBlock(std::vector<OvkaEvent>& events, std::vector<OvkaEvent>& scratch, uint64_t frames);

// Fills segments for a block of frames: events at their frame offsets (shifted left by
// shift, then rounded down to the alignment), the gaps as render runs of at most
// maximumRun frames. An event earlier than the one before it, or a last event beyond
// the block, leaves the list empty: nothing of the block is rendered or dispatched.
// Appends only up to the list's capacity, so a list reserved for the block never
// allocates. Audio thread.
void splitBlockAtEvents(const std::vector<OvkaEvent>& events, std::vector<RenderSegment>& segments, uint64_t frames,
                        uint32_t alignment, uint64_t maximumRun, uint32_t shift);

}  // namespace acme
