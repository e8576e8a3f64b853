// The console: construction, set-up of the member chips, write routing, parameters,
// mutes and solos, and the profile selections.
#include "chips/MD_Emu.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "ZVK/IntegerPart.h"
#include "chips/ChipProfileBank.h"
#include "media/MemberClocks.h"

namespace {

// The SN76489 of the console is the "SegaPSG" model; its tone counters advance once per
// 5 internal samples (3579545 Hz / 16 at clock index 0), the AY's once per 2.
constexpr int32_t kSegaPsgModel = 1;
constexpr uint64_t kPsgTickSamples = 5;
constexpr uint64_t kAYTickSamples = 2;
constexpr float kAYEnvelope32Steps = 1.0f;
constexpr uint64_t kAYEnvelopeTypeParameter = 3;

const char* const kParameterNames[16] = {
    "OPN2 MUTE0",   "OPN2 MUTE1",  "OPN2 MUTE2",  "OPN2 MUTE3", "OPN2 MUTE4", "OPN2 MUTE5",
    "OPN2 VARIANT", "OPN2 FUTURE", "PSG MUTE0",   "PSG MUTE1",  "PSG MUTE2",  "PSG MUTE3",
    "PSG FUTURE0",  "PSG FUTURE1", "PSG FUTURE2", "PSG TYPE"};

bool isOn(float value) { return value >= 0.5f; }

bool playsSN76489(int32_t psgType) { return psgType >= 0 && psgType <= 2; }
bool playsAY(int32_t psgType) { return psgType == 3 || psgType == 4; }

}  // namespace

MD_Emu::MD_Emu(const zelvane::Allocator* bufferAllocator) : bufferAllocator_(bufferAllocator) {
  description_.kind = 1;
  description_.inputCount = 0;
  description_.outputCount = 2;
  description_.clockDivider = 1;
  description_.defaultClock = 0;
  description_.clocks.assign(std::begin(member_clocks::kPresetRates), std::end(member_clocks::kPresetRates));
  const float gains[4] = {1.0f / 4097, 1.0f / 4097, 1.0f / 256, 1.0f / 256};
  std::copy(gains, gains + 4, description_.outputGains);
  for (const char* name : kParameterNames)
    description_.parameters.emplace_back(name, zelvane::ParameterInfo::Boolean, 0, 0, 0.0f, 1.0f,
                                         0.0f);
}

MD_Emu::~MD_Emu() {
  releaseScratch();
  ownProfiles_.clear();
  ownProfiles_.shrink_to_fit();
  opna_.reset();
  ay_.reset();
  dcsg_.reset();
  opn2_.reset();
}

void MD_Emu::releaseScratch() {
  zelvane::free_2d(psgScratch_, bufferAllocator_);
  psgScratch_ = nullptr;
}

int MD_Emu::init(uint64_t maxSamplesPerBlock, const char* dataPath, uint32_t version) {
  ready_ = false;
  restSeen_ = false;
  // A console that was not pointed at another's bank keeps its own: cut back to the
  // default profile here and reloaded from the file once the chips exist.
  const bool ownBank = profileBank_ == nullptr || profileBank_ == &ownProfiles_;
  if (ownBank) {
    prepareDefaultBank(ownProfiles_);
    profileBank_ = &ownProfiles_;
  }
  dacProfile_ = 0;
  dacMode_ = kDacCurve;
  paramProfile_ = profileBank_->empty() ? -1 : 0;

  // Longer requests are rendered in slices of the buffers, so a console's memory does
  // not grow with the block size.
  const uint64_t bufferSamples = std::clamp<uint64_t>(maxSamplesPerBlock, 1, kRenderSlice);
  if (!buildMembers(bufferSamples, dataPath, version)) return 0;
  if (ownBank) loadProfiles(dataPath);
  // The new chips start unmuted and at the console's clock: give them the console's
  // mutes, solos and member clocks.
  applyMutes();
  applyMemberClocks();
  ready_ = true;
  return 1;
}

bool MD_Emu::buildMembers(uint64_t maxSamples, const char* dataPath, uint32_t version) {
  releaseScratch();
  maxSamples_ = maxSamples;
  try {
    opn2_ = std::make_unique<OPN2_Emu>();
    if (!opn2_->init(maxSamples, dataPath, version)) return false;
    dcsg_ = std::make_unique<DCSG_Emu>(kSegaPsgModel, kPsgTickSamples);
    if (!dcsg_->init(maxSamples)) return false;
    psgScratch_ = zelvane::alloc_2d<int32_t>(2, maxSamples, bufferAllocator_);  // zero-filled
    if (!psgScratch_) return false;
    ay_ = std::make_unique<AYEmu>(kAYTickSamples, true, 0);
    if (!ay_->init(maxSamples, dataPath, version)) return false;
    ay_->setParameter(kAYEnvelopeTypeParameter, kAYEnvelope32Steps);
    opna_ = std::make_unique<OPNX_Emu>(kModelYM2608);
    if (!opna_->init(maxSamples, dataPath, version)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool MD_Emu::loadProfiles(const char* path) {
  if (!loadChipProfileBank(path, ownProfiles_)) return false;
  clampProfileSelections(ownProfiles_, dacProfile_, paramProfile_);
  if (dcsg_)
    dcsg_->loadVolumeTable(ownProfiles_[static_cast<size_t>(dacProfile_)].psgLevels.data());
  return true;
}

void MD_Emu::reset() {
  restSeen_ = false;
  if (opn2_) opn2_->reset();
  if (dcsg_) dcsg_->reset();
  if (opna_) opna_->reset();
  directOutputOn_ = 0;
  useOPNA_ = 0;
  ggStereoMask_ = 0xFF;
  std::fill(std::begin(memberClocks_), std::end(memberClocks_), 0.0);
  applyMemberClocks();
}

void MD_Emu::selectClock(uint64_t clockIndex) {
  restSeen_ = false;
  clockIndex_ = clockIndex;
  applyMemberClocks();
}

TickLength MD_Emu::tickFor(double clock, double divider, uint64_t own, double shortest) const {
  const double rate = description_.clocks[clockIndex_ < description_.clocks.size() ? clockIndex_ : 0];
  if (!(clock > 0.0)) return TickLength::ofSamples(own);
  const double samples = divider * rate / clock;
  // Header clocks are whole hertz: one within a millionth of the console's own division
  // is that division.
  if (std::fabs(samples / double(own) - 1.0) < 1e-6) return TickLength::ofSamples(own);
  return TickLength::ofRatio(std::max(samples, shortest));
}

void MD_Emu::applyMemberClocks() {
  if (!opn2_ || !opna_ || !dcsg_ || !ay_) return;
  using namespace member_clocks;
  // A tick shorter than the render holds is held there; such a clock is not given to a
  // console that plays a file (see MemberClocks.h).
  auto tick = [this](Member member, uint64_t own) {
    return tickFor(memberClocks_[member], kDividers[member], own, shortestTick(member, clockIndex_));
  };
  const uint64_t group = groupOf(clockIndex_);
  for (OPNX_Emu* fm : {static_cast<OPNX_Emu*>(opn2_.get()), opna_.get()}) {
    const TickLength spacing = tick(fm == opna_.get() ? kOpna : kFm, group);
    if (spacing == TickLength::ofSamples(group)) {
      if (fm->ownSpacing()) fm->clearConsoleSpacing();
    } else if (!fm->ownSpacing() || !(fm->consoleSpacing() == spacing)) {
      fm->setConsoleSpacing(spacing);
    }
  }
  dcsg_->setTickLength(tick(kPsg, kPsgTickSamples));
  ay_->setTickLength(tick(kAY, kAYTickSamples));
}

void MD_Emu::writeRegister(uint32_t reg, uint32_t value, uint64_t type) {
  restSeen_ = false;
  const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
  switch (type) {
    case kWriteFmPort0:
    case kWriteFmPort1:
      // Both FM chips follow every FM write, so either can take over at any time.
      if (opn2_) opn2_->writeRegister(reg & 0xFFFF, byte, type);
      if (opna_) opna_->writeRegister(reg & 0xFFFF, byte, type);
      return;
    case kWritePsg:
      if (reg == kPsgData) {
        if (dcsg_) dcsg_->write(0, byte);
      } else if (reg == kPsgStereoMask) {
        ggStereoMask_ = byte;
      }
      return;
    case kWriteAY:
      if (ay_) ay_->writeRegister(reg & 0xFFFF, byte, 0);
      return;
    default:
      return;
  }
}

void MD_Emu::setParameter(uint64_t index, float value) {
  restSeen_ = false;
  if (index < kFmChannels) {
    channelMutes_[index] = isOn(value);
    applyMutes();
    return;
  }
  if (index >= kParamPsgMute && index < kParamPsgMute + kPsgChannels) {
    channelMutes_[kFmChannels + index - kParamPsgMute] = isOn(value);
    applyMutes();
    return;
  }
  if (index >= kParamSolo && index < kParamSolo + kChannels) {
    channelSolos_[index - kParamSolo] = isOn(value);
    applyMutes();
    return;
  }
  switch (index) {
    case kParamFilterProfile:
      selectParamProfile(zelvane::integerPart<int32_t>(value));
      return;
    case kParamDacProfile:
      if (value >= 0.0f) {
        dacMode_ = kDacCurve;
        selectDacProfile(zelvane::integerPart<int32_t>(value));
      } else if (value == -1.0f) {
        dacMode_ = kDacLinear;
      } else {  // any other negative value, or NaN
        dacMode_ = kDacFullRes;
      }
      return;
    case kParamPsgType:
      psgType_ = zelvane::integerPart<int32_t>(value);
      return;
    case kParamUseOPNA:
      useOPNA_ = static_cast<uint64_t>(zelvane::integerPart<int64_t>(value));
      return;
    case kParamFmClock:
    case kParamOpnaClock:
    case kParamPsgClock:
    case kParamAYClock:
      memberClocks_[index - kParamFmClock] = value > 0.0f && std::isfinite(value) ? double(value) : 0.0;
      applyMemberClocks();
      return;
    default:
      return;
  }
}

void MD_Emu::setDirectOutput(uint64_t, int32_t left, int32_t right) {
  restSeen_ = false;
  directLeft_ = static_cast<int16_t>(left);
  directRight_ = static_cast<int16_t>(right);
  directOutputOn_ = 1;
}

void MD_Emu::applyMutes() {
  const bool anySolo =
      std::any_of(channelSolos_, channelSolos_ + kChannels, [](uint8_t solo) { return solo != 0; });
  for (int i = 0; i < kChannels; ++i) {
    float muted = 0.0f;
    if (!channelSolos_[i] && (anySolo || channelMutes_[i])) muted = 1.0f;
    if (i < kFmChannels) {
      if (opn2_) opn2_->setParameter(static_cast<uint64_t>(i), muted);
      if (opna_) opna_->setParameter(static_cast<uint64_t>(i), muted);
      continue;
    }
    const int p = i - kFmChannels;
    if (playsSN76489(psgType_)) {
      if (dcsg_) dcsg_->setMute(static_cast<uint64_t>(p), muted);
    } else if (playsAY(psgType_) && ay_) {
      // The AY's noise is shared by its three channels: muting it leaves their tones.
      if (p < 3)
        ay_->setParameter(static_cast<uint64_t>(p), muted);
      else
        ay_->setNoiseMute(muted != 0.0f);
    }
  }
}

bool MD_Emu::hasProfile(int32_t index) const {
  return profileBank_ && index >= 0 && static_cast<uint64_t>(index) < profileBank_->size();
}

void MD_Emu::selectDacProfile(int32_t index) {
  restSeen_ = false;
  dacProfile_ = hasProfile(index) ? index : 0;
  // A shared bank that is still empty has no levels to give: the PSG keeps its table.
  if (dcsg_ && hasProfile(dacProfile_))
    dcsg_->loadVolumeTable((*profileBank_)[static_cast<size_t>(dacProfile_)].psgLevels.data());
}

void MD_Emu::selectParamProfile(int32_t index) {
  restSeen_ = false;
  paramProfile_ = hasProfile(index) ? index : -1;
}

const float* MD_Emu::getProfileParams() {
  if (!hasProfile(paramProfile_)) return passThroughFilter().data();
  return (*profileBank_)[static_cast<size_t>(paramProfile_)].outputFilter.data();
}

const int16_t* MD_Emu::dacCurve() const {
  if (dacMode_ != kDacCurve) return linearDacCurve().data();
  if (hasProfile(dacProfile_))
    return (*profileBank_)[static_cast<size_t>(dacProfile_)].dacCurve.data();
  // A shared bank that is still empty: sound as a console with the default profile.
  return storedDefaultDacCurve().data();
}

const int16_t* MD_Emu::builtInCurve() { return linearDacCurve().data(); }

void MD_Emu::fillDefaultCurve(int16_t* curve) {
  std::copy(storedDefaultDacCurve().begin(), storedDefaultDacCurve().end(), curve);
}
