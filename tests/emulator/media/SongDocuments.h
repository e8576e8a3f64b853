#pragma once
// Chip-music documents filled directly for the player's tests.
#include <memory>

#include "media/VGMX.h"

namespace testing_support {

class SongDocument {
 public:
  SongDocument() : document_(std::make_unique<VGM::VGMX>()) { document_->song.loaded = true; }

  SongDocument& chip(int32_t id, uint32_t clock, const char* model, const char* family,
                     uint32_t rate = 44100) {
    VGMXChip chip(id, clock, model, family);
    chip.rate = rate;
    document_->addChip(chip, false);
    return *this;
  }
  SongDocument& write(int32_t id, uint32_t delta, uint8_t reg, uint8_t value, uint8_t port = 0) {
    document_->pushEvent(id, delta, value, port, reg, 'W');
    return *this;
  }
  // The loop point of a chip: its next event is the first one played again.
  SongDocument& loopMarker(int32_t id, uint32_t delta = 0) {
    VGMXChip& chip = document_->song.chips[id];
    chip.loopIndex = static_cast<int64_t>(chip.events.size());
    document_->pushEvent(id, delta, 0, 0, 0, 'L');
    return *this;
  }
  SongDocument& loop(int64_t start, int64_t end) {
    document_->song.loopStart = start;
    document_->song.loopEnd = end;
    return *this;
  }
  VGMXSong& song() { return document_->song; }
  std::unique_ptr<VGM::VGMX> take() { return std::move(document_); }

 private:
  std::unique_ptr<VGM::VGMX> document_;
};

}  // namespace testing_support
