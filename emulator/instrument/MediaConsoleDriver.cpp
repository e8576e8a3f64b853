#include "instrument/MediaConsoleDriver.h"

#include <algorithm>
#include <cstdint>

#include "chips/MD_Emu.h"
#include "media/ChipClocks.h"
#include "media/SoundingParts.h"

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

bool isPrescalerRegister(uint8_t reg) { return reg >= 0x2D && reg <= 0x2F; }
// The mode register and the frequencies of channel 3's special mode.
constexpr uint8_t kModeRegister = 0x27;
bool isSpecialModeRegister(uint8_t reg) { return reg == kModeRegister || (reg >= 0xA8 && reg <= 0xAE); }
// The YM2203 reads the channel of a key write from bits 0-1 alone; 3 names none.
constexpr uint8_t kYM2203ChannelBits = 0x03;
constexpr uint8_t kYM2203NoChannel = 0x03;
// Channels 1-3 of a second YM2203 are the console's channels 4-6, keyed by codes 4-6.
constexpr uint8_t kUpperChannels = 0x04;
// The YM2610 has no channels 1 and 4 (key codes 0 and 4).
bool keysYM2610Channel(uint8_t value) { return (value & 0x03) != 0; }

// Where a chip with a prescaler keeps its state; -1 for any other chip.
int prescaledIndex(int32_t type) {
  switch (type) {
    case chip_ids::kYM2203: return 0;
    case chip_ids::kSecondYM2203: return 1;
    case chip_ids::kYM2608: return 2;
    default: return -1;
  }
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
  fmLeftOut_.reset();
  for (std::bitset<256>& targets : streamTargets_) targets.reset();
  for (Prescaled& chip : prescaled_) chip = Prescaled{ChipPlay{}, VGM::prescaler::kUsual};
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
      if (fmHeard(type)) setConsoleParameter(useOPNA, 0.0f);
      break;
    case chip_ids::kYM2203:
    case chip_ids::kSecondYM2203:
    case chip_ids::kYM2608:
    case chip_ids::kYM2610:
    case chip_ids::kYM2610B:
      if (fmHeard(type)) setConsoleParameter(useOPNA, 1.0f);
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
  if (chip_ids::isStream(type)) streamTargets_[type - chip_ids::kFirstStream] = play.heardTargets;
  if (!play.heard) {
    leftOut_.set(size_t(type));
    return;
  }
  if (!play.ayHeard) ayLeftOut_.set(size_t(type));
  if (!play.fmHeard) fmLeftOut_.set(size_t(type));
  if (const int index = prescaledIndex(type); index >= 0) prescaled_[index] = {play, VGM::prescaler::kUsual};
  applyClocks(type, play, VGM::prescaler::kUsual);
}

void MediaConsoleDriver::applyClocks(int32_t type, const ChipPlay& play, uint8_t select) {
  using namespace VGM::prescaler;
  // A chip given no clock runs at the console's own, which a prescaler speeds up.
  const auto scaled = [type, select](uint64_t clock, const double (&factors)[kSelects]) {
    if (select == kUsual) return double(clock);
    return (clock ? double(clock) : VGM::consoleOwnClock(type)) * factors[select];
  };
  const VGM::ChipClocks fm = VGM::memberClocksAt(type, scaled(play.fmClock, kFmFactor), play.ssgHalved);
  const VGM::ChipClocks others = VGM::memberClocksAt(type, scaled(play.clock, kSsgFactor), play.ssgHalved);
  for (const VGM::MemberClock& member : fm)
    if (play.fmHeard && (member.member == member_clocks::kFm || member.member == member_clocks::kOpna))
      setConsoleParameter(MD_Emu::kParamFmClock + uint64_t(member.member), static_cast<float>(member.hz));
  for (const VGM::MemberClock& member : others) {
    // The AY keeps the clock of the chip it plays.
    const bool heard = member.member == member_clocks::kAY ? play.ayHeard : member.member == member_clocks::kPsg;
    if (heard) setConsoleParameter(MD_Emu::kParamFmClock + uint64_t(member.member), static_cast<float>(member.hz));
  }
}

void MediaConsoleDriver::selectPrescaler(int32_t type, uint8_t reg) {
  const int index = prescaledIndex(type);
  if (index < 0) return;
  Prescaled& chip = prescaled_[index];
  const uint8_t select = VGM::prescaler::selectAfter(chip.select, reg);
  if (select == chip.select) return;
  chip.select = select;
  applyClocks(type, chip.play, select);
}

bool MediaConsoleDriver::leftOut(int32_t type) const { return type >= 0 && type < kTypes && leftOut_[size_t(type)]; }

bool MediaConsoleDriver::ayHeard(int32_t type) const {
  return !(type >= 0 && type < kTypes && ayLeftOut_[size_t(type)]);
}

bool MediaConsoleDriver::fmHeard(int32_t type) const {
  return !(type >= 0 && type < kTypes && fmLeftOut_[size_t(type)]);
}

void MediaConsoleDriver::writeRegister(int32_t type, uint8_t port, uint8_t reg, uint8_t value) {
  if (leftOut(type)) return;
  switch (type) {
    case chip_ids::kSN76489:
      write(reg, value, ChipSubWriter::kPortPsg);
      break;
    case chip_ids::kYM2612:
      if (fmHeard(type)) write(reg, value, port & 1);
      break;
    case chip_ids::kYM2203:
    case chip_ids::kSecondYM2203:
      writeYM2203(type, reg, value);
      break;
    case chip_ids::kYM2608:
    case chip_ids::kYM2610:
    case chip_ids::kYM2610B:
      writeOpnaFamily(type, port, reg, value);
      break;
    case chip_ids::kAY8910:
      write(reg, value, kPortAY);
      break;
    default:
      break;
  }
}

void MediaConsoleDriver::writeYM2203(int32_t type, uint8_t reg, uint8_t value) {
  const bool second = type == chip_ids::kSecondYM2203;
  if (isDacRegister(reg)) return;
  if (reg < kFirstFmRegister) {
    if (ayHeard(type)) write(reg, value, kPortAY);
    return;
  }
  if (isPrescalerRegister(reg)) {
    selectPrescaler(type, reg);
    return;
  }
  if (!fmHeard(type)) return;
  if (reg == kKeyRegister) {
    const uint8_t channel = value & kYM2203ChannelBits;
    if (channel == kYM2203NoChannel) return;
    write(reg, uint8_t((value & 0xF0) | (second ? channel + kUpperChannels : channel)), ChipSubWriter::kPortFm0);
    return;
  }
  if (second && isSpecialModeRegister(reg)) return;
  const uint8_t written = isPanRegister(reg) ? value | kBothOutputs : value;
  write(reg, written, second ? ChipSubWriter::kPortFm1 : ChipSubWriter::kPortFm0);
}

void MediaConsoleDriver::writeOpnaFamily(int32_t type, uint8_t port, uint8_t reg, uint8_t value) {
  const bool port0 = (port & 1) == 0;
  if (isDacRegister(reg)) return;
  // Only port 0 holds the SSG; port 1 from 0x00 on is the ADPCM units', which the
  // console's YM2608 does not play.
  if (port0 && reg < kFirstFmRegister) {
    if (ayHeard(type)) write(reg, value, kPortAY);
    return;
  }
  if (port0 && isPrescalerRegister(reg)) {
    selectPrescaler(type, reg);
    return;
  }
  if (!fmHeard(type)) return;
  if (type != chip_ids::kYM2608 && port0) {
    // The YM2610's ADPCM-B stands where the console's YM2608 has its rhythm.
    if (isYM2610AdpcmBRegister(reg)) return;
    if (type == chip_ids::kYM2610 && reg == kKeyRegister && !keysYM2610Channel(value)) return;
  }
  write(reg, value, port & 1);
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
  // Only what the song's report hears of a stream plays: never the SN76489's or a
  // second chip's samples, nor those of a chip left out.
  const int32_t stream = streamType - chip_ids::kFirstStream;
  if (stream < 0 || stream >= kDacStreams || !streamTargets_[stream][target]) return;
  if (!stream_targets::feedsYM2612Dac(target)) {
    holdSample(streamType, target, left, right);
    return;
  }
  uint8_t value = static_cast<uint8_t>(left);
  if (dacStreams_ > 1) {
    dacMix_[stream] = value;
    value = mixDacStreams(std::span<const uint8_t>(dacMix_, static_cast<size_t>(dacStreams_)));
  }
  write(kDacRegister, value, ChipSubWriter::kPortFm0);
}
