#pragma once
// The recorder: writes the program's stereo output, clamped to -1..1, into a 32-bit float
// WAV file through the recording streamer, with a silence auto-stop for offline rendering
// and, offline, a limit on the recording's length.
// Set-up, start and stop come from the GUI thread; blocks arrive on the processing
// thread. A stop never closes the file while a block is being appended: the two threads
// hand the file over through one atomic state, and the processing thread never waits.
#include <atomic>
#include <cstdint>
#include <string>

#include "Module.h"

namespace zelvane {

class StreamedAudioFileWrite;

class StereoFileOutputModule : public Module {
 public:
  static constexpr double kSilenceThreshold = 0.1;  // RMS

  StereoFileOutputModule() { inputs_ = 2; }
  // Closes a file still set, so that an unfinished recording stays a valid file.
  ~StereoFileOutputModule() override;

  void initialize() override;                  // Control thread.
  void setDSPInfo(DSPInfo* dspInfo) override;  // Control thread, while no block runs.

  // Creates the file; false while recording or while a file is set, and (after an
  // information box with the reason) when the file cannot be created. GUI thread.
  bool setFile(const std::string& path, int32_t format, int32_t x, int32_t bits);
  // Starts a recording; offline it ends by itself, as the silence auto-stop ends it, once
  // it holds `offlineFrameLimit` frames (0: no limit). GUI thread.
  bool startRecording(uint64_t offlineFrameLimit = 0);
  // Closes and deletes the file that is set, while nothing records: a recording that was
  // refused before it began leaves no file. GUI thread.
  void discardFile();
  // Lets the running recording hold `frames` more frames once it goes on offline. GUI
  // thread, while no block runs.
  void limitOfflineRecording(uint64_t frames);
  // Closes the file once no block is being appended. False when nothing was recording,
  // and when audio was lost on the way to the disk: the user is then told how much.
  // GUI thread.
  bool stopRecording();
  bool isRecording() const { return recording_.load(); }  // Any thread.
  void armAutoStop(bool armed);                            // Any thread.
  bool isAutoStopArmed() const { return autoStopArmed_.load(); }
  int32_t getBlocksToStop() const { return blocksToStop_; }

  // Records channels 0 and 1 of in. Processing thread.
  void processAudio(float** in, float** out, uint32_t frames, bool accumulate) override;

 private:
  enum Access : uint8_t { kIdle, kAppending, kClosing };
  // Takes the file from the processing thread; waits only for a block in progress.
  void claimFile();
  void releaseFile() { access_.store(kIdle); }
  void closeFile();  // with the file claimed (or on the processing thread inside a block)
  // Logs and shows how much of the recording was lost. GUI thread.
  void reportLost(uint64_t frames) const;
  bool isSilent(float** in, uint32_t frames) const;

  StreamedAudioFileWrite* file_ = nullptr;
  float* interleaved_ = nullptr;
  std::atomic<bool> recording_{false};
  std::atomic<uint64_t> framesRecorded_{0};  // written by the processing thread only
  std::atomic<uint64_t> offlineFrameLimit_{0};
  std::atomic<bool> autoStopArmed_{false};
  int32_t silentBlocks_ = 0;
  int32_t blocksToStop_ = 0;
  std::atomic<uint8_t> access_{kIdle};
};

}  // namespace zelvane
