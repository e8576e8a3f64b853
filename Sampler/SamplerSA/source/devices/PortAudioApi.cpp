/*
 * Forwards each PortAudio call of the device layer to the library, and adds JACK handling around
 * the library's start and stop. initialize names the JACK client before Pa_Initialize and starts a
 * process-wide JackWatch only when PortAudio lists a JACK host API; terminate stops that watch
 * before Pa_Terminate. The connection helpers ask PortAudio for the client name the server granted
 * and pass it, with the device name, to the watch. portAudio() returns the object in use, which
 * setPortAudioApi can replace for tests.
 */
#include "PortAudioApi.h"

#include <pa_jack.h>

#include <string>

#include "EngineProtocol.h"
#include "JackWatch.h"

namespace zelvane {

namespace {
// A function-local static, built on first use and shared by initialize, terminate and the JACK
// helpers.
JackWatch& jackWatch() {
  static JackWatch watch;
  return watch;
}
}  // namespace

const char* PortAudioApi::versionText() { return Pa_GetVersionText(); }

PaError PortAudioApi::initialize() {
  // PortAudio keeps the pointer, not a copy.
  static const std::string clientName = fieldText(kProductDescriptor.productName);
  // Must come before Pa_Initialize, which opens the JACK client under the name set at that time.
  PaJack_SetClientName(clientName.c_str());
  // The watch starts only when initialization succeeded and a JACK host API exists; otherwise the
  // index lookup returns a negative error code.
  const PaError error = Pa_Initialize();
  // PortAudio's JACK side is there only when it found a server.
  if (error == paNoError && Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0) jackWatch().start(clientName + " watch");
  return error;
}

PaError PortAudioApi::terminate() {
  // The watch stops before PortAudio shuts down its JACK side.
  jackWatch().stop();
  return Pa_Terminate();
}
const char* PortAudioApi::errorText(PaError error) { return Pa_GetErrorText(error); }
PaDeviceIndex PortAudioApi::deviceCount() { return Pa_GetDeviceCount(); }
const PaDeviceInfo* PortAudioApi::deviceInfo(PaDeviceIndex device) { return Pa_GetDeviceInfo(device); }
const PaHostApiInfo* PortAudioApi::hostApiInfo(PaHostApiIndex hostApi) { return Pa_GetHostApiInfo(hostApi); }

PaError PortAudioApi::isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                                        double sampleRate) {
  return Pa_IsFormatSupported(input, output, sampleRate);
}

PaError PortAudioApi::openStream(PaStream** stream, const PaStreamParameters* input,
                                 const PaStreamParameters* output, double sampleRate, unsigned long frames,
                                 PaStreamFlags flags, PaStreamCallback* callback, void* userData) {
  return Pa_OpenStream(stream, input, output, sampleRate, frames, flags, callback, userData);
}

PaError PortAudioApi::startStream(PaStream* stream) { return Pa_StartStream(stream); }
PaError PortAudioApi::closeStream(PaStream* stream) { return Pa_CloseStream(stream); }
const PaStreamInfo* PortAudioApi::streamInfo(PaStream* stream) { return Pa_GetStreamInfo(stream); }

PaError PortAudioApi::setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback) {
  return Pa_SetStreamFinishedCallback(stream, callback);
}

PaError PortAudioApi::isStreamActive(PaStream* stream) { return Pa_IsStreamActive(stream); }

bool PortAudioApi::jackServerGone() { return jackWatch().serverGone(); }

namespace {
// The name PortAudio's JACK client got from the server: ours, or ours made unique.
std::string jackClientName() {
  const char* name = nullptr;
  // Empty when the call fails or gives a null name; the callers below then leave the watch alone.
  return PaJack_GetClientName(&name) == paNoError && name ? std::string(name) : std::string();
}
}  // namespace

void PortAudioApi::rememberJackConnections(const std::string& device) {
  const std::string client = jackClientName();
  // Without a JACK client there is nothing to remember.
  if (!client.empty()) jackWatch().rememberConnections(client, device);
}

void PortAudioApi::restoreJackConnections(const std::string& device) {
  const std::string client = jackClientName();
  if (!client.empty()) jackWatch().restoreConnections(client, device);
}

namespace {
PortAudioApi g_library;
// A plain pointer, read and replaced only on the control thread.
PortAudioApi* g_current = &g_library;
}  // namespace

PortAudioApi& portAudio() { return *g_current; }
// Null restores the library object, so a test can undo its replacement.
void setPortAudioApi(PortAudioApi* api) { g_current = api ? api : &g_library; }

}  // namespace zelvane
