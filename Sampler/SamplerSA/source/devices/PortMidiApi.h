#pragma once
// The PortMidi calls of the device layer behind one replaceable object, so that ports can
// be played into without MIDI hardware and failures can be produced on purpose. The
// default object forwards to the library.
#include <portmidi.h>

#include <cstdint>
#include <string>

namespace zelvane {

class PortMidiApi {
 public:
  virtual ~PortMidiApi() = default;
  virtual PmError initialize();
  virtual PmError terminate();
  virtual int countDevices();
  virtual const PmDeviceInfo* deviceInfo(PmDeviceID id);
  // Opens an input without driver information and with PortMidi's own time base.
  virtual PmError openInput(PortMidiStream** stream, PmDeviceID id, int32_t bufferSize);
  virtual PmError close(PortMidiStream* stream);
  // Up to `length` events; 0 when none wait, a negative PmError on failure.
  virtual int read(PortMidiStream* stream, PmEvent* buffer, int32_t length);
  // Why ALSA's sequencer, through which PortMidi reaches every port, cannot be opened;
  // "" when it can. PortMidi itself only lists no port then.
  virtual std::string sequencerProblem();
};

// The object in use. Any thread.
PortMidiApi& portMidi();
// Replaces the object in use (not owned); null goes back to the library. Control thread,
// while no port is open.
void setPortMidiApi(PortMidiApi* api);

}  // namespace zelvane
