#pragma once
// The music-file player: owns the chip-music document of a loaded file and plays one
// song of it at a time through streamers on the chip controller's timer list, with the
// playback display when there is a canvas.
//
// A song and everything that plays it (its streamers, its display, its title, and for a
// song of an archive the song read from it) form one PreparedSong, made whole before it
// is used and replaced whole. Reading, parsing and allocating a song happen on a control
// thread (load, selectSong) or on the reader's own worker thread, which keeps the songs
// that may come next ready (the next, the previous and any song asked for). The
// rendering thread only switches to a prepared song (switchSong) and hands the old one
// back to the worker, which frees it; the song that plays starts again in place. The
// controller calls everything else under the instance mutex, with the streamers
// detached for song, speed and document changes; the streamers themselves run in the
// render loop. A reader given back (release) lets its worker free everything it holds
// and end, without waiting for the control call that deletes it.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/MediaCallback.h"
#include "media/MediaReader.h"
#include "media/VGMStreamer.h"
#include "media/VGMX.h"

class PixelCanvas;
class RegisterViewer;

namespace VGM {

class Visualizer;

// One song made ready to play.
struct PreparedSong {
  PreparedSong();
  ~PreparedSong();
  PreparedSong(const PreparedSong&) = delete;
  PreparedSong& operator=(const PreparedSong&) = delete;

  uint64_t index = 0;
  bool playable = false;  // the song loaded and has a chip with events to stream
  std::string reason;     // why it cannot play
  std::unique_ptr<VGMXSong> owned;  // a song read from an archive for this selection
  const VGMXSong* song = nullptr;   // owned, or the document's own song; null when unread
  std::unique_ptr<Visualizer> display;
  std::vector<MediaCallback*> receivers;  // the client, then the display
  std::vector<std::unique_ptr<ChipStreamer>> streamers;
  std::string title;
};

class Reader : public MediaReader {
 public:
  // client: receives every notice (not owned); canvas: where the playback display
  // shows itself, or null for none; viewer: handed to the display. Control thread.
  Reader(MediaCallback* client, PixelCanvas* canvas, RegisterViewer* viewer);
  // Stops the worker and frees every song. Control thread, with the reader detached.
  ~Reader() override;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The reader itself is never registered; its streamers are.
  int64_t fire(double /*rate*/) override { return kNever; }

  // Audio thread or control thread (under the instance mutex).
  int32_t play() override;
  int32_t stop() override;
  // Reads the file and makes its first playable song ready; false, with failure (),
  // when there is nothing to play. Control thread, no instance lock needed.
  bool load(const char* path) override;
  // Reads the song if it was not prepared, then switches to it. Control thread.
  bool selectSong(uint64_t index) override;
  SongSwitch switchSong(uint64_t index) override;
  void seek(double seconds) override;
  // The document is dropped (by the worker, later); the streamers forget their chips.
  void unload() override;
  void setSpeed(double speed) override;
  void reselect() override;
  void setPage(int32_t page) override;
  void present() override;
  uint64_t songCount() override;
  uint64_t currentSong() override { return 0; }
  const char* title() override;
  bool usesTimerList() override { return true; }
  void setOutput(float* transport) override { output_ = transport; }
  void detach(zelvane::QuantumManager* timers) override;
  void attach(zelvane::QuantumManager* timers) override;
  void release() override;
  uint64_t firstSong() override { return firstSong_; }
  const char* failure() override { return failure_.c_str(); }
  const char* notice() override { return notice_.c_str(); }

  // Takes a document read elsewhere in place of load's file. Control thread.
  bool loadDocument(std::unique_ptr<VGMX> document);

  bool playing() const { return playing_; }
  double speed() const { return speed_; }
  const VGMX* document() const { return loaded_ ? document_.get() : nullptr; }
  Visualizer* display() const;
  const std::vector<std::unique_ptr<ChipStreamer>>& streamers() const;
  const WriteBudget& budget() const { return budget_; }
  // To size the budget otherwise. Control thread, with the streamers detached.
  WriteBudget& budget() { return budget_; }
  // Whether the worker has the song at index ready to switch to. Any thread.
  bool prepared(uint64_t index) const;

 private:
  static constexpr uint64_t kNoSong = UINT64_MAX;
  static constexpr size_t kReadySlots = 4;
  static constexpr size_t kRetiredSlots = 8;

  // Reads and builds the song at index; a song that does not fit in memory comes back
  // not playable. Any thread but the audio thread.
  std::unique_ptr<PreparedSong> prepare(uint64_t index);
  std::unique_ptr<PreparedSong> prepareSong(uint64_t index);
  // Makes the prepared song current, freeing nothing: the old one is handed back.
  std::unique_ptr<PreparedSong> install(std::unique_ptr<PreparedSong> song);
  // Tells the client and the receivers of the current song that it starts.
  void announce();
  // The current song from its start again, its streamers as new. Allocates nothing.
  void restartCurrent();
  // Takes the prepared song of index out of the ready slots; null when none.
  PreparedSong* takeReady(uint64_t index);
  // Stores a prepared song in a free ready slot; false when none is free.
  bool offerReady(PreparedSong* song);
  // Frees the ready songs the worker no longer wants. Worker and control thread.
  void dropReady(bool everything, uint64_t keep1, uint64_t keep2, uint64_t keep3, uint64_t keep4);
  void freeRetired();
  // False when the thread cannot be started.
  bool startWorker();
  void stopWorker();
  void work();
  void prepareAhead();
  // Frees every song and the document. The worker, once the reader was given back.
  void letGo();
  // The document becomes the reader's (null: none); every song of the previous one is
  // freed and the worker restarts. Control thread.
  void adopt(std::unique_ptr<VGMX> document);
  // Finds the first song that plays and what the console makes of its chips.
  bool checkPlayable();

  bool playing_ = false;
  double speed_ = 1.0;
  float* output_ = nullptr;
  uint64_t songIndex_ = 0;
  MediaCallback* client_;
  RegisterViewer* viewer_;
  PixelCanvas* canvas_;
  // Shared by the streamers of every song, so that changing songs refills nothing. A song
  // prepared off the audio thread only keeps a pointer to it; its streamers use it there.
  WriteBudget budget_;
  int32_t page_ = 0;
  std::unique_ptr<PreparedSong> current_;
  std::string failure_;
  std::string notice_;
  uint64_t firstSong_ = 0;

  // The document is read by one thread at a time: the worker or a control call.
  std::mutex documentLock_;
  std::unique_ptr<VGMX> document_;
  std::atomic<bool> loaded_{false};
  std::atomic<uint64_t> songCount_{0};
  std::atomic<uint64_t> playingIndex_{0};
  std::atomic<uint64_t> wanted_{kNoSong};
  // A ready song and its index: the index is written before the song is stored, so a
  // reader of the slot finds the song it looked for without touching a song it does
  // not own.
  std::array<std::atomic<PreparedSong*>, kReadySlots> ready_{};
  std::array<std::atomic<uint64_t>, kReadySlots> readyIndex_{};
  std::array<std::atomic<PreparedSong*>, kRetiredSlots> retired_{};

  // Set by release; the last thing the rendering thread does with the reader.
  std::atomic<bool> released_{false};
  std::thread worker_;
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace VGM
