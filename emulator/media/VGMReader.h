#pragma once
// The music-file player: owns the chip-music document of a loaded file and plays one
// song of it at a time through streamers on the chip controller's timer list, with the
// playback display when there is a canvas.
//
// A song and everything that plays it (its streamers, its display, its title, and for a
// song of an archive the song read from it) form one PreparedSong, made whole before it
// is used and kept for when the song comes again. Reading, parsing and allocating a
// song happen on a control thread (load, selectSong) or on the reader's own worker
// thread. A load reads every song of the file once: a song that cannot be played (it
// cannot be read, or the console plays none of its chips) is kept as such, so that
// playback passes over it at once, and the others are kept while they fit in the
// budget, so that no song change ever waits for another thread, at whatever speed the
// render runs; the songs of a larger archive are prepared again ahead of playback by
// the worker (the next, the previous and any song asked for), which frees others to
// stay within the budget.
// The rendering thread only switches between prepared songs (switchSong), each of which
// starts from its beginning as if new. The controller calls everything else under the
// instance mutex, with the streamers detached for song, speed and document changes; the
// streamers themselves run in the render loop. A reader given back (release) lets its
// worker free everything it holds and end, without waiting for the control call that
// deletes it.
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
#include "media/SongChips.h"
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
  uint64_t bytes = 0;     // about what it holds in memory
  std::string reason;     // why it cannot play
  std::string notice;     // what of it is not played, when it plays (songNotice)
  std::unique_ptr<VGMXSong> owned;  // a song read from an archive for this selection
  const VGMXSong* song = nullptr;   // owned, or the document's own song; null when unread
  std::unique_ptr<Visualizer> display;
  std::vector<MediaCallback*> receivers;  // the client, then the display
  std::vector<std::unique_ptr<ChipStreamer>> streamers;
  std::vector<ChipPlay> plays;  // what the console plays of each chip, in the song's order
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
  // The write budget of the chips heard.
  const WriteBudget& budget() const { return budget_; }
  // To size it otherwise. Control thread, with the streamers detached.
  WriteBudget& budget() { return budget_; }
  // Whether the song at index is prepared, ready to switch to. Any thread.
  bool prepared(uint64_t index) const;
  // What a file's prepared songs may hold in memory at once.
  static constexpr uint64_t kPreparedBudget = uint64_t{128} << 20;
  // Another budget, for the loads to come. Control thread.
  void limitPreparedBytes(uint64_t bytes) { preparedBudget_ = bytes; }

 private:
  static constexpr uint64_t kNoSong = UINT64_MAX;

  // Reads and builds the song at index; a song that does not fit in memory comes back
  // not playable. Any thread but the audio thread.
  std::unique_ptr<PreparedSong> prepare(uint64_t index);
  std::unique_ptr<PreparedSong> prepareSong(uint64_t index);
  // Makes the song current from its beginning, allocating and freeing nothing; the song
  // it replaces goes back to its slot.
  void install(std::unique_ptr<PreparedSong> song);
  // Tells the client and the receivers of the current song that it starts.
  void announce();
  // The current song from its start again, its streamers as new. Allocates nothing.
  void restartCurrent();

  // Each song has a slot: empty, holding its prepared song, or marked in use while it is
  // the current one, whose owner puts it back when it goes. The worker and a load only
  // fill empty slots; a song is taken out, or freed, by whoever exchanges it out.
  static PreparedSong* inUse();
  // The prepared song at index, the slot marked in use; null when none is there.
  PreparedSong* takeSong(uint64_t index);
  // Back into its slot, which its taking marked in use.
  void returnSong(std::unique_ptr<PreparedSong> song);
  // Into its empty slot; freed when the slot is taken meanwhile. Not the audio thread.
  void offerSong(std::unique_ptr<PreparedSong> song);
  // Frees the prepared songs in their slots but those at the indices kept (all when
  // everything), and only while over the budget unless everything. Not the audio thread.
  void freeSongs(bool everything, const uint64_t* keep = nullptr, size_t keepCount = 0);
  void discard(PreparedSong* song);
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
  // Reads every song at load: finds the first that plays, names what each song leaves
  // out and those that cannot be played, and keeps the songs while the budget lasts.
  // Control thread.
  bool checkPlayable();
  // Why the song at index, whose chips the console does not play, is not played. With
  // the document held.
  std::string nothingPlayed(uint64_t index, const SongChipReport& report) const;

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
  // The same for the streamers of the chips nobody hears, so that their writes, however
  // many, never make a heard write wait, while the work of a block stays bounded.
  WriteBudget unheardBudget_;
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
  // One slot per song of the document, made with the document.
  std::unique_ptr<std::atomic<PreparedSong*>[]> slots_;
  uint64_t slotCount_ = 0;
  // Per song: found not playable at load. Written before the worker starts, read-only
  // afterwards, so that the worker never looks into a song it does not own.
  std::unique_ptr<bool[]> unplayable_;
  std::atomic<uint64_t> preparedBytes_{0};  // of the songs in slots and the current one
  uint64_t preparedBudget_ = kPreparedBudget;

  // Set by release; the last thing the rendering thread does with the reader.
  std::atomic<bool> released_{false};
  std::thread worker_;
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace VGM
