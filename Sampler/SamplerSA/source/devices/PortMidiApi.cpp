/*
 * Forwards each PortMidi call of the device layer to the library. openInput passes null driver
 * information and time callback, so PortMidi uses its own time base. sequencerProblem opens the
 * ALSA sequencer device directly, because PortMidi reports an unopenable sequencer only as an
 * empty port list. The object in use sits behind an atomic pointer, so the processing thread can
 * call through it while the control thread swaps it.
 */
#include "PortMidiApi.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace zelvane {

PmError PortMidiApi::initialize() { return Pm_Initialize(); }
PmError PortMidiApi::terminate() { return Pm_Terminate(); }
int PortMidiApi::countDevices() { return Pm_CountDevices(); }
const PmDeviceInfo* PortMidiApi::deviceInfo(PmDeviceID id) { return Pm_GetDeviceInfo(id); }

PmError PortMidiApi::openInput(PortMidiStream** stream, PmDeviceID id, int32_t bufferSize) {
  return Pm_OpenInput(stream, id, nullptr, bufferSize, nullptr, nullptr);
}

PmError PortMidiApi::close(PortMidiStream* stream) { return Pm_Close(stream); }

int PortMidiApi::read(PortMidiStream* stream, PmEvent* buffer, int32_t length) {
  return Pm_Read(stream, buffer, length);
}

std::string PortMidiApi::sequencerProblem() {
  // The device ALSA's sequencer library opens; opening it here opens the same.
  static constexpr const char* kSequencer = "/dev/snd/seq";
  // O_NONBLOCK keeps the probe from waiting; O_CLOEXEC keeps the descriptor out of child
  // processes.
  const int fd = ::open(kSequencer, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  // For a permission error this gives "the ALSA MIDI sequencer (/dev/snd/seq) could not be opened:
  // Permission denied".
  return std::string("the ALSA MIDI sequencer (") + kSequencer + ") could not be opened: " + std::strerror(errno);
}

namespace {
PortMidiApi g_library;
// Read on the processing thread, replaced on the control thread.
std::atomic<PortMidiApi*> g_current{&g_library};
}  // namespace

PortMidiApi& portMidi() { return *g_current.load(); }
// Null restores the library object.
void setPortMidiApi(PortMidiApi* api) { g_current.store(api ? api : &g_library); }

}  // namespace zelvane
