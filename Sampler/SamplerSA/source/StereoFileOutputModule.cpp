/*
 * Stereo output is recorded in interleaved blocks through one streamer file. The GUI thread
 * creates, starts, stops and discards that file. The processing thread appends blocks, and offline
 * it may end the recording itself. Both threads touch file_ only while they hold access_. The GUI
 * side spins in claimFile until it gets kClosing. The processing side makes a single attempt for
 * kAppending and skips the block when that attempt fails. Each holder hands access_ back with
 * releaseFile.
 */
#include "StereoFileOutputModule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "DSPInfo.h"
#include "Streamer.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/Paths.h"
#include "ZVK/alloc"

namespace zelvane {

StereoFileOutputModule::~StereoFileOutputModule() {
  // The file is claimed first, so no block can still be appending while the destructor closes it.
  claimFile();
  recording_.store(false);
  if (file_ && file_->lostSamples() > 0)
    logError("StereoFileOutputModule::stopRecording lost " + std::to_string(file_->lostSamples() / 2) + " frames");
  if (file_) closeFile();
  releaseFile();
  free_1d(interleaved_);
}

void StereoFileOutputModule::initialize() {
  free_1d(interleaved_);
  // The buffer holds one block of interleaved samples: 2 × blockSize floats.
  interleaved_ = alloc_1d<float>(2 * static_cast<size_t>(dspInfo_->blockSize));
  // This is the number of silent blocks that ends an armed offline recording. For example, 48000 /
  // 512 = 93.75 truncates to 93 blocks, about one second. A block size of 0 gives 0.
  blocksToStop_ = dspInfo_->blockSize ? static_cast<int32_t>(dspInfo_->sampleRate / dspInfo_->blockSize) : 0;
}

void StereoFileOutputModule::setDSPInfo(DSPInfo* dspInfo) {
  const bool hadBuffer = interleaved_ != nullptr;
  dspInfo_ = dspInfo;
  // The buffer is reallocated for the new block size only when initialize has already made one.
  if (hadBuffer) {
    initialize();
  } else {
    blocksToStop_ = dspInfo_->blockSize ? static_cast<int32_t>(dspInfo_->sampleRate / dspInfo_->blockSize) : 0;
  }
}

bool StereoFileOutputModule::setFile(const std::string& path, int32_t format, int32_t x, int32_t bits) {
  if (recording_.load() || file_) return false;
  try {
    StreamedAudioFileWrite* file =
        Streamer::getInstance()->createWriteFile(path, format, x, dspInfo_->sampleRateInt, bits, 2);
    // The file is created before the claim, so the processing thread is held off only while file_
    // changes.
    claimFile();
    file_ = file;
    releaseFile();
  } catch (const AudioFileException& error) {
    showInfoMessage(nullptr, "File Recording", error.what(), false);
    return false;
  }
  autoStopArmed_.store(false);
  return true;
}

bool StereoFileOutputModule::startRecording(uint64_t offlineFrameLimit) {
  if (recording_.load() || !file_) return false;
  framesRecorded_.store(0);
  offlineFrameLimit_.store(offlineFrameLimit);
  autoStopArmed_.store(false);
  silentBlocks_ = 0;
  recording_.store(true);
  return true;
}

void StereoFileOutputModule::discardFile() {
  if (recording_.load() || !file_) return;
  const std::string path = file_->getPath();
  claimFile();
  // Closed at once, so that nothing writes its header after it was deleted.
  Streamer::getInstance()->closeFile(file_, true);
  file_ = nullptr;
  releaseFile();
  if (!deleteFile(path)) logError("StereoFileOutputModule: cannot remove the unused file " + path);
}

bool StereoFileOutputModule::stopRecording() {
  if (!recording_.load() || !file_) return false;
  claimFile();
  // An offline stop in processAudio may already have closed the file before this claim. The state
  // is therefore checked again, and only a recording still running is closed here.
  const bool stillRecording = recording_.exchange(false) && file_;
  uint64_t lostFrames = 0;
  if (stillRecording) {
    lostFrames = file_->lostSamples() / 2;
    closeFile();
  }
  releaseFile();
  if (lostFrames > 0) reportLost(lostFrames);
  return stillRecording && lostFrames == 0;
}

void StereoFileOutputModule::reportLost(uint64_t frames) const {
  // 44100 is used when no rate is known. For example, 22050 lost frames are shown as "0.5"
  // seconds.
  const double rate = dspInfo_ && dspInfo_->sampleRate > 0 ? dspInfo_->sampleRate : 44100.0;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(frames) / rate);
  logError("StereoFileOutputModule::stopRecording lost " + std::to_string(frames) + " frames");
  showInfoMessage(nullptr, "File Recording",
                  std::string("The recording is missing ") + seconds +
                      " seconds of audio: the disk could not keep up with it.",
                  false);
}

void StereoFileOutputModule::limitOfflineRecording(uint64_t frames) {
  offlineFrameLimit_.store(framesRecorded_.load() + frames);
}

void StereoFileOutputModule::armAutoStop(bool armed) {
  silentBlocks_ = 0;
  autoStopArmed_.store(armed);
}

void StereoFileOutputModule::claimFile() {
  // A failed exchange writes the current state into idle, so idle is set back to kIdle before each
  // retry.
  for (uint8_t idle = kIdle; !access_.compare_exchange_weak(idle, kClosing); idle = kIdle)
    std::this_thread::yield();
}

void StereoFileOutputModule::closeFile() {
  Streamer::getInstance()->closeFile(file_, dspInfo_ && dspInfo_->offline);
  file_ = nullptr;
  autoStopArmed_.store(false);
  silentBlocks_ = 0;
}

bool StereoFileOutputModule::isSilent(float** in, uint32_t frames) const {
  if (frames == 0) return true;
  double sumLeft = 0.0, sumRight = 0.0;
  for (uint32_t i = 0; i < frames; ++i) {
    sumLeft += in[0][i] * in[0][i];
    sumRight += in[1][i] * in[1][i];
  }
  // Both channels must be at or below the threshold for the block to count as silent.
  return std::sqrt(sumLeft / frames) <= kSilenceThreshold && std::sqrt(sumRight / frames) <= kSilenceThreshold;
}

void StereoFileOutputModule::processAudio(float** in, float** /*out*/, uint32_t frames, bool /*accumulate*/) {
  if (!recording_.load()) return;
  // The GUI thread is closing the file: this block is not recorded.
  uint8_t idle = kIdle;
  // This is a single attempt with no retry, so the processing thread never waits on the GUI
  // thread.
  if (!access_.compare_exchange_strong(idle, kAppending)) return;
  if (!recording_.load() || !file_ || !interleaved_) {
    releaseFile();
    return;
  }
  if (dspInfo_->offline) {
    // Offline nobody waits for the end: the song's end and the silence after it end the
    // recording, and its limit ends it when they never come.
    const bool armed = autoStopArmed_.load();
    if (armed) silentBlocks_ = isSilent(in, frames) ? silentBlocks_ + 1 : 0;
    const uint64_t limit = offlineFrameLimit_.load();
    const bool tailDiedAway = armed && silentBlocks_ == blocksToStop_;
    // The limit is checked against the frames recorded before this block, so the file can pass it
    // by up to one block. With a limit of 1000 and blocks of 512, the third block stops the
    // recording and 1024 frames are kept.
    const bool limitReached = limit > 0 && framesRecorded_.load() >= limit;
    if (tailDiedAway || limitReached) {
      recording_.store(false);
      closeFile();
      releaseFile();
      return;
    }
  }
  // Frames are capped at blockSize, because interleaved_ holds only that many frames.
  frames = std::min(frames, dspInfo_->blockSize);
  framesRecorded_.store(framesRecorded_.load() + frames);
  for (uint32_t i = 0; i < frames; ++i) {
    interleaved_[2 * i] = std::clamp(in[0][i], -1.0f, 1.0f);
    interleaved_[2 * i + 1] = std::clamp(in[1][i], -1.0f, 1.0f);
  }
  // The count passed to append is in samples, two per frame.
  file_->append(interleaved_, 2 * static_cast<uint64_t>(frames), dspInfo_->offline != 0);
  releaseFile();
}

}  // namespace zelvane
