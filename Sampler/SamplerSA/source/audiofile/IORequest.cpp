/*
 * Keeps two pools of idle IORequests, one for writes and one for closes, so that requests are
 * reused instead of allocated. The processing thread takes write requests only through
 * takePooledWriteRequest, which never allocates, while getWriteRequest, createCloseRequest and
 * warmPool may allocate. release returns a request to the pool of its operation, or reports false
 * when that pool is full. Each pool's ring is changed only under its mutex.
 */
#include "IORequest.h"

#include <array>
#include <cstdlib>

#include "AudioFile.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/Threads.h"

namespace zelvane {

namespace {

// A FIFO of idle requests in fixed storage: taking and giving back never allocate.
struct Pool {
  Mutex mutex;
  // One slot more than kPoolLimit, and full() compares count with every slot, so a pool holds up
  // to kPoolLimit + 1 requests.
  std::array<IORequest*, IORequest::kPoolLimit + 1> slots{};
  size_t first = 0;
  size_t count = 0;
  explicit Pool(const char* name) : mutex(name, false) {}
  bool full() const { return count == slots.size(); }
  void push(IORequest* request) {
    // Indices wrap: with 5 slots, first 3 and count 3, the next push goes to slot (3 + 3) % 5 = 1.
    slots[(first + count) % slots.size()] = request;
    ++count;
  }
  IORequest* pop() {
    // Only called with count > 0.
    IORequest* request = slots[first];
    first = (first + 1) % slots.size();
    --count;
    return request;
  }
};

// Made on first use, so that no static order matters; they live to program exit.
Pool& writePool() {
  static Pool* pool = new Pool("IOReq.write");
  return *pool;
}

Pool& closePool() {
  static Pool* pool = new Pool("IOReq.close");
  return *pool;
}

// The oldest idle request of the pool, or null when it is empty.
IORequest* takeIdle(Pool& pool, const char* lockFailure) {
  const bool locked = pool.mutex.lock();
  if (!locked) logError(lockFailure);
  IORequest* request = nullptr;
  if (pool.count > 0) request = pool.pop();
  if (locked) pool.mutex.unlock();
  return request;
}

}  // namespace

IORequest::~IORequest() { std::free(buffer_); }

bool IORequest::reserve(uint64_t samples) {
  const uint64_t bytes = samples * sizeof(float);
  // A buffer at least as large is kept as it is, so a reused request never shrinks.
  if (buffer_ && capacity_ >= bytes) return true;
  // Zero samples with no buffer yet fails, so a request that passes reserve has a buffer.
  if (bytes == 0) return false;
  // A new buffer is zeroed, while a grown one keeps its old bytes. When realloc fails the old
  // buffer stays in place, still owned by the request.
  void* grown = buffer_ ? std::realloc(buffer_, bytes) : std::calloc(1, bytes);
  if (!grown) return false;
  buffer_ = static_cast<float*>(grown);
  capacity_ = bytes;
  return true;
}

IORequest* IORequest::getWriteRequest(AudioFile* file, uint64_t samples) {
  // Requests are refused for a file that createCloseRequest has marked as closing.
  if (file->isClosing()) return nullptr;
  IORequest* request = takeIdle(writePool(), "IORequest::getWriteRequest PxMutexLocker FAILED!");
  if (!request) request = new IORequest();
  // A request that cannot reserve is deleted, even one taken from the pool.
  if (!request->reserve(samples)) {
    delete request;
    return nullptr;
  }
  request->operation_ = IO_WRITE;
  request->sampleCount_ = samples;
  request->file_ = file;
  return request;
}

IORequest* IORequest::takePooledWriteRequest(AudioFile* file, uint64_t samples) {
  if (file->isClosing()) return nullptr;
  Pool& pool = writePool();
  const bool locked = pool.mutex.lock();
  if (!locked) logError("IORequest::getWriteRequest PxMutexLocker FAILED!");
  IORequest* request = nullptr;
  // A request too small (left from a file of a lower rate) goes to the back of the queue.
  for (size_t tried = 0; tried < pool.count && !request; ++tried) {
    IORequest* idle = pool.pop();
    if (idle->capacity_ >= samples * sizeof(float)) {
      request = idle;
    } else {
      pool.push(idle);
    }
  }
  if (locked) pool.mutex.unlock();
  // With no idle request large enough, the caller gets null; nothing is allocated.
  if (!request) return nullptr;
  request->operation_ = IO_WRITE;
  request->sampleCount_ = samples;
  request->file_ = file;
  return request;
}

IORequest* IORequest::createCloseRequest(AudioFile* file) {
  // Marked before the request exists, so both write-request functions refuse this file from now
  // on.
  file->setClosing();
  IORequest* request = takeIdle(closePool(), "IORequest::createCloseRequest MutexLocker FAILED!");
  if (!request) request = new IORequest();
  request->operation_ = IO_CLOSE;
  request->sampleCount_ = 0;
  request->file_ = file;
  return request;
}

bool IORequest::release(IORequest* request) {
  const bool write = request->operation_ == IO_WRITE;
  Pool& pool = write ? writePool() : closePool();
  const bool locked = pool.mutex.lock();
  if (!locked)
    logError(write ? "IORequest::release _writeMutex.Lock FAILED!" : "IORequest::release _closeMutex.Lock FAILED!");
  bool kept = false;
  if (!pool.full()) {
    // file_ is cleared, so a pooled request refers to no file.
    request->file_ = nullptr;
    pool.push(request);
    kept = true;
  }
  if (locked) pool.mutex.unlock();
  // When false the request was not pooled and remains the caller's.
  return kept;
}

void IORequest::warmPool(IOOperation operation, size_t count, uint64_t samples) {
  Pool& pool = operation == IO_WRITE ? writePool() : closePool();
  pool.mutex.lock();
  // Idle write requests already pooled are grown to `samples` first; one whose reserve fails is
  // left as it was.
  for (size_t i = 0; i < pool.count; ++i) {
    IORequest* request = pool.slots[(pool.first + i) % pool.slots.size()];
    if (operation == IO_WRITE) request->reserve(samples);
  }
  // New requests are then added up to `count`, stopping at a full pool or at the first failed
  // allocation.
  while (pool.count < count && !pool.full()) {
    auto* request = new IORequest();
    request->operation_ = operation;
    if (operation == IO_WRITE && !request->reserve(samples)) {
      delete request;
      break;
    }
    pool.push(request);
  }
  pool.mutex.unlock();
}

void IORequest::emptyPools() {
  for (Pool* pool : {&writePool(), &closePool()}) {
    pool->mutex.lock();
    while (pool->count > 0) delete pool->pop();
    pool->mutex.unlock();
  }
}

size_t IORequest::pooledWriteRequests() {
  Pool& pool = writePool();
  pool.mutex.lock();
  // A snapshot that may change as soon as the lock is released.
  const size_t count = pool.count;
  pool.mutex.unlock();
  return count;
}

}  // namespace zelvane
