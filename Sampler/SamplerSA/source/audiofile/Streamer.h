#pragma once
// The recording thread: writes the requests of every recording file to disk in the order
// they were queued and closes files when asked, so that the processing thread never
// waits for the disk. One exists from engine initialisation (or the first recording) to
// shut-down, which ends it with die: die waits for the thread and then deletes the object.
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "AudioFile.h"
#include "IORequest.h"
#include "ZVK/Singleton.h"
#include "ZVK/Threads.h"

namespace zelvane {

class Streamer final : public Singleton<Streamer>, public ThreadJoinable {
 public:
  // The longest the thread sleeps when nothing is queued.
  static constexpr int kWaitMs = 2000;

  Streamer();
  ~Streamer() override;
  // Starts the thread once the object is complete. Control thread (through getInstance).
  void onCreated();

  // A new file, owned by the caller until it is passed to closeFile; throws
  // AudioFileException. `unused` is accepted and ignored. Control thread.
  StreamedAudioFileWrite* createWriteFile(const std::string& path, int32_t format, int32_t unused,
                                          int32_t sampleRate, int32_t bits, int32_t channels);
  // Hands the file's collected samples over and closes it: now, on the calling thread,
  // after writing what is still queued of it; otherwise through the queue. The streamer
  // deletes the file. Any thread but the streamer's.
  void closeFile(AudioFile* file, bool now);
  // Appends to the incoming queue and wakes the thread. Any thread.
  void addToRequestQueue(IORequest* request);
  // Writes what is still queued of the file, in order, then closes and deletes it. Any
  // thread.
  void doCloseFile(AudioFile* file);
  // Writes what is still queued of the file, in order. Any thread.
  void writeQueuedRequests(AudioFile* file);
  // Ends the thread after it has worked through every queued request, waits for it and
  // deletes this object; `finished` is then 1. The caller clears the singleton and
  // touches the object no more. Control thread.
  void die(int32_t* finished);

  void* entry() override;
  void onExit() override;

 private:
  // Carries out one request and gives it back to its pool.
  void perform(IORequest* request);
  // Moves every incoming request to the end of the working queue.
  void takeIncoming();
  // Takes the file's requests out of both queues, keeping their order.
  void extractRequestsOf(AudioFile* file, std::vector<IORequest*>& requests);
  bool onStreamerThread() const;

  std::deque<IORequest*> working_;
  std::vector<IORequest*> incoming_;
  Mutex requestsMutex_{"StreamerReqs", false};
  Mutex incomingMutex_{"StreamerReqsA", false};
  Mutex writeMutex_{"StreamerWrite", false};
  // Counts wake-ups, so that one given before the thread waits is not lost.
  Semaphore wake_{"StreamerWake", 0, 1};
  std::atomic<int32_t> die_{0};
  int32_t* finished_ = nullptr;  // set before die_, read by the thread after it
  pthread_t thread_{};
  std::atomic<bool> threadKnown_{false};
};

}  // namespace zelvane
