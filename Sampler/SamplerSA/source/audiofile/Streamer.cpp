/*
 * Runs the recording thread's queue. Producers append requests to incoming_ under incomingMutex_
 * and post wake_. The thread holds requestsMutex_ for a whole pass, moves incoming_ to the end of
 * working_ and performs requests front to back, pulling in newly arrived ones after each. Closing
 * a file, whether by a queued close request or directly, marks it closing, takes all of its
 * remaining requests out of both queues in order and writes them, then closes and deletes it. Used
 * requests go back to their pools, or are deleted when a pool is full.
 */
#include "Streamer.h"

#include "ZVK/ConsoleLogger.h"

namespace zelvane {

namespace {

// Idle requests kept ready for each open file, so that a recording's hand-overs and its
// close do not allocate on the processing thread.
constexpr size_t kWarmWriteRequests = AudioFile::kQueuedSeconds / AudioFile::kRequestSeconds;
constexpr size_t kWarmCloseRequests = 2;

// release refuses when the pool already holds kPoolLimit requests; the request is then deleted
// here, so none is left without an owner.
void giveBack(IORequest* request) {
  if (!IORequest::release(request)) delete request;
}

// Locks a mutex, logging a failure; the caller goes on either way.
class LoggedLock {
 public:
  // locked_ records whether the lock succeeded, so the destructor unlocks only a mutex this guard
  // took; after a failure the guarded code still runs, unprotected.
  LoggedLock(Mutex& mutex, const char* failure) : mutex_(mutex), locked_(mutex.lock()) {
    if (!locked_) logError(failure);
  }
  ~LoggedLock() {
    if (locked_) mutex_.unlock();
  }
  LoggedLock(const LoggedLock&) = delete;
  LoggedLock& operator=(const LoggedLock&) = delete;

 private:
  Mutex& mutex_;
  bool locked_;
};

}  // namespace

// The thread is started in onCreated, once the object is complete, not here. The 256 reserved
// slots let addToRequestQueue push without allocating until more than 256 requests wait at once.
Streamer::Streamer() : ThreadJoinable(false, nullptr) {
  incoming_.reserve(256);
  logInfo("Streamer::Streamer()");
  setPriority(80);
}

void Streamer::onCreated() {
  if (!start()) logError("Streamer::Streamer() could not start its thread");
}

Streamer::~Streamer() { logInfo("Streamer::~Streamer()"); }

bool Streamer::onStreamerThread() const {
  return threadKnown_.load() && pthread_equal(thread_, pthread_self());
}

StreamedAudioFileWrite* Streamer::createWriteFile(const std::string& path, int32_t format, int32_t /*unused*/,
                                                  int32_t sampleRate, int32_t bits, int32_t channels) {
  auto* file = new StreamedAudioFileWrite(path, format, sampleRate, bits, channels);
  // The write pool is topped up to kWarmWriteRequests for each open file, each request sized for
  // this file: were that 8 with 2 files open, 16 idle write requests.
  IORequest::warmPool(IO_WRITE, kWarmWriteRequests * AudioFile::openFiles(), file->getRequestCapacity());
  IORequest::warmPool(IO_CLOSE, kWarmCloseRequests, 0);
  return file;
}

void Streamer::closeFile(AudioFile* file, bool now) {
  // Flushing comes first, so what the file still collects is handed over ahead of the close,
  // whether the close runs now or through the queue.
  file->flush();
  if (now) {
    doCloseFile(file);
    return;
  }
  addToRequestQueue(IORequest::createCloseRequest(file));
}

void Streamer::addToRequestQueue(IORequest* request) {
  {
    LoggedLock lock(incomingMutex_, "Streamer::addToRequestQueue _requestsToAddMutex.Lock FAILED!");
    incoming_.push_back(request);
    // onQueued is counted under the same lock as the push, and perform or writeQueuedRequests
    // balances it with onDequeued. The post comes after the lock is released, so the woken thread
    // does not block on incomingMutex_.
    request->getAudioFile()->onQueued();
  }
  wake_.post();
}

void Streamer::takeIncoming() {
  // Called only while requestsMutex_ is held; like extractRequestsOf it takes incomingMutex_
  // second, and keeping that order on every path keeps the two locks from deadlocking.
  LoggedLock lock(incomingMutex_, "Streamer::addToRequestQueue _requestsToAddMutex.Lock FAILED!");
  working_.insert(working_.end(), incoming_.begin(), incoming_.end());
  incoming_.clear();
}

void Streamer::extractRequestsOf(AudioFile* file, std::vector<IORequest*>& requests) {
  auto take = [&](auto& queue) {
    for (auto it = queue.begin(); it != queue.end();) {
      if ((*it)->getAudioFile() == file) {
        requests.push_back(*it);
        it = queue.erase(it);
      } else {
        ++it;
      }
    }
  };
  take(working_);
  LoggedLock lock(incomingMutex_, "Streamer::addToRequestQueue _requestsToAddMutex.Lock FAILED!");
  take(incoming_);
}

void Streamer::writeQueuedRequests(AudioFile* file) {
  std::vector<IORequest*> requests;
  {
    // The streamer thread already holds the working queue while it works through it.
    const bool lockWorking = !onStreamerThread();
    if (lockWorking && !requestsMutex_.lock()) logError("Streamer::doCloseFile _requestMutex.Lock FAILED!");
    extractRequestsOf(file, requests);
    if (lockWorking) requestsMutex_.unlock();
  }
  for (IORequest* request : requests) {
    file->onDequeued();
    // A close request of this file already queued is superseded by this close.
    if (request->getIOOperation() == IO_WRITE) file->applyIORequest(request);
    giveBack(request);
  }
}

void Streamer::doCloseFile(AudioFile* file) {
  logInfo("Streamer::doCloseFile:" + file->getPath());
  // Marked closing first, so no new write request is handed out for this file once its queued ones
  // are taken out below; the file is deleted at the end, so none may name it afterwards.
  file->setClosing();
  writeQueuedRequests(file);
  const bool locked = file->getMutex().lock();
  if (!locked) logError("Streamer::doCloseFile af->getMutex().lock() FAILED!");
  file->close();
  if (locked) file->getMutex().unlock();
  delete file;
}

void Streamer::perform(IORequest* request) {
  AudioFile* file = request->getAudioFile();
  file->onDequeued();
  if (request->getIOOperation() == IO_CLOSE) {
    giveBack(request);
    doCloseFile(file);
    return;
  }
  file->applyIORequest(request);
  giveBack(request);
}

void* Streamer::entry() {
  thread_ = pthread_self();
  threadKnown_.store(true);
  logInfo("Streamer::entry() in");
  for (;;) {
    if (die_.load()) break;
    bool waiting;
    {
      LoggedLock lock(incomingMutex_, "Streamer::addToRequestQueue _requestsToAddMutex.Lock FAILED!");
      waiting = !incoming_.empty();
    }
    if (!waiting) {
      wake_.waitFor(kWaitMs);
      if (die_.load()) {
        logInfo("Streamer::Entry() intercepted die signal");
        break;
      }
    }
    const bool locked = requestsMutex_.lock();
    if (!locked) logError("Streamer::Entry _requestMutex.Lock FAILED!");
    // requestsMutex_ is held for the whole pass, so a writeQueuedRequests from another thread
    // waits until the pass ends; takeIncoming after each request runs the ones queued meanwhile in
    // the same pass.
    takeIncoming();
    while (!working_.empty()) {
      IORequest* request = working_.front();
      working_.pop_front();
      perform(request);
      takeIncoming();
    }
    if (locked) requestsMutex_.unlock();
  }
  // Everything still queued is written before the thread ends.
  const bool locked = requestsMutex_.lock();
  // Once die_ ends the loop, this last pass writes and closes whatever producers queued before
  // then.
  takeIncoming();
  while (!working_.empty()) {
    logInfo("Streamer::Entry die set, finishing all requests NOW");
    IORequest* request = working_.front();
    working_.pop_front();
    perform(request);
    takeIncoming();
  }
  if (locked) requestsMutex_.unlock();
  IORequest::emptyPools();
  logInfo("Streamer::Entry() out");
  if (finished_) *finished_ = 1;
  return nullptr;
}

void Streamer::onExit() {
  logInfo("Streamer::onExit() in");
  logInfo("Streamer::onExit() out");
}

void Streamer::die(int32_t* finished) {
  logInfo("Streamer::die() in");
  *finished = 0;
  // finished_ is stored before die_, and the thread reads it only after seeing die_; the post cuts
  // short a wait of up to kWaitMs.
  finished_ = finished;
  die_.store(1);
  wake_.post();
  // Without a started thread, entry runs on the calling thread, so the queue is still drained and
  // the pools emptied the same way.
  if (isStarted()) {
    join();
  } else {
    // No thread to finish the queue: work through it here and end as the thread would.
    entry();
    onExit();
  }
  // The thread has ended: nothing uses this object any more.
  delete this;
  *finished = 1;
  logInfo("Streamer::die() out");
}

}  // namespace zelvane
