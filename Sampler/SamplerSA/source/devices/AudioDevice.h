#pragma once
// The processing module that drives one PortAudio device: it opens one callback stream
// while its context plays, confirms that the stream really runs, and computes every block
// of the program in the stream's callback.
#include <portaudio.h>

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
  bool onStop();  // Control thread, under the context's "psr" mutex.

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
  bool isPlaying() const { return playing_; }

 private:
  static int streamCallback(const void* input, void* output, unsigned long frames,
                            const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status, void* device);
  void refreshStreamParameters();
  const PaStreamParameters* inputSide() const { return direction_ == 2 ? &inputParameters_ : nullptr; }
  const PaStreamParameters* outputSide() const { return outputChannels_ > 0 ? &outputParameters_ : nullptr; }
  void allocateBuffers();
  void freeBuffers();
  void reportError(const char* call, PaError error);

  bool playing_ = false;
  int32_t id_;
  int32_t direction_;
  PaStream* stream_ = nullptr;
  PaStreamParameters inputParameters_{};
  PaStreamParameters outputParameters_{};
  int32_t inputIndex_ = -1;
  int32_t outputIndex_ = -1;
  int32_t outputStereoPair_ = 0;
  int32_t inputChannels_;
  int32_t outputChannels_;
  float** outputBuffers_ = nullptr;
  bool firstCallback_ = true;
  std::string name_;
  Semaphore* startSemaphore_ = nullptr;
};

}  // namespace zelvane
