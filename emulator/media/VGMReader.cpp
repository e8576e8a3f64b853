#include "media/VGMReader.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "ZVK/PlatformTools.h"
#include "ZVK/ShownText.h"
#include "instrument/QuantumManager.h"
#include "media/ArchiveNotice.h"
#include "media/ChipIds.h"
#include "media/SongChips.h"
#include "media/VGMVisualizer.h"
#include "plugin/PixelCanvas.h"

namespace VGM {

namespace {

constexpr double kSlowestSpeed = 0.001;
// How often the worker looks for songs to prepare and songs to free. The rendering
// thread never wakes it (that would be a system call), so a song asked for out of turn
// starts within about this time plus its reading.
constexpr auto kWorkerPeriod = std::chrono::milliseconds(10);
constexpr const char* kNoSuitableData = "* No suitable data found! *";

const std::vector<std::unique_ptr<ChipStreamer>> kNoStreamers;

// A refusal as every front end shows it, in a room of MediaReader::kMessageRoom bytes:
// the long names in it (an archive member's, the file's path) are shortened, each where
// it stands, so that the reason is read whole and the text never ends inside a character
// or an escape.
std::string fittedRefusal(const std::string& refusal, std::span<const std::string_view> shownNames) {
  return zelvane::fittedMessageQuoting(refusal, shownNames, MediaReader::kMessageRoom - 1);
}

// The name of the archive member that holds a song, as the reasons quote it; empty for
// the one song of a file that is no archive.
std::string_view memberName(const VGMX& document, uint64_t index) {
  return document.archive && index < document.archiveMembers.size() ? document.archiveMembers[index].name
                                                                    : std::string_view();
}

// Marks the slot of the song that is current.
PreparedSong gInUseMark;

// About what a prepared song holds in memory: the song read for it (the one song of a
// file that is no archive is the document's own, counted nowhere here) and the pages of
// its display.
uint64_t heldBytes(const PreparedSong& prepared, const PixelCanvas* canvas) {
  uint64_t bytes = sizeof(PreparedSong);
  if (prepared.owned) {
    for (const auto& [id, chip] : prepared.owned->chips) bytes += chip.events.capacity() * sizeof(VGMXEvent);
    for (const VGMXDataBlock& block : prepared.owned->dataBlocks)
      bytes += block.bytes.capacity() + block.samples.capacity() * sizeof(int16_t);
  }
  if (prepared.display && canvas && canvas->width > 0 && canvas->height > 0)
    bytes += uint64_t(Visualizer::kPageCount) * uint64_t(canvas->width) * uint64_t(canvas->height);
  return bytes;
}

}  // namespace

PreparedSong::PreparedSong() = default;
PreparedSong::~PreparedSong() = default;

Reader::Reader(MediaCallback* client, PixelCanvas* canvas, RegisterViewer* viewer)
    : client_(client), viewer_(viewer), canvas_(canvas) {}

Reader::~Reader() {
  stopWorker();
  freeSongs(true);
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
    // An archive's reader quotes the path it could not read, a damaged zip the members at
    // fault: each name gives way where it stands.
    const std::string reason = document->failure.empty() ? "The file cannot be read" : document->failure;
    const std::string shownPath = zelvane::shownText(path);
    std::vector<std::string_view> names = {shownPath};
    names.insert(names.end(), document->failureNames.begin(), document->failureNames.end());
    adopt(nullptr);
    failure_ = fittedRefusal(reason, names);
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
  freeSongs(true);
  current_.reset();
  preparedBytes_.store(0);
  failure_.clear();
  notice_.clear();
  firstSong_ = 0;
  wanted_.store(kNoSong);
  playingIndex_.store(0);
  {
    std::lock_guard<std::mutex> hold(documentLock_);
    document_ = std::move(document);
  }
  const uint64_t count = document_ ? document_->songCount() : 0;
  slotCount_ = count;
  slots_ = std::make_unique<std::atomic<PreparedSong*>[]>(count);
  for (uint64_t index = 0; index < count; ++index) slots_[index].store(nullptr);
  unplayable_ = std::make_unique<bool[]>(count);
  songCount_.store(count);
  loaded_.store(document_ != nullptr);
}

bool Reader::checkPlayable() {
  const uint64_t count = songCount_.load();
  std::string firstReason, songWords;
  std::string_view firstName;
  std::vector<NoticeItem> items;
  bool found = false;
  // No worker runs yet: the document is this thread's alone.
  const bool archive = document_->archive != nullptr;
  // Every song is read once, in the order they play: those that cannot be played are
  // named now and kept (they hold next to nothing), so that playback passes over them at
  // once; the others are kept while the budget lasts. Each that plays without part of
  // its sound is named with what it leaves out; the one song of a file that is no
  // archive says only that.
  for (uint64_t index = 0; index < count; ++index) {
    std::unique_ptr<PreparedSong> song = prepare(index);
    if (!song->playable) {
      unplayable_[index] = true;
      if (firstReason.empty()) {
        firstReason = song->reason;
        firstName = memberName(*document_, index);
      }
      items.push_back(passedOverItem(index, count, memberName(*document_, index), song->reason));
      offerSong(std::move(song));
      continue;
    }
    if (!song->notice.empty()) {
      if (archive)
        items.push_back(inPartItem(index, count, memberName(*document_, index), song->notice));
      else
        songWords = song->notice;
    }
    if (!found) {
      found = true;
      firstSong_ = index;
      playingIndex_.store(index);
      offerSong(std::move(song));
    } else if (preparedBytes_.load() < preparedBudget_) {
      offerSong(std::move(song));
    } else {
      // Beyond the budget: read again when its turn comes.
      discard(song.release());
    }
  }
  if (found) {
    // Songs passed over are named only in an archive that plays: the file is not refused.
    notice_ = fittedNotice(songWords, items);
    return true;
  }
  if (firstReason.empty()) firstReason = "The file holds no song";
  failure_ = fittedRefusal(
      count > 1 ? "None of the " + std::to_string(count) + " songs can be played; the first: " + firstReason
                : firstReason,
      std::span(&firstName, 1));
  return false;
}

std::unique_ptr<PreparedSong> Reader::prepare(uint64_t index) {
  try {
    std::unique_ptr<PreparedSong> song = prepareSong(index);
    preparedBytes_.fetch_add(song->bytes);
    return song;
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
  // The tags are the file's text, shown by every front end and written to its log.
  prepared->title = zelvane::shownText(song.game + " - " + (suitable ? song.trackTitle : kNoSuitableData));
  // What the console plays of each chip, worked out once for the words and the sound.
  const SongChipReport report = reportSongChips(song);
  for (const auto& [id, chip] : song.chips) prepared->plays.push_back(report.plays.at(id));
  for (const auto& [id, chip] : song.chips) {
    // A chip without events, or without a rate, has nothing a streamer could play; the
    // controller's timer list has room for kMaxTimers streamers.
    if (chip.events.empty() || chip.rate == 0) continue;
    if (prepared->streamers.size() == kMaxTimers) break;
    // A chip nobody hears plays only to keep its time, in a way of its own, and draws on
    // a budget of its own: the heard chips play as they would without it.
    const bool heard = consoleHears(report, id);
    std::unique_ptr<ChipStreamer> streamer;
    if (chip_ids::isStream(id))
      streamer = std::make_unique<DACStreamer>(heard);
    else if (heard)
      streamer = std::make_unique<ChipStreamer>();
    else
      streamer = std::make_unique<UnheardChipStreamer>();
    // The budgets are the reader's, shared by the streamers of every song, so a restart or
    // a change of song refills nothing.
    streamer->initialise(&chip, song.loopStart, song.loopEnd, &song.dataBlocks, prepared->receivers,
                         heard ? &budget_ : &unheardBudget_);
    prepared->streamers.push_back(std::move(streamer));
  }
  prepared->playable = !prepared->streamers.empty();
  if (!prepared->playable) {
    prepared->reason = "The song has no register writes to play";
  } else if (report.anyPlayed) {
    prepared->notice = songNotice(song, report);
  } else {
    // Nothing of it would be heard: it is passed over like a song that cannot be read,
    // and keeps nothing.
    std::lock_guard<std::mutex> hold(documentLock_);
    prepared->reason = nothingPlayed(index, report);
    prepared->playable = false;
    prepared->streamers.clear();
    prepared->plays.clear();
    prepared->receivers.clear();
    prepared->display.reset();
    prepared->song = nullptr;
    prepared->owned.reset();
  }
  prepared->bytes = heldBytes(*prepared, canvas_);
  return prepared;
}

// ---- Switching (the rendering thread or a control call) ----

void Reader::install(std::unique_ptr<PreparedSong> next) {
  std::swap(current_, next);
  // A song played before starts from its beginning again.
  restartCurrent();
  if (next) returnSong(std::move(next));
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
  size_t position = 0;
  for (const auto& [id, chip] : song.chips) {
    const ChipPlay& play = prepared.plays[position++];
    for (MediaCallback* receiver : prepared.receivers) {
      if (!receiver) continue;
      receiver->chipPlayed(id, play);
      receiver->chipAnnounced(id, chip.subtype, chip.rate);
    }
  }
  songIndex_ = prepared.index;
  playingIndex_.store(prepared.index);
  uint64_t asked = prepared.index;
  wanted_.compare_exchange_strong(asked, kNoSong);
}

void Reader::restartCurrent() {
  for (auto& streamer : current_->streamers) streamer->restart();
  if (current_->display) current_->display->reset();
  announce();
}

bool Reader::selectSong(uint64_t index) {
  if (!loaded_.load() || index >= songCount()) return false;
  if (current_ && index == songIndex_) {
    restartCurrent();
    return true;
  }
  std::unique_ptr<PreparedSong> next(takeSong(index));
  if (!next) {
    next = prepare(index);
    // The slot is this song's now; a copy the worker made meanwhile goes.
    if (PreparedSong* copy = slots_[index].exchange(inUse()); copy && copy != inUse()) discard(copy);
  }
  if (!next->playable) {
    if (next->song && !next->song->dataBlocks.empty() && client_) client_->setDataBlocks(next->song->dataBlocks);
    failure_ = next->reason;
    returnSong(std::move(next));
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
  std::unique_ptr<PreparedSong> next(takeSong(index));
  if (!next) {
    wanted_.store(index);
    return SongSwitch::kPending;
  }
  uint64_t asked = index;
  wanted_.compare_exchange_strong(asked, kNoSong);
  if (!next->playable) {
    returnSong(std::move(next));
    return SongSwitch::kFailed;
  }
  install(std::move(next));
  return SongSwitch::kDone;
}

PreparedSong* Reader::inUse() { return &gInUseMark; }

PreparedSong* Reader::takeSong(uint64_t index) {
  if (index >= slotCount_) return nullptr;
  PreparedSong* song = slots_[index].load();
  // The worker may free the song between the two looks: then there is none to take.
  while (song && song != inUse() && !slots_[index].compare_exchange_weak(song, inUse())) {
  }
  return song == inUse() ? nullptr : song;
}

void Reader::returnSong(std::unique_ptr<PreparedSong> song) { slots_[song->index].store(song.release()); }

void Reader::offerSong(std::unique_ptr<PreparedSong> song) {
  PreparedSong* empty = nullptr;
  if (song->index < slotCount_ && slots_[song->index].compare_exchange_strong(empty, song.get()))
    song.release();
  else
    discard(song.release());
}

bool Reader::prepared(uint64_t index) const {
  if (index >= slotCount_) return false;
  PreparedSong* song = slots_[index].load();
  return song && song != inUse();
}

void Reader::freeSongs(bool everything, const uint64_t* keep, size_t keepCount) {
  for (uint64_t index = 0; index < slotCount_; ++index) {
    if (!everything && preparedBytes_.load() <= preparedBudget_) return;
    if (std::find(keep, keep + keepCount, index) != keep + keepCount) continue;
    // A song that cannot be played holds next to nothing and is kept, so that playback
    // passes over it at once rather than waiting for it to be read again.
    if (!everything && unplayable_[index]) continue;
    PreparedSong* song = slots_[index].load();
    if (song && song != inUse() && slots_[index].compare_exchange_strong(song, nullptr)) discard(song);
  }
}

void Reader::discard(PreparedSong* song) {
  preparedBytes_.fetch_sub(std::min(song->bytes, preparedBytes_.load()));
  delete song;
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
    const bool loaded = loaded_.load();
    if (loaded) {
      prepareAhead();
    } else {
      // Unloaded: nothing more will be asked for until the next load replaces the worker.
      freeSongs(true);
      std::lock_guard<std::mutex> documentHold(documentLock_);
      document_.reset();
    }
    hold.lock();
    if (!loaded) break;
    wake_.wait_for(hold, kWorkerPeriod);
  }
}

void Reader::letGo() {
  freeSongs(true);
  current_.reset();
  std::lock_guard<std::mutex> documentHold(documentLock_);
  document_.reset();
}

void Reader::release() { released_.store(true, std::memory_order_release); }

std::string Reader::nothingPlayed(uint64_t index, const SongChipReport& report) const {
  std::string reason;
  if (!report.notPlayed.empty() || !report.offClock.empty() || !report.unreadClock.empty())
    reason = nothingToPlay(report);
  else
    reason = document_->failure.empty() ? "Nothing to play: the file writes no register of any chip"
                                        : "Nothing to play: " + document_->failure;
  if (document_->archive && index < document_->archiveMembers.size())
    reason = document_->archiveMembers[index].name + ": " + reason;
  return reason;
}

void Reader::prepareAhead() {
  const uint64_t count = songCount_.load();
  if (count == 0) return;
  const uint64_t playing = playingIndex_.load();
  const uint64_t asked = wanted_.load();
  // Songs a load left unprepared (beyond the budget): the one asked for out of turn
  // first, then the next and the previous, each as soon as the song before it starts.
  const uint64_t wants[] = {asked < count ? asked : kNoSong, (playing + 1) % count, playing == 0 ? 0 : playing - 1,
                            playing};
  for (uint64_t index : wants) {
    if (index == kNoSong || index == playing || prepared(index) || !loaded_.load() || released_.load()) continue;
    {
      std::lock_guard<std::mutex> hold(wakeLock_);
      if (stopping_) return;
    }
    offerSong(prepare(index));
  }
  // Over the budget, the songs no one will ask for next go.
  freeSongs(false, wants, std::size(wants));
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
  unheardBudget_.setClock(timers);
  if (!current_) return;
  for (auto& streamer : current_->streamers)
    if (streamer->chip()) timers->addTimer(streamer.get(), kTimerId);
}

}  // namespace VGM
