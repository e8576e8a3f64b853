#include "PortMidiApi.h"

#include <atomic>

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

namespace {
PortMidiApi g_library;
// Read on the processing thread, replaced on the control thread.
std::atomic<PortMidiApi*> g_current{&g_library};
}  // namespace

PortMidiApi& portMidi() { return *g_current.load(); }
void setPortMidiApi(PortMidiApi* api) { g_current.store(api ? api : &g_library); }

}  // namespace zelvane
