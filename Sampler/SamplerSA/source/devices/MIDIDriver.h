#pragma once
// The receiving end of one enabled MIDI input: a fixed ring of packed messages, filled by
// the MIDI device factory's reader with the messages of this driver's own port and
// emptied once per block by the owning MIDI device module. Creating a driver opens its
// port; deleting it closes that port only.
#include <array>
#include <atomic>
#include <cstdint>

#include "MIDIDevice.h"
#include "Module.h"

namespace zelvane {

class MIDIDriver : private MIDIDevice::Listener, public virtual Contextual {
 public:
  static constexpr int32_t kRingSize = 4096;

  // Opens the input (a refused open leaves a driver that receives nothing) and registers
  // for its messages. Control thread.
  explicit MIDIDriver(int32_t portMidiId);
  ~MIDIDriver() override;
  MIDIDriver(const MIDIDriver&) = delete;
  MIDIDriver& operator=(const MIDIDriver&) = delete;

  // Stores a message of this driver's port; messages of other ports are not its own.
  // While kRingSize - 1 messages wait unread the ring is full and the newest is dropped.
  // Audio thread.
  void onMIDIMessage(int32_t port, uint32_t message) override;
  // The oldest message: status unmasked, data bytes masked to 7 bits. False when empty.
  // Audio thread.
  bool pop(uint8_t& status, uint8_t& data1, uint8_t& data2);
  void clear();  // Drops every unread message. Audio thread.
  // Has the factory read this driver's input now. Audio thread.
  void poll();
  void setInstance(Instance* instance) { setContext(instance); }  // Control thread.
  void stop() {}
  int32_t getPortId() const { return portId_; }

 private:
  static int32_t next(int32_t index) { return (index + 1) % kRingSize; }

  const int32_t portId_;
  std::array<uint32_t, kRingSize> ring_{};
  std::atomic<int32_t> write_{0};
  std::atomic<int32_t> read_{0};
};

}  // namespace zelvane
