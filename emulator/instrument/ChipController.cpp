#include "instrument/ChipController.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "ZVK/IntegerPart.h"
#include "media/VGMReader.h"
#include "media/VGMStreamer.h"

namespace {

bool positive(double value) { return value > 0.0; }

}  // namespace

ChipController::ChipController(ChipEmu* const* chips, size_t chipCount,
                               ChipControllerListener* listener)
    : zelvane::QuantumManager(kTimerRoom),
      chips_(chips),
      chipCount_(chips ? chipCount : 0),
      listener_(listener) {}

ChipController::~ChipController() {
  if (reader_) {
    reader_->detach(this);
    reader_.reset();
  }
}

void ChipController::reserveTimers(size_t instrumentTimers) {
  reserve(instrumentTimers + MediaReader::kMaxTimers);
}

int32_t ChipController::setRate(uint64_t clockPreset, double chipRate, double clock) {
  clockPreset_ = clockPreset;
  clock_ = clock;
  zelvane::QuantumManager::setRate(chipRate);
  return 1;
}

uint64_t ChipController::advance(uint64_t requested) {
  // Nothing can be rendered in zero samples; asking the list would never return.
  if (requested == 0) return 0;
  for (;;) {
    // A song that ended goes on (or stops, as asked) at the very sample where it ended,
    // once every timer due there has run: where it lands never depends on how the block
    // was cut.
    if (songChangePending_ && !timerDueNow()) {
      songChangePending_ = false;
      goOnAfterSong();
    }
    if (repeatPending_ && !timerDueNow()) {
      repeatPending_ = false;
      holdRepeat(kRestart);
    }
    if (repeat_.due && !timerDueNow()) {
      const int32_t then = repeat_.then;
      cancelRepeat();
      setSetting(then, 1.0);
    }
    if (requestedSong_ != kNoRequest) completeSongRequest();
    if (reader_ && !reader_->usesTimerList() && playing_) {
      uint64_t n = 0;
      while ((n = reader_->runFor(requested, rate())) == 0) {
      }
      return n;
    }
    // One due timer at a time, so that a song's end is seen before time moves on.
    if (runDue()) continue;
    const uint64_t n = zelvane::QuantumManager::advance(requested);
    if (n != 0) return std::min(n, requested);
  }
}

void ChipController::render(int32_t** channels, uint64_t channelCount, int32_t frames) {
  rendering_ = true;
  renderedInCall_ = 0;
  while (frames > 0) {
    uint64_t count = 0;
    while ((count = advance(static_cast<uint64_t>(frames))) == 0) {
    }
    renderChips(channels, count);
    for (uint64_t c = 0; c < channelCount; ++c) channels[c] += count;
    frames -= static_cast<int32_t>(count);
    renderedInCall_ += count;
  }
  rendering_ = false;
}

void ChipController::renderChips(int32_t** channels, uint64_t count) {
  // A chip at rest before it renders adds nothing: asking costs far less than looking at
  // what it added.
  bool othersAtRest = true;
  for (size_t i = 0; i < chipCount_; ++i) {
    if (i == songChip_ || !chipEnabled_[i % kMaxChips] || !chips_[i]) continue;
    othersAtRest = othersAtRest && chips_[i]->atRest();
    chips_[i]->render(channels, count);
  }
  if (songChip_ >= chipCount_) return;
  othersAtRest_ = othersAtRest ? othersAtRest_ + std::min(count, UINT64_MAX - othersAtRest_) : 0;
  if (chipEnabled_[songChip_ % kMaxChips] && chips_[songChip_]) chips_[songChip_]->render(channels, count);
}

void ChipController::selectSong(uint64_t /*index*/) {
  ++songStarts_;
  songStartedAt_ = now();
  noteSongStart();
}

void ChipController::noteSongStart() {
  if (listener_) listener_->songStartsAnew(rendering_ ? renderedInCall_ : 0, othersAtRest_);
}

void ChipController::silenceSongs() {
  silenceChip(kEveryChip);
  noteSongStart();
}

void ChipController::loopReached(int32_t chipType) {
  if (!(autoAdvance_ || stopAtSongEnd_) || chipType < 0 || chipType > 255) return;
  // The song goes on, or stops, once its loop has been heard a second time.
  if (loopCount_[chipType]++ == 1) songChangePending_ = true;
}

void ChipController::streamEnded(int32_t /*chip*/, int32_t /*unused*/) {
  if (autoAdvance_ || stopAtSongEnd_)
    songChangePending_ = true;
  else
    repeatPending_ = true;
}

void ChipController::goOnAfterSong() {
  // A song that ends on the sample where it started (its time rounds to nothing at this
  // chip rate and speed) would start again there, and again, without time ever moving
  // on: it pauses first, as a stream without loop does at its end.
  if (stopAtSongEnd_)
    setSetting(kStop, 1.0);
  else if (now() == songStartedAt_ && reader_ && playing_)
    holdRepeat(kNextSong);
  else
    setSetting(kNextSong, 1.0);
}

int64_t ChipController::RepeatPause::fire(double rate) {
  if (!waiting) {
    waiting = true;
    // As long as a stream waits at its end before its first event comes again, and at
    // least a sample, so that time moves on at any chip rate.
    return std::max<int64_t>(1, static_cast<int64_t>(rate * VGM::ChipStreamer::kEndPause));
  }
  waiting = false;
  due = true;
  return kNever;
}

void ChipController::holdRepeat(int32_t then) {
  if (!reader_ || !playing_) return;
  // The streams wait for the song's start instead of playing their first events again
  // on a console that the song left as it ended.
  detachReader();
  cancelRepeat();
  repeat_.then = then;
  addTimer(&repeat_, MediaReader::kTimerId);
}

void ChipController::cancelRepeat() {
  removeTimer(&repeat_);
  repeat_.waiting = false;
  repeat_.due = false;
  repeatPending_ = false;
}

void ChipController::startSong() {
  std::fill(std::begin(loopCount_), std::end(loopCount_), 0);
  playbackStarted();
  if (!reader_) return;
  reader_->setSpeed(speed_);
  if (listener_) listener_->setTitle(reader_->title());
  if (playing_ && reader_->usesTimerList() && !repeat_.waiting) reader_->attach(this);
}

bool ChipController::loadMedia(uint64_t slot, const char* path) {
  std::string failure, notice;
  std::unique_ptr<MediaReader> reader = readMedia(path, failure, notice);
  if (!reader) {
    // A refused file leaves no reader behind, as a failed load always did.
    prepareMedia(slot);
    installMedia(slot, nullptr);
    return false;
  }
  std::unique_ptr<MediaReader> old = installMedia(slot, std::move(reader));
  if (listener_) listener_->setImage(nullptr, 0);
  return true;
}

std::unique_ptr<MediaReader> ChipController::readMedia(const char* path, std::string& failure, std::string& notice) {
  failure.clear();
  notice.clear();
  try {
    std::unique_ptr<MediaReader> reader = newMediaReader();
    if (!reader) {
      failure = "Music files cannot be played here";
      return nullptr;
    }
    if (!reader->load(path)) {
      failure = reader->failure();
      if (failure.empty()) failure = "The file cannot be played";
      return nullptr;
    }
    notice = reader->notice();
    return reader;
  } catch (const std::bad_alloc&) {
    failure = "Not enough memory to read the file";
    return nullptr;
  }
}

std::unique_ptr<MediaReader> ChipController::installMedia(uint64_t slot, std::unique_ptr<MediaReader> reader,
                                                          bool stopAtSongEnd) {
  if (reader) prepareMedia(slot);
  stopAtSongEnd_ = reader && stopAtSongEnd;
  if (reader_) {
    reader_->detach(this);
    // Its songs can go before the reader itself is deleted.
    reader_->release();
  }
  cancelRepeat();
  std::unique_ptr<MediaReader> old = std::move(reader_);
  songReady_ = false;
  playing_ = false;
  currentSong_ = 0;
  requestedSong_ = kNoRequest;
  playRequested_ = false;
  if (!reader) return old;
  reader_ = std::move(reader);
  reader_->setPage(page_);
  currentSong_ = reader_->firstSong();
  requestStep_ = kForward;
  requestTries_ = 0;
  // Only what the reader made ready with the file is switched to: this may be the block.
  switch (reader_->switchSong(currentSong_)) {
    case MediaReader::SongSwitch::kDone: songReady_ = true; break;
    case MediaReader::SongSwitch::kPending: requestedSong_ = currentSong_; break;
    case MediaReader::SongSwitch::kFailed: break;
  }
  if (listener_) {
    listener_->setTitle(reader_->title());
    listener_->controllerSettingChanged(kSingleSong, 0, reader_->songCount() == 1 ? 1.0f : 0.0f);
  }
  reader_->setSpeed(speed_);
  return old;
}

std::unique_ptr<MediaReader> ChipController::newMediaReader() {
  return std::make_unique<VGM::Reader>(this, canvas(), registerViewer());
}

void ChipController::detachReader() { reader_->detach(this); }

void ChipController::requestSong(uint64_t index, bool andPlay, int32_t step) {
  detachReader();
  cancelRepeat();
  requestedSong_ = index;
  requestStep_ = step;
  requestTries_ = 0;
  playRequested_ = andPlay;
  completeSongRequest();
}

void ChipController::completeSongRequest() {
  MediaReader::SongSwitch result;
  do {
    result = reader_->switchSong(requestedSong_);
    if (result == MediaReader::SongSwitch::kPending) return;
  } while (result == MediaReader::SongSwitch::kFailed && passOver());
  currentSong_ = requestedSong_;
  requestedSong_ = kNoRequest;
  songReady_ = result == MediaReader::SongSwitch::kDone;
  if (!songReady_) return;
  if (playRequested_) play();
  startSong();
}

bool ChipController::passOver() {
  const uint64_t count = reader_->songCount();
  // A song number beyond the file's is no song to pass over.
  if (requestedSong_ >= count) return false;
  if (requestStep_ == kBackward && requestedSong_ == 0) {
    // Back past the first song, the move turns forward from it: the first song that
    // plays starts again, as the first song does when asked for the one before it. The
    // members tried on the way back do not count against the forward search, which
    // finds that song however many stand before it.
    requestStep_ = kForward;
    requestTries_ = 0;
  }
  if (++requestTries_ >= count) return false;
  requestedSong_ = requestStep_ == kBackward ? requestedSong_ - 1 : (requestedSong_ + 1) % count;
  return true;
}

void ChipController::play() {
  reader_->play();
  playing_ = true;
}

void ChipController::changeSong(uint64_t index, int32_t step) {
  silenceSongs();
  requestSong(index, true, step);
}

void ChipController::setSetting(int32_t index, double value) {
  switch (index) {
    case kTempo:
      if (positive(value)) transport_.tempo = static_cast<float>(value);
      break;
    case kPosition:
      transport_.position = static_cast<float>(value);
      break;
    case kPlay:
      if (reader_ && positive(value)) {
        detachReader();
        if (requestedSong_ != kNoRequest) {
          playRequested_ = true;  // the song asked for plays once it is ready
        } else if (songReady_) {
          play();
          startSong();
        }
      }
      break;
    case kStop:
      if (reader_ && positive(value)) {
        detachReader();
        cancelRepeat();
        reader_->stop();
        playing_ = false;
        playRequested_ = false;
      }
      silenceSongs();
      playbackStopped();
      break;
    case kSelectSong:
      if (reader_) {
        silenceSongs();
        // The new song sounds only when the reader was already playing.
        requestSong(zelvane::integerPart<uint64_t>(value), false);
      }
      break;
    case kSpeed: {
      const double old = speed_;
      speed_ = value;
      if (!reader_) break;
      if (value != old) {
        detachReader();
        reader_->setSpeed(value);
        // After a failed selection, or while another song is on its way, the streamers
        // stay off the list until a selection succeeds.
        if (songReady_ && requestedSong_ == kNoRequest && !repeat_.waiting) reader_->attach(this);
      } else {
        reader_->setSpeed(value);
      }
      break;
    }
    case kSeek:
      if (!reader_) break;
      if (value == 0.0 && songReady_ && requestedSong_ == kNoRequest) {
        // Back to its start, a song starts anew as a selected one does, from the
        // console as it stood before any song; it sounds only when playback was on.
        silenceSongs();
        requestSong(currentSong_, false);
      } else {
        reader_->seek(value);
      }
      break;
    case kPreviousSong:
      if (reader_ && positive(value)) changeSong(currentSong_ == 0 ? 0 : currentSong_ - 1, kBackward);
      break;
    case kNextSong:
      if (reader_ && positive(value)) {
        const uint64_t next = currentSong_ + 1;
        changeSong(next < reader_->songCount() ? next : 0);
      }
      break;
    case kRestart:
      if (reader_ && positive(value)) changeSong(currentSong_);
      break;
    case kPage:
      page_ = zelvane::integerPart<int32_t>(value);
      if (reader_) reader_->setPage(page_);
      break;
    case kSetting12:
      if (positive(value)) transport_.setting12 = zelvane::integerPart<int32_t>(value);
      break;
    case kTransportOutput:
      if (reader_) reader_->setOutput(positive(value) ? &transport_.tempo : nullptr);
      break;
    case kBarStart:
      transport_.barStart = static_cast<float>(value);
      break;
    case kEject:
      if (reader_ && positive(value)) {
        detachReader();
        cancelRepeat();
        reader_->unload();
        songReady_ = false;
        playing_ = false;
        requestedSong_ = kNoRequest;
      }
      break;
    case kStopAfterSong:
      autoAdvance_ = value == 0.0;
      break;
    default:
      break;
  }
}

double ChipController::getSetting(int32_t index) {
  switch (index) {
    case kTempo:
      return transport_.tempo;
    case kSpeed:
      return reader_ ? speed_ : 1.0;
    case kSingleSong:
      return reader_ && reader_->songCount() == 1 ? 1.0 : 0.0;
    case kStopAfterSong:
      return autoAdvance_ ? 0.0 : 1.0;
    default:
      return 0.0;
  }
}
