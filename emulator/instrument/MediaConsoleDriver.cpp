#include "instrument/MediaConsoleDriver.h"

#include <algorithm>
#include <cstdint>

#include "chips/MD_Emu.h"
#include "media/ChipClocks.h"

namespace {

constexpr uint64_t kPortAY = MD_Emu::kWriteAY;
constexpr uint8_t kAyRegisters = 14;  // tone, noise, mixer, levels, envelope
constexpr uint8_t kKeyRegister = 0x28;
constexpr uint8_t kDacEnableRegister = 0x2B;
constexpr uint8_t kDacCentre = 128;
// Both outputs of a channel: chips without stereo leave these bits clear.
constexpr uint8_t kBothOutputs = 0xC0;

// The DAC and its enable are the media DAC streams' alone.
bool isDacRegister(uint8_t reg) { return reg >= 0x2A && reg <= 0x2C; }
bool isPanRegister(uint8_t reg) { return reg >= 0xB4 && reg <= 0xB6; }
// Below this, port 0 of the OPN family is the SSG's.
constexpr uint8_t kFirstFmRegister = 0x10;
bool isYM2610AdpcmBRegister(uint8_t reg) { return reg >= 0x10 && reg <= 0x1F; }

// Key channel codes of channels 1-3 moved to channels 4-6; other codes stay.
uint8_t keyOnUpperChannels(uint8_t value) {
  const uint8_t code = value & 0x0F;
  const uint8_t moved = code == 0 ? 4 : code == 1 ? 5 : code == 2 ? 6 : code;
  return static_cast<uint8_t>((value & 0xF0) | moved);
}

}  // namespace

MediaConsoleDriver::MediaConsoleDriver(ChipSubWriter& writer, ChipEmu* console)
    : writer_(writer), console_(console) {
  std::fill(std::begin(dacMix_), std::end(dacMix_), kDacCentre);
}

void MediaConsoleDriver::write(uint8_t reg, uint8_t value, uint64_t port) {
  writer_.write(kConsole, reg, value, port);
}

void MediaConsoleDriver::setConsoleParameter(uint64_t index, float value) {
  if (console_) console_->setParameter(index, value);
}

void MediaConsoleDriver::prepare() {
  // The console's reset leaves the AY and the PSG choice as they were: they are set
  // here as they were before the first song, so that no song inherits them.
  if (console_) console_->reset();
  setConsoleParameter(MD_Emu::kParamPsgType, float(MD_Emu::kPsgMono));
  silencePsg();
  clearAy();
  dacStreams_ = 1;
  std::fill(std::begin(dacMix_), std::end(dacMix_), kDacCentre);
  forgetHeldSamples();
  leftOut_.reset();
  ayLeftOut_.reset();
}

void MediaConsoleDriver::clearAy() {
  for (uint8_t reg = 0; reg < kAyRegisters; ++reg) write(reg, 0, kPortAY);
}

void MediaConsoleDriver::forgetHeldSamples() {
  std::fill(std::begin(heldLeft_), std::end(heldLeft_), int16_t{0});
  std::fill(std::begin(heldRight_), std::end(heldRight_), int16_t{0});
}

void MediaConsoleDriver::silencePsg() {
  for (uint8_t latch : {0x9F, 0xBF, 0xDF, 0xFF}) write(MD_Emu::kPsgData, latch, ChipSubWriter::kPortPsg);
}

void MediaConsoleDriver::keyOffFm() {
  for (uint8_t channel : {0, 1, 2, 4, 5, 6}) write(kKeyRegister, channel, ChipSubWriter::kPortFm0);
}

void MediaConsoleDriver::silence(int32_t type) {
  if (type == chip_ids::kSN76489 || type == kEveryChip) silencePsg();
  if (type != chip_ids::kSN76489) keyOffFm();
  if (type == kEveryChip) {
    // The sample chips' channels and the YM2612's DAC fall silent too, so that no level
    // of a stopped song stays in the sum, whether another song plays or none.
    forgetHeldSamples();
    if (console_) console_->setDirectOutput(0, 0, 0);
    write(kDacEnableRegister, 0, ChipSubWriter::kPortFm0);
  }
}

void MediaConsoleDriver::announce(int32_t type, int32_t subtype) {
  constexpr uint64_t psgType = MD_Emu::kParamPsgType;
  constexpr uint64_t useOPNA = MD_Emu::kParamUseOPNA;
  // 4: the AY is heard in place of the SN76489.
  constexpr float kAYHeard = 4.0f;
  if (leftOut(type)) return;
  switch (type) {
    case chip_ids::kSN76489:
      // Subtype 2 is the handheld's PSG with its stereo mask.
      setConsoleParameter(psgType, subtype == 2 ? 1.0f : 0.0f);
      break;
    case chip_ids::kYM2612:
      setConsoleParameter(useOPNA, 0.0f);
      break;
    case chip_ids::kYM2203:
    case chip_ids::kSecondYM2203:
    case chip_ids::kYM2608:
    case chip_ids::kYM2610:
    case chip_ids::kYM2610B:
      setConsoleParameter(useOPNA, 1.0f);
      if (ayHeard(type)) setConsoleParameter(psgType, kAYHeard);
      break;
    case chip_ids::kAY8910:
      setConsoleParameter(psgType, kAYHeard);
      break;
    default:
      if (chip_ids::isStream(type))
        dacStreams_ = std::max<int64_t>(dacStreams_, type - chip_ids::kFirstStream + 1);
      break;
  }
}

void MediaConsoleDriver::setChipPlay(int32_t type, const ChipPlay& play) {
  if (type < 0 || type >= kTypes) return;
  if (!play.heard) {
    leftOut_.set(size_t(type));
    return;
  }
  if (!play.ayHeard) ayLeftOut_.set(size_t(type));
  for (const VGM::MemberClock& member : VGM::memberClocksOf(type, play.clock, play.ssgHalved)) {
    // The AY keeps the clock of the chip it plays.
    if (member.member == member_clocks::kAY && !play.ayHeard) continue;
    setConsoleParameter(MD_Emu::kParamFmClock + uint64_t(member.member), static_cast<float>(member.hz));
  }
}

bool MediaConsoleDriver::leftOut(int32_t type) const { return type >= 0 && type < kTypes && leftOut_[size_t(type)]; }

bool MediaConsoleDriver::ayHeard(int32_t type) const {
  return !(type >= 0 && type < kTypes && ayLeftOut_[size_t(type)]);
}

void MediaConsoleDriver::writeRegister(int32_t type, uint8_t port, uint8_t reg, uint8_t value) {
  if (leftOut(type)) return;
  switch (type) {
    case chip_ids::kSN76489:
      write(reg, value, ChipSubWriter::kPortPsg);
      break;
    case chip_ids::kYM2612:
      write(reg, value, port & 1);
      break;
    case chip_ids::kYM2203:
      if (isDacRegister(reg)) break;
      if (reg < kFirstFmRegister) {
        if (ayHeard(type)) write(reg, value, kPortAY);
        break;
      }
      write(reg, isPanRegister(reg) ? value | kBothOutputs : value, ChipSubWriter::kPortFm0);
      break;
    case chip_ids::kYM2608:
    case chip_ids::kYM2610:
    case chip_ids::kYM2610B:
      if (isDacRegister(reg)) break;
      // Only port 0 holds the SSG; port 1 from 0x00 on is the ADPCM units', which the
      // console's YM2608 does not play.
      if ((port & 1) == 0 && reg < kFirstFmRegister) {
        if (ayHeard(type)) write(reg, value, kPortAY);
        break;
      }
      // The YM2610's ADPCM-B stands where the console's YM2608 has its rhythm.
      if (type != chip_ids::kYM2608 && (port & 1) == 0 && isYM2610AdpcmBRegister(reg)) break;
      write(reg, value, port & 1);
      break;
    case chip_ids::kSecondYM2203:  // played on FM channels 4-6
      if (isDacRegister(reg)) break;
      if (reg < kFirstFmRegister) {
        if (ayHeard(type)) write(reg, value, kPortAY);
        break;
      }
      if (reg == kKeyRegister) {
        write(reg, keyOnUpperChannels(value), ChipSubWriter::kPortFm0);
        break;
      }
      write(reg, isPanRegister(reg) ? value | kBothOutputs : value, ChipSubWriter::kPortFm1);
      break;
    case chip_ids::kAY8910:
      write(reg, value, kPortAY);
      break;
    default:
      break;
  }
}

uint8_t MediaConsoleDriver::mixDacStreams(std::span<const uint8_t> lastSamples) {
  int32_t sum = 0;
  for (uint8_t sample : lastSamples) sum += sample - kDacCentre;
  return static_cast<uint8_t>(kDacCentre + std::clamp(sum, -128, 127));
}

void MediaConsoleDriver::holdSample(int32_t streamType, uint8_t target, int16_t left, int16_t right) {
  // A sample of a stream the song never announced has no place in the sum.
  const int32_t stream = streamType - chip_ids::kFirstStream;
  if (stream < 0 || stream >= kDacStreams) return;
  heldLeft_[stream] = left;
  heldRight_[stream] = right;
  // The channels of a sample chip add up, each with the last sample it sent.
  int32_t sumLeft = 0, sumRight = 0;
  for (int i = 0; i < kDacStreams; ++i) {
    sumLeft += heldLeft_[i];
    sumRight += heldRight_[i];
  }
  auto held = [](int32_t sum) { return std::clamp<int32_t>(sum, INT16_MIN, INT16_MAX); };
  if (console_) console_->setDirectOutput(target, held(sumLeft), held(sumRight));
}

void MediaConsoleDriver::dacSample(int32_t streamType, uint8_t target, int16_t left,
                                   int16_t right) {
  // The console's PSG takes no samples: such a stream is named as not played.
  if (stream_targets::feedsSN76489(target) || stream_targets::feedsSecondChip(target)) return;
  if (!stream_targets::feedsYM2612Dac(target)) {
    holdSample(streamType, target, left, right);
    return;
  }
  if (leftOut(chip_ids::kYM2612)) return;
  uint8_t value = static_cast<uint8_t>(left);
  if (dacStreams_ > 1) {
    // A sample of a stream the song never announced has no place in the mix.
    const int32_t stream = streamType - chip_ids::kFirstStream;
    if (stream >= 0 && stream < kDacStreams) dacMix_[stream] = value;
    value = mixDacStreams(std::span<const uint8_t>(dacMix_, static_cast<size_t>(dacStreams_)));
  }
  write(kDacRegister, value, ChipSubWriter::kPortFm0);
}
