#pragma once
// The PortAudio calls of the device layer behind one replaceable object, so that failures
// a real back-end rarely shows (no devices, an open that is refused, a stream that never
// calls back) can be produced on purpose. The default object forwards to the library.
#include <portaudio.h>

#include <string>

namespace zelvane {

class PortAudioApi {
 public:
  virtual ~PortAudioApi() = default;
  virtual const char* versionText();
  // Also names the program's JACK client after the product (PortAudio's own name is
  // "PortAudio"); the name must be set before PortAudio starts.
  virtual PaError initialize();
  virtual PaError terminate();
  virtual const char* errorText(PaError error);
  virtual PaDeviceIndex deviceCount();
  virtual const PaDeviceInfo* deviceInfo(PaDeviceIndex device);
  virtual const PaHostApiInfo* hostApiInfo(PaHostApiIndex hostApi);
  virtual PaError isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                                    double sampleRate);
  virtual PaError openStream(PaStream** stream, const PaStreamParameters* input,
                             const PaStreamParameters* output, double sampleRate, unsigned long frames,
                             PaStreamFlags flags, PaStreamCallback* callback, void* userData);
  virtual PaError startStream(PaStream* stream);
  virtual PaError closeStream(PaStream* stream);
  virtual const PaStreamInfo* streamInfo(PaStream* stream);
  virtual PaError setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback);
  // 1 while the stream runs, 0 once it stopped (also on its own), negative on an error.
  virtual PaError isStreamActive(PaStream* stream);
  // True when the JACK server PortAudio connected to at its start has gone (even when a
  // new one came up since): PortAudio must then neither be shut down nor open a stream
  // on a JACK device, either of which aborts the program.
  virtual bool jackServerGone();
  // Around a restart of a stream on PortAudio's JACK side, each with the JACK client the
  // stream plays through (its device's PortAudio name): before it is closed, what its
  // ports are connected to is remembered; once it runs again, those connections are made
  // again and PortAudio's own ones that were not there are taken away. A stream that now
  // plays through another client keeps PortAudio's links to it and loses those to the
  // old one.
  virtual void rememberJackConnections(const std::string& device);
  virtual void restoreJackConnections(const std::string& device);
};

// The object in use. Control thread.
PortAudioApi& portAudio();
// Replaces the object in use (not owned); null goes back to the library. Control thread,
// while no stream is open.
void setPortAudioApi(PortAudioApi* api);

}  // namespace zelvane
