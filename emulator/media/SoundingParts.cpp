#include "media/SoundingParts.h"

#include <algorithm>
#include <iterator>

#include "media/ChipIds.h"

namespace VGM {

namespace prescaler {

bool hasPrescaler(int32_t chip) {
  return chip == chip_ids::kYM2203 || chip == chip_ids::kSecondYM2203 || chip == chip_ids::kYM2608;
}

uint8_t selectAfter(uint8_t select, uint8_t reg) {
  switch (reg) {
    case 0x2D: return uint8_t(select | 2);
    case 0x2E: return uint8_t(select | 1);
    case 0x2F: return 0;
    default: return select;
  }
}

}  // namespace prescaler

namespace {

constexpr uint8_t kKeyRegister = 0x28;
constexpr uint8_t kModeRegister = 0x27;
constexpr uint8_t kDacEnableRegister = 0x2B;
constexpr uint8_t kRhythmKeyRegister = 0x10;
constexpr uint8_t kSsgRegisters = 0x10;

bool isYM2203(int32_t id) { return id == chip_ids::kYM2203 || id == chip_ids::kSecondYM2203; }

bool isOpn(int32_t id) {
  return isYM2203(id) || id == chip_ids::kYM2608 || id == chip_ids::kYM2610 || id == chip_ids::kYM2610B;
}

// Whether a key write strikes an operator of a channel the chip has: the YM2203 reads
// bits 0-1 alone (three channels), the YM2610 lacks channels 1 and 4.
bool keysOn(int32_t id, uint8_t value) {
  if ((value & 0xF0) == 0) return false;
  if (isYM2203(id)) return (value & 3) != 3;
  const uint8_t code = value & 7;
  if (code == 3 || code == 7) return false;
  return id != chip_ids::kYM2610 || (code != 0 && code != 4);
}

// The three channels of an AY or an SSG, from the state the console starts a song with
// (every register 0: tones and noise on, levels 0). A level that stays put with the
// channel's tone and noise off is only an offset, which the output's DC filter takes
// away; a level that keeps changing there is a sample played through it.
class SsgChannels {
 public:
  void write(uint8_t reg, uint8_t value) {
    if (reg < std::size(regs_)) regs_[reg] = value;
  }
  // Whether the state as it stands sounds, held for a while.
  bool heldSounds() {
    bool sounds = false;
    for (int c = 0; c < 3; ++c) {
      const uint8_t level = regs_[8 + c] & 0x1F;
      const bool tone = !(regs_[7] & (1 << c));
      const bool noise = !(regs_[7] & (8 << c));
      if (level & 0x10) {
        sounds = true;  // the envelope moves it
      } else if ((level & 0x0F) && (tone || noise)) {
        sounds = true;
      } else if (!tone && !noise && level != lastHeld_[c] && ++changes_[c] >= 2) {
        sounds = true;
      }
      lastHeld_[c] = level;
    }
    return sounds;
  }

 private:
  uint8_t regs_[16] = {};
  uint8_t lastHeld_[3] = {};
  int changes_[3] = {};
};

// The SN76489's four attenuations, each silent (15) as the console starts a song.
class PsgAttenuations {
 public:
  void write(uint8_t value) {
    if (value & 0x80) latched_ = (value >> 4) & 7;
    // Odd latches are the attenuations; a data byte after one sets it too.
    if (latched_ & 1) attenuation_[latched_ >> 1] = value & 0x0F;
  }
  bool heldSounds() const {
    return std::any_of(std::begin(attenuation_), std::end(attenuation_), [](uint8_t a) { return a < 15; });
  }

 private:
  uint8_t latched_ = 0;
  uint8_t attenuation_[4] = {15, 15, 15, 15};
};

// Walks a chip's writes in order, telling what each sounds, and whether the PSG part
// sounds over each stretch of time between them.
class PartsWalk {
 public:
  explicit PartsWalk(int32_t id) : id_(id) {}

  // Before an event that comes after a while: the state held meanwhile.
  void held() {
    const bool sounds = id_ == chip_ids::kSN76489 ? psg_.heldSounds() : ssg_.heldSounds();
    if (!sounds) return;
    parts.psg = true;
    parts.ssgSelects |= uint8_t(1 << select_);
  }

  // Whether the write keys FM on.
  bool write(const VGMXEvent& e) {
    if (id_ == chip_ids::kSN76489) {
      if (e.reg != 0) return false;
      parts.psgWritten = true;
      psg_.write(e.value);
      return false;
    }
    if (id_ == chip_ids::kAY8910) {
      parts.psgWritten = true;
      ssg_.write(e.reg, e.value);
      return false;
    }
    if (e.port != 0) return false;
    if (isOpn(id_) && e.reg < kSsgRegisters) {
      parts.psgWritten = true;
      ssg_.write(e.reg, e.value);
      return false;
    }
    if (prescaler::hasPrescaler(id_)) select_ = prescaler::selectAfter(select_, e.reg);
    bool keyed = false;
    if (e.reg == kKeyRegister) {
      keyed = keysOn(id_, e.value);
    } else if (e.reg == kModeRegister) {
      parts.channel3Special |= (e.value & 0xC0) != 0;
      const bool csm = (e.value & 0xC0) == 0x80;
      parts.csm |= csm;
      keyed = csm && (e.value & 1);  // timer A keys channel 3 on at each overflow
    } else if (e.reg == kDacEnableRegister) {
      keyed = id_ == chip_ids::kYM2612 && (e.value & 0x80);
    } else if (e.reg == kRhythmKeyRegister) {
      keyed = id_ == chip_ids::kYM2608 && !(e.value & 0x80) && (e.value & 0x3F);
    }
    if (keyed) {
      parts.fm = true;
      parts.fmSelects |= uint8_t(1 << select_);
    }
    return keyed;
  }

  uint8_t select() const { return select_; }

  SoundingParts parts;

 private:
  int32_t id_;
  uint8_t select_ = prescaler::kUsual;
  SsgChannels ssg_;
  PsgAttenuations psg_;
};

// Calls step(walk, event, ticks) for each event, the state held before it told first.
template <typename Step>
void walkChip(PartsWalk& walk, const VGMXChip& chip, Step step) {
  uint64_t ticks = 0;
  for (const VGMXEvent& event : chip.events) {
    if (event.delta > 0) walk.held();
    ticks += event.delta;
    if (event.kind == 'W') step(walk, event, ticks);
  }
  walk.held();
}

}  // namespace

SoundingParts soundingParts(int32_t id, const VGMXChip& chip) {
  PartsWalk walk(id);
  walkChip(walk, chip, [](PartsWalk& w, const VGMXEvent& e, uint64_t) { w.write(e); });
  return walk.parts;
}

FmTimeline fmTimeline(int32_t id, const VGMXChip& chip) {
  FmTimeline timeline;
  if (chip.rate == 0) return timeline;
  PartsWalk walk(id);
  const double tick = 1.0 / double(chip.rate);
  walkChip(walk, chip, [&](PartsWalk& w, const VGMXEvent& e, uint64_t ticks) {
    const uint8_t before = w.select();
    const bool keyed = w.write(e);
    const double seconds = double(ticks) * tick;
    if (w.select() != before) timeline.selects.push_back({seconds, w.select()});
    if (keyed) timeline.keyOns.push_back(seconds);
  });
  return timeline;
}

}  // namespace VGM
