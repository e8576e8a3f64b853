#pragma once
// The processing module that drives one PortAudio device: it opens one output callback
// stream while its context plays (no inputs: nothing uses them), confirms that the stream
// really runs, computes every block of the program in the stream's callback, and notices
// a stream that ends on its own (a device unplugged, a sound server gone).
#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Module.h"
#include "ZVK/Threads.h"

namespace zelvane {

class AudioDevice : public Module {
 public:
  // Takes the device's name and sides from the device manager's record of `id`. Control thread.
  AudioDevice(const std::string& moduleName, int32_t id, int32_t inputs, int32_t outputs, int32_t direction);
  ~AudioDevice() override;
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  void initialize() override;                  // Control thread.
  void setDSPInfo(DSPInfo* dspInfo) override;  // Control thread, while no block runs.

  // Marks the device taken; starts the stream at once when the context already plays.
  // Control thread.
  void acquire();
  // Opens and starts the stream and waits at most 5000 ms for its first callback.
  // Control thread, under the context's "psr" mutex.
  bool onPlay();
  // Closes the stream. A stream that ended without PortAudio winding it down (its server
  // is gone) cannot be closed without waiting for a dead server: it is left open and the
  // device manager is told. Control thread, under the context's "psr" mutex.
  bool onStop();
  // True while playing when the stream has stopped on its own. Control thread.
  bool streamLost();

  // One block: polls MIDI, lets the graph render, hands the result over. Audio thread.
  int processBlock(const void* input, void* output, unsigned long frames);

  bool listAvailableSampleRates(std::vector<int32_t>& rates);  // Control thread.
  bool listAvailableBufferSizes(std::vector<int32_t>& sizes);  // Control thread.
  // The block sizes every device offers, ascending. Any thread.
  static void offeredBufferSizes(std::vector<int32_t>& sizes);
  bool getLatencyMs(double* latency);                          // Control thread.
  bool setOutputStereoPair(uint32_t pair);                     // Control thread.
  int32_t getOutputStereoPair() const { return outputStereoPair_; }
  int32_t getId() const { return id_; }
  bool onJack() const { return onJack_; }
  bool isPlaying() const { return playing_; }

 private:
  static int streamCallback(const void* input, void* output, unsigned long frames,
                            const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status, void* device);
  static void streamFinished(void* device);
  void refreshStreamParameters();
  const PaStreamParameters* outputSide() const { return outputChannels_ > 0 ? &outputParameters_ : nullptr; }
  void allocateBuffers();
  void freeBuffers();
  void reportError(const char* call, PaError error);

  bool playing_ = false;
  int32_t id_;
  int32_t direction_;
  PaStream* stream_ = nullptr;
  PaStreamParameters outputParameters_{};
  int32_t inputIndex_ = -1;
  int32_t outputIndex_ = -1;
  int32_t outputStereoPair_ = 0;
  int32_t inputChannels_;
  int32_t outputChannels_;
  float** outputBuffers_ = nullptr;
  bool firstCallback_ = true;
  std::string name_;
  std::string portAudioName_;  // on JACK, the client whose ports the stream plays into
  bool onJack_ = false;        // a device of PortAudio's JACK side
  Semaphore* startSemaphore_ = nullptr;
  // Written by PortAudio's threads, read by the control thread.
  std::atomic<bool> finished_{false};      // PortAudio ended the stream and said so
  std::atomic<uint32_t> underflows_{0};    // blocks PortAudio flagged as late
};

}  // namespace zelvane
