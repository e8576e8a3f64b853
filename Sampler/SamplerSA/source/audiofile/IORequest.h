#pragma once
// One unit of work for the recording streamer: a buffer of interleaved float samples to
// append to a file, or the order to close it. Idle requests wait in two process-wide
// pools (writes and closes) of at most kPoolLimit + 1 each; pooled write requests keep
// their buffers, so that a steady recording takes requests without allocating.
#include <cstddef>
#include <cstdint>

namespace zelvane {

class AudioFile;

enum IOOperation : int32_t { IO_WRITE = 0, IO_CLOSE = 1 };

class IORequest {
 public:
  // A pool that already holds this many requests deletes the next one given back.
  static constexpr size_t kPoolLimit = 20;

  virtual ~IORequest();
  IORequest(const IORequest&) = delete;
  IORequest& operator=(const IORequest&) = delete;

  virtual IOOperation getIOOperation() const { return operation_; }
  virtual AudioFile* getAudioFile() const { return file_; }

  // A write request whose buffer holds `samples` floats (zeroed when new), or null when
  // the file is closing. Any thread.
  static IORequest* getWriteRequest(AudioFile* file, uint64_t samples);
  // An idle write request of the pool whose buffer already holds `samples` floats, or
  // null when the file is closing or no such request is idle. Never allocates. Any
  // thread; the processing thread uses this one.
  static IORequest* takePooledWriteRequest(AudioFile* file, uint64_t samples);
  // Marks the file closing and hands out a close request for it. Any thread.
  static IORequest* createCloseRequest(AudioFile* file);
  // Back into its pool; false when the pool is full, and the caller deletes it. Any thread.
  static bool release(IORequest* request);
  // Tops the pool of the operation up to `count` idle requests, write requests with room
  // for `samples` floats, so that the processing thread finds them ready. Control thread.
  static void warmPool(IOOperation operation, size_t count, uint64_t samples);
  // Deletes every pooled request. Control thread, when no recording runs.
  static void emptyPools();
  static size_t pooledWriteRequests();  // Any thread.

  float* samples() { return buffer_; }
  uint64_t getSampleCount() const { return sampleCount_; }
  void setSampleCount(uint64_t count) { sampleCount_ = count; }
  uint64_t getCapacityBytes() const { return capacity_; }

 private:
  IORequest() = default;
  bool reserve(uint64_t samples);

  uint64_t sampleCount_ = 0;
  uint64_t capacity_ = 0;
  AudioFile* file_ = nullptr;
  float* buffer_ = nullptr;
  IOOperation operation_ = IO_WRITE;
};

}  // namespace zelvane
