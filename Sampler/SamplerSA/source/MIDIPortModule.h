#pragma once
// What the processing graph needs of a MIDI device module: its direction and, for an
// input port, the messages collected since the last block.
#include <vector>

#include "Module.h"

namespace zelvane {

class MIDIPortModule : public Module {
 public:
  // 0 for an input port; any other value for an output port.
  virtual int32_t getDirection() const = 0;
  // Appends this block's messages to the list (which keeps its capacity). Audio thread.
  virtual void fetchEvents(std::vector<EngineMIDIEvent>& events) = 0;
  // Reads the port's pending input into its driver ring, once per block. Audio thread.
  virtual void pollInput() {}
};

}  // namespace zelvane
