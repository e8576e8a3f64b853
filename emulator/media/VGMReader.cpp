#include "media/VGMReader.h"

#include "ZVK/PlatformTools.h"
#include "instrument/QuantumManager.h"
#include "media/VGMVisualizer.h"

namespace VGM {

namespace {

constexpr double kSlowestSpeed = 0.001;
constexpr int32_t kFirstDACStream = VGMX::kFirstStreamChip;

}  // namespace

Reader::Reader(MediaCallback* client, PixelCanvas* canvas, RegisterViewer* viewer)
    : client_(client), viewer_(viewer), canvas_(canvas) {}

Reader::~Reader() = default;

int32_t Reader::play() {
  playing_ = true;
  return 1;
}

int32_t Reader::stop() {
  playing_ = false;
  return 1;
}

bool Reader::load(const char* path) {
  if (!path || !zelvane::fileExists(path)) return false;
  unload();
  auto document = std::make_unique<VGMX>();
  if (!document->loadByExtension(path)) return false;
  document_ = std::move(document);
  title_.clear();
  songReady_ = true;
  return songCount() != 0;
}

bool Reader::loadDocument(std::unique_ptr<VGMX> document) {
  unload();
  if (!document) return false;
  document_ = std::move(document);
  title_.clear();
  songReady_ = true;
  return songCount() != 0;
}

VGMXSong* Reader::fetchSong(uint64_t index) { return &document_->fetchSong(index); }

bool Reader::selectSong(uint64_t index) {
  if (!document_ || index >= songCount()) return false;
  VGMXSong* song = fetchSong(index);
  if (song->chips.empty() || !song->loaded) {
    if (!song->dataBlocks.empty() && client_) client_->setDataBlocks(song->dataBlocks);
    return false;
  }
  std::vector<MediaCallback*> receivers{client_};
  if (client_) {
    client_->selectSong(index);
    client_->setDataBlocks(song->dataBlocks);
  }

  bool suitable = true;
  if (canvas_) {
    display_.reset();
    display_ = std::make_unique<Visualizer>(canvas_, viewer_);
    display_->setPage(page_);
    suitable = display_->showSong(index + 1, songCount(), *song);
    receivers.push_back(display_.get());
  }

  streamers_.clear();
  title_ = song->game + " - " + (suitable ? song->trackTitle : "* No suitable data found! *");

  for (const auto& [id, chip] : song->chips) {
    // A chip without events, or without a rate, has nothing a streamer could play; the
    // controller's timer list has room for kMaxTimers streamers.
    if (!chip.events.empty() && chip.rate != 0 && streamers_.size() < kMaxTimers) {
      std::unique_ptr<ChipStreamer> streamer;
      if (id >= kFirstDACStream)
        streamer = std::make_unique<DACStreamer>();
      else
        streamer = std::make_unique<ChipStreamer>();
      streamer->initialise(&chip, song->loopStart, song->loopEnd, &song->dataBlocks, receivers,
                           &budget_);
      streamer->setSteps(1.0 / (chip.rate * speed_), 1.0 / chip.rate);
      streamers_.push_back(std::move(streamer));
    }
    for (MediaCallback* receiver : receivers) {
      if (!receiver) continue;
      receiver->chipAnnounced(id, chip.subtype, chip.rate);
      receiver->chipClocked(id, chip.clock);
    }
  }
  return !streamers_.empty();
}

void Reader::seek(double seconds) {
  if (seconds != 0.0) return;
  for (auto& streamer : streamers_) streamer->rewind();
}

void Reader::unload() {
  document_.reset();
  for (auto& streamer : streamers_) streamer->forget();
  songIndex_ = 0;
  playing_ = false;
  output_ = nullptr;
  speed_ = 1.0;
}

void Reader::setSpeed(double speed) {
  if (speed > kSlowestSpeed) speed_ = speed;
  for (auto& streamer : streamers_) streamer->changeSpeed(speed_);
}

void Reader::reselect() { selectSong(currentSong()); }

void Reader::setPage(int32_t page) {
  page_ = page;
  if (display_) display_->setPage(page);
}

uint64_t Reader::songCount() { return document_ ? document_->songCount() : 0; }

const char* Reader::title() { return document_ ? title_.c_str() : nullptr; }

void Reader::detach(zelvane::QuantumManager* timers) {
  if (!timers) return;
  for (auto& streamer : streamers_) streamer->addPending(timers->removeTimer(streamer.get()));
}

void Reader::attach(zelvane::QuantumManager* timers) {
  if (!timers) return;
  budget_.setClock(timers);
  for (auto& streamer : streamers_)
    if (streamer->chip()) timers->addTimer(streamer.get(), kTimerId);
}

}  // namespace VGM
