#pragma once
// A 32-bit float WAV file that the recording streamer writes: samples are collected in a
// request of two seconds on the processing thread and written by the streamer thread
// (or written at once in offline mode). The file's mutex guards its writer, so that a
// direct write and the streamer never write the file at the same time.
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "ZVK/Threads.h"
#include "ZVK/wave_writer.h"

namespace zelvane {

class IORequest;

class AudioFileException : public std::exception {
 public:
  explicit AudioFileException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class AudioFile {
 public:
  // Seconds of audio one request holds.
  static constexpr uint64_t kRequestSeconds = 2;
  // Seconds of real-time audio that may wait for the disk, in idle requests made ready
  // with the file, besides the one being filled; beyond that, samples are lost (and
  // counted), since the processing thread neither waits nor allocates.
  static constexpr uint64_t kQueuedSeconds = 8;

  // Creates the file and starts its sample data. Throws AudioFileException for anything
  // but format 0 with 32 bits, and when the file cannot be opened. Control thread.
  AudioFile(const std::string& path, int32_t format, int32_t sampleRate, int32_t bits, int32_t channels);
  // Writes the final header and closes the file.
  virtual ~AudioFile();
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  // Writes one request's samples. The streamer's thread, or whoever closes the file.
  virtual void applyIORequest(IORequest* request) = 0;
  virtual void close() {}
  // Hands collected samples to the streamer.
  virtual void flush() {}

  Mutex& getMutex() { return mutex_; }
  const std::string& getPath() const { return path_; }
  int32_t getSampleRate() const { return sampleRate_; }
  int32_t getChannels() const { return channels_; }
  uint64_t getRequestCapacity() const { return requestCapacity_; }
  bool isClosing() const { return closing_.load(); }
  void setClosing() { closing_.store(true); }

  // Requests of this file handed to the streamer and not yet written or dropped.
  uint32_t queuedRequests() const { return queued_.load(); }
  void onQueued() { queued_.fetch_add(1); }
  void onDequeued() { queued_.fetch_sub(1); }

  // Files created and not yet deleted, in the whole program. Any thread.
  static uint32_t openFiles() { return openFiles_.load(); }

  // Samples that never reached the file: no request was free in real time, or a write
  // fell short. Any thread.
  uint64_t lostSamples() const { return lost_.load(std::memory_order_relaxed); }

 protected:
  // Writes samples under the file's mutex; a short write counts them as lost.
  bool writeSamples(const float* samples, uint64_t count);
  void countLost(uint64_t samples) { lost_.fetch_add(samples, std::memory_order_relaxed); }

 private:
  Mutex mutex_;
  WaveFileWriter* writer_ = nullptr;
  int64_t bytesPerSample_ = 4;
  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;
  std::string path_;
  uint64_t requestCapacity_ = 0;
  std::atomic<bool> closing_{false};
  std::atomic<uint32_t> queued_{0};
  std::atomic<uint64_t> lost_{0};
  static inline std::atomic<uint32_t> openFiles_{0};
};

// The recorder's file: appends go into the current request, which is handed to the
// streamer once full.
class StreamedAudioFileWrite : public AudioFile {
 public:
  StreamedAudioFileWrite(const std::string& path, int32_t format, int32_t sampleRate, int32_t bits,
                         int32_t channels);
  ~StreamedAudioFileWrite() override;

  // Appends interleaved samples, at most one request's capacity per call. Offline: they
  // are written at once, after whatever the streamer still holds of this file, so none is
  // ever lost to a busy disk. Real time: they go into pooled requests; with none free,
  // they are counted as lost. Processing thread.
  void append(const float* samples, uint64_t count, bool offline);
  void applyIORequest(IORequest* request) override;
  void flush() override;

 private:
  IORequest* current_ = nullptr;
  uint64_t inCurrent_ = 0;
};

}  // namespace zelvane
