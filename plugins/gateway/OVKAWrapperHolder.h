#pragma once
// The base of the VST 3 processor and of the CLAP plug-in object: it owns the engine
// gateway and the transport record passed with every block.
#include <atomic>
#include <cstdint>
#include <memory>

#include "HostTransport.h"
#include "OVKAWrapper.h"

namespace zelvane {

static_assert(std::atomic<int32_t>::is_always_lock_free);

class OVKAWrapperHolder {
 public:
  OVKAWrapperHolder() = default;
  // Deletes the transport record first, then the wrapper. Control thread.
  virtual ~OVKAWrapperHolder();
  OVKAWrapperHolder(const OVKAWrapperHolder&) = delete;
  OVKAWrapperHolder& operator=(const OVKAWrapperHolder&) = delete;

  // Set by the front end when it starts its plug-in instance; either may stay null. The
  // wrapper is shared with whatever may outlive this holder and still has to reach the
  // engine (the VST 3 editor): the engine instance goes with the last of them.
  std::shared_ptr<OVKAWrapper> wrapper;
  std::unique_ptr<HostTransport> transport;
  // Frames processed so far. Audio thread.
  uint64_t frameCounter = 0;
  // Engine parameter being edited in the engine's view, -1 for none: written by the
  // VST 3 controller, read by the processor on the audio thread. Any thread.
  std::atomic<int32_t> editedParameter{-1};
};

}  // namespace zelvane
