#include "media/VGMReader.h"

#include <chrono>
#include <new>
#include <system_error>

#include "ZVK/PlatformTools.h"
#include "instrument/QuantumManager.h"
#include "media/SongChips.h"
#include "media/VGMVisualizer.h"

namespace VGM {

namespace {

constexpr double kSlowestSpeed = 0.001;
constexpr int32_t kFirstDACStream = VGMX::kFirstStreamChip;
// How often the worker looks for songs to prepare and songs to free. The rendering
// thread never wakes it (that would be a system call), so a song asked for out of turn
// starts within about this time plus its reading.
constexpr auto kWorkerPeriod = std::chrono::milliseconds(10);
constexpr const char* kNoSuitableData = "* No suitable data found! *";

const std::vector<std::unique_ptr<ChipStreamer>> kNoStreamers;

}  // namespace

PreparedSong::PreparedSong() = default;
PreparedSong::~PreparedSong() = default;

Reader::Reader(MediaCallback* client, PixelCanvas* canvas, RegisterViewer* viewer)
    : client_(client), viewer_(viewer), canvas_(canvas) {
  for (auto& slot : ready_) slot.store(nullptr);
  for (auto& slot : readyIndex_) slot.store(kNoSong);
  for (auto& slot : retired_) slot.store(nullptr);
}

Reader::~Reader() {
  stopWorker();
  dropReady(true, kNoSong, kNoSong, kNoSong, kNoSong);
  freeRetired();
  current_.reset();
  document_.reset();
}

int32_t Reader::play() {
  playing_ = true;
  return 1;
}

int32_t Reader::stop() {
  playing_ = false;
  return 1;
}

// ---- Loading (control thread) ----

bool Reader::load(const char* path) {
  if (!path || !zelvane::fileExists(path)) {
    failure_ = "The file does not exist";
    return false;
  }
  std::unique_ptr<VGMX> document;
  bool read = false;
  try {
    document = std::make_unique<VGMX>();
    read = document->loadByExtension(path);
  } catch (const std::bad_alloc&) {
    document.reset();
    unload();
    adopt(nullptr);
    failure_ = "Not enough memory to read the file";
    return false;
  }
  unload();
  if (!read) {
    const std::string reason = document->failure.empty() ? "The file cannot be read" : document->failure;
    adopt(nullptr);
    failure_ = reason;
    return false;
  }
  adopt(std::move(document));
  if (checkPlayable() && startWorker()) return true;
  const std::string reason = failure_.empty() ? "The song reader cannot start" : failure_;
  adopt(nullptr);
  failure_ = reason;
  return false;
}

bool Reader::loadDocument(std::unique_ptr<VGMX> document) {
  unload();
  if (!document) {
    adopt(nullptr);
    return false;
  }
  adopt(std::move(document));
  startWorker();
  return songCount() != 0;
}

void Reader::adopt(std::unique_ptr<VGMX> document) {
  stopWorker();
  dropReady(true, kNoSong, kNoSong, kNoSong, kNoSong);
  freeRetired();
  current_.reset();
  failure_.clear();
  notice_.clear();
  firstSong_ = 0;
  wanted_.store(kNoSong);
  playingIndex_.store(0);
  {
    std::lock_guard<std::mutex> hold(documentLock_);
    document_ = std::move(document);
  }
  songCount_.store(document_ ? document_->songCount() : 0);
  loaded_.store(document_ != nullptr);
}

bool Reader::checkPlayable() {
  const uint64_t count = songCount_.load();
  std::string firstReason;
  for (uint64_t index = 0; index < count; ++index) {
    std::unique_ptr<PreparedSong> song = prepare(index);
    if (!song->playable) {
      if (firstReason.empty()) firstReason = song->reason;
      continue;
    }
    const SongChipReport report = reportSongChips(*song->song);
    if (!report.anyPlayed) {
      std::lock_guard<std::mutex> hold(documentLock_);
      if (!report.notPlayed.empty())
        failure_ = nothingToPlay(report.notPlayed);
      else
        failure_ = document_->failure.empty() ? "Nothing to play: the file writes no register of any chip"
                                              : "Nothing to play: " + document_->failure;
      return false;
    }
    notice_ = songNotice(*song->song, report);
    firstSong_ = index;
    // The worker keeps the songs around the current one: this one first of all.
    playingIndex_.store(index);
    PreparedSong* ready = song.release();
    if (!offerReady(ready)) delete ready;
    return true;
  }
  if (firstReason.empty()) firstReason = "The file holds no song";
  failure_ = count > 1 ? "None of the " + std::to_string(count) + " songs can be played; the first: " + firstReason
                       : firstReason;
  return false;
}

std::unique_ptr<PreparedSong> Reader::prepare(uint64_t index) {
  try {
    return prepareSong(index);
  } catch (const std::bad_alloc&) {
    // What was built is freed with the exception; a song that does not fit is not played.
    auto refused = std::make_unique<PreparedSong>();
    refused->index = index;
    refused->reason = "Not enough memory to prepare the song";
    return refused;
  }
}

std::unique_ptr<PreparedSong> Reader::prepareSong(uint64_t index) {
  auto prepared = std::make_unique<PreparedSong>();
  prepared->index = index;
  uint64_t count = 0;
  {
    std::lock_guard<std::mutex> hold(documentLock_);
    count = document_ ? document_->songCount() : 0;
    if (index >= count) {
      prepared->reason = "There is no such song";
      return prepared;
    }
    if (document_->archive) {
      std::string reason;
      prepared->owned = document_->readSong(index, reason);
      if (!prepared->owned) {
        prepared->reason = reason;
        return prepared;
      }
      prepared->song = prepared->owned.get();
    } else {
      // A single song is only read once, when the file is loaded; afterwards it is
      // never written, so each preparation can stream it.
      prepared->song = &document_->song;
    }
  }
  const VGMXSong& song = *prepared->song;
  if (song.chips.empty() || !song.loaded) {
    prepared->reason = "The song has no chip to play";
    return prepared;
  }
  prepared->receivers.push_back(client_);
  bool suitable = true;
  if (canvas_) {
    prepared->display = std::make_unique<Visualizer>(canvas_, viewer_);
    prepared->display->hold();
    suitable = prepared->display->showSong(index + 1, count, song);
    prepared->receivers.push_back(prepared->display.get());
  }
  prepared->title = song.game + " - " + (suitable ? song.trackTitle : kNoSuitableData);
  for (const auto& [id, chip] : song.chips) {
    // A chip without events, or without a rate, has nothing a streamer could play; the
    // controller's timer list has room for kMaxTimers streamers.
    if (chip.events.empty() || chip.rate == 0) continue;
    if (prepared->streamers.size() == kMaxTimers) break;
    std::unique_ptr<ChipStreamer> streamer;
    if (id >= kFirstDACStream)
      streamer = std::make_unique<DACStreamer>();
    else
      streamer = std::make_unique<ChipStreamer>();
    // The budget is the reader's, shared by the streamers of every song, so a restart or
    // a change of song refills nothing.
    streamer->initialise(&chip, song.loopStart, song.loopEnd, &song.dataBlocks, prepared->receivers,
                         &budget_);
    prepared->streamers.push_back(std::move(streamer));
  }
  prepared->playable = !prepared->streamers.empty();
  if (!prepared->playable) prepared->reason = "The song has no register writes to play";
  return prepared;
}

// ---- Switching (the rendering thread or a control call) ----

std::unique_ptr<PreparedSong> Reader::install(std::unique_ptr<PreparedSong> next) {
  std::swap(current_, next);
  announce();
  return next;
}

void Reader::announce() {
  PreparedSong& prepared = *current_;
  const VGMXSong& song = *prepared.song;
  if (client_) {
    client_->selectSong(prepared.index);
    client_->setDataBlocks(song.dataBlocks);
  }
  if (prepared.display) prepared.display->show(page_);
  for (auto& streamer : prepared.streamers) {
    const double rate = streamer->chip()->rate;
    streamer->setSteps(1.0 / (rate * speed_), 1.0 / rate);
  }
  for (const auto& [id, chip] : song.chips)
    for (MediaCallback* receiver : prepared.receivers) {
      if (!receiver) continue;
      receiver->chipAnnounced(id, chip.subtype, chip.rate);
      receiver->chipClocked(id, chip.clock);
    }
  songIndex_ = prepared.index;
  playingIndex_.store(prepared.index);
  uint64_t asked = prepared.index;
  wanted_.compare_exchange_strong(asked, kNoSong);
}

void Reader::restartCurrent() {
  for (auto& streamer : current_->streamers) streamer->restart();
  announce();
}

bool Reader::selectSong(uint64_t index) {
  if (!loaded_.load() || index >= songCount()) return false;
  std::unique_ptr<PreparedSong> next(takeReady(index));
  if (!next) next = prepare(index);
  if (!next->playable) {
    if (next->song && !next->song->dataBlocks.empty() && client_) client_->setDataBlocks(next->song->dataBlocks);
    failure_ = next->reason;
    return false;
  }
  install(std::move(next));
  return true;
}

MediaReader::SongSwitch Reader::switchSong(uint64_t index) {
  if (!loaded_.load() || index >= songCount_.load()) return SongSwitch::kFailed;
  // The song that plays starts again in place: it needs nobody to prepare it, so a
  // restart lands where it is asked for however fast the render runs.
  if (current_ && index == songIndex_) {
    restartCurrent();
    return SongSwitch::kDone;
  }
  // The old song needs a place to go; the worker empties these slots.
  size_t free = kRetiredSlots;
  for (size_t slot = 0; slot < kRetiredSlots && free == kRetiredSlots; ++slot)
    if (!retired_[slot].load()) free = slot;
  PreparedSong* next = free == kRetiredSlots ? nullptr : takeReady(index);
  if (!next) {
    wanted_.store(index);
    return SongSwitch::kPending;
  }
  if (!next->playable) {
    retired_[free].store(next);
    uint64_t asked = index;
    wanted_.compare_exchange_strong(asked, kNoSong);
    return SongSwitch::kFailed;
  }
  std::unique_ptr<PreparedSong> old = install(std::unique_ptr<PreparedSong>(next));
  retired_[free].store(old.release());
  return SongSwitch::kDone;
}

PreparedSong* Reader::takeReady(uint64_t index) {
  for (size_t slot = 0; slot < kReadySlots; ++slot) {
    if (readyIndex_[slot].load() != index) continue;
    PreparedSong* song = ready_[slot].load();
    // Whoever empties the slot owns the song; only then may it be looked at.
    if (song && ready_[slot].compare_exchange_strong(song, nullptr)) {
      if (song->index == index) return song;
      // The slot was refilled between the two reads: give the song back.
      PreparedSong* none = nullptr;
      if (!ready_[slot].compare_exchange_strong(none, song)) {
        for (auto& retired : retired_) {
          PreparedSong* empty = nullptr;
          if (retired.compare_exchange_strong(empty, song)) break;
        }
      }
    }
  }
  return nullptr;
}

bool Reader::offerReady(PreparedSong* song) {
  for (size_t slot = 0; slot < kReadySlots; ++slot) {
    if (ready_[slot].load()) continue;
    // Only this thread fills slots, so an empty one stays empty until the exchange.
    readyIndex_[slot].store(song->index);
    PreparedSong* none = nullptr;
    if (ready_[slot].compare_exchange_strong(none, song)) return true;
  }
  return false;
}

bool Reader::prepared(uint64_t index) const {
  for (size_t slot = 0; slot < kReadySlots; ++slot)
    if (readyIndex_[slot].load() == index && ready_[slot].load()) return true;
  return false;
}

void Reader::dropReady(bool everything, uint64_t keep1, uint64_t keep2, uint64_t keep3, uint64_t keep4) {
  for (size_t slot = 0; slot < kReadySlots; ++slot) {
    PreparedSong* song = ready_[slot].load();
    if (!song) continue;
    const uint64_t index = readyIndex_[slot].load();
    if (!everything && (index == keep1 || index == keep2 || index == keep3 || index == keep4)) continue;
    if (ready_[slot].compare_exchange_strong(song, nullptr)) delete song;
  }
}

void Reader::freeRetired() {
  for (auto& slot : retired_) delete slot.exchange(nullptr);
}

// ---- The worker ----

bool Reader::startWorker() {
  if (!document_ || worker_.joinable()) return true;
  stopping_ = false;
  try {
    worker_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    // Without the worker no song could follow the first one.
    failure_.clear();
    return false;
  }
  return true;
}

void Reader::stopWorker() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(wakeLock_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void Reader::work() {
  std::unique_lock<std::mutex> hold(wakeLock_);
  while (!stopping_) {
    hold.unlock();
    if (released_.load(std::memory_order_acquire)) {
      // Given back: nothing plays from this reader again, so what it holds goes now,
      // not when a control call comes to delete it.
      letGo();
      return;
    }
    freeRetired();
    const bool loaded = loaded_.load();
    if (loaded) {
      prepareAhead();
    } else {
      // Unloaded: nothing more will be asked for until the next load replaces the worker.
      dropReady(true, kNoSong, kNoSong, kNoSong, kNoSong);
      std::lock_guard<std::mutex> documentHold(documentLock_);
      document_.reset();
    }
    hold.lock();
    if (!loaded) break;
    wake_.wait_for(hold, kWorkerPeriod);
  }
}

void Reader::letGo() {
  dropReady(true, kNoSong, kNoSong, kNoSong, kNoSong);
  freeRetired();
  current_.reset();
  std::lock_guard<std::mutex> documentHold(documentLock_);
  document_.reset();
}

void Reader::release() { released_.store(true, std::memory_order_release); }

void Reader::prepareAhead() {
  const uint64_t count = songCount_.load();
  if (count == 0) return;
  const uint64_t playing = playingIndex_.load();
  const uint64_t asked = wanted_.load();
  // The song asked for out of turn first, then the next and the previous. The one that
  // plays is never prepared again (it restarts in place), but the copy a load made
  // ready stays until it is switched to.
  const uint64_t next = (playing + 1) % count;
  const uint64_t previous = playing == 0 ? 0 : playing - 1;
  const uint64_t wants[] = {asked < count && asked != playing ? asked : kNoSong, next != playing ? next : kNoSong,
                            previous != playing ? previous : kNoSong};
  dropReady(false, wants[0], wants[1], wants[2], playing);
  for (uint64_t index : wants) {
    if (index == kNoSong || prepared(index) || !loaded_.load() || released_.load()) continue;
    {
      std::lock_guard<std::mutex> hold(wakeLock_);
      if (stopping_) return;
    }
    std::unique_ptr<PreparedSong> song = prepare(index);
    if (offerReady(song.get())) song.release();
  }
}

// ---- Playback controls ----

void Reader::seek(double seconds) {
  if (seconds != 0.0 || !current_) return;
  for (auto& streamer : current_->streamers) streamer->rewind();
}

void Reader::unload() {
  // Nothing is freed here (this may be the rendering thread): the worker drops the
  // document and the prepared songs, the current song goes with the next load.
  loaded_.store(false);
  if (current_)
    for (auto& streamer : current_->streamers) streamer->forget();
  songIndex_ = 0;
  playing_ = false;
  output_ = nullptr;
  speed_ = 1.0;
}

void Reader::setSpeed(double speed) {
  if (speed > kSlowestSpeed) speed_ = speed;
  if (!current_) return;
  for (auto& streamer : current_->streamers) streamer->changeSpeed(speed_);
}

void Reader::reselect() { selectSong(currentSong()); }

void Reader::setPage(int32_t page) {
  page_ = page;
  if (current_ && current_->display) current_->display->setPage(page);
}

void Reader::present() {
  if (current_ && current_->display) current_->display->present();
}

uint64_t Reader::songCount() { return loaded_.load() ? songCount_.load() : 0; }

const char* Reader::title() {
  if (!loaded_.load()) return nullptr;
  return current_ ? current_->title.c_str() : "";
}

Visualizer* Reader::display() const { return current_ ? current_->display.get() : nullptr; }

const std::vector<std::unique_ptr<ChipStreamer>>& Reader::streamers() const {
  return current_ ? current_->streamers : kNoStreamers;
}

void Reader::detach(zelvane::QuantumManager* timers) {
  if (!timers || !current_) return;
  for (auto& streamer : current_->streamers) streamer->addPending(timers->removeTimer(streamer.get()));
}

void Reader::attach(zelvane::QuantumManager* timers) {
  if (!timers) return;
  budget_.setClock(timers);
  if (!current_) return;
  for (auto& streamer : current_->streamers)
    if (streamer->chip()) timers->addTimer(streamer.get(), kTimerId);
}

}  // namespace VGM
