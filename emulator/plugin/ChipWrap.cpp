#include "plugin/ChipWrap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "chips/MD_Emu.h"
#include "instrument/MD_ctrl.h"
#include "plugin/InstanceLock.h"
#include "synth/LayerManager.h"
#include "synth/SynthController.h"

namespace acme {
namespace {
constexpr const char* kConsoleName = "MD";
constexpr double kCentsToOctaves = 0.0008333333333333334;
}  // namespace

std::unique_ptr<InstrumentController> ChipWrap::makeConsoleController(ChipEmu* const* chips, size_t count,
                                                                      ChipControllerListener* listener) {
  if (!chips || count < MD_ctrl::kConsoles) return nullptr;
  return std::make_unique<MD_ctrl>(chips, count, listener);
}

bool ChipWrap::knowsName(const char* name) { return name && std::strcmp(name, kConsoleName) == 0; }

std::unique_ptr<ChipEmu> ChipWrap::makeConsole() { return std::make_unique<MD_Emu>(); }

ChipWrap::ChipWrap(OvkaHost* host, const char* name, InstrumentControllerFactory factory,
                   ConsoleFactory consoleFactory)
    : InstrumentPlugin(host),
      name_(name ? name : ""),
      mutex_(zelvane::zvnstring("ChipWrapMutex"), false),
      table_(kOvkaHostParameterCount),
      state_(std::make_unique<OvkaParameterState>()),
      canvas_(std::make_unique<PixelCanvas>()) {
  overrides_ = kResume | kSuspend | kSetAudioConfig | kParameterTable | kCheckOutputConfig | kSetName | kExportFile |
               kOpenFile | kHandleMessage | kMidiMessage;
  keyMap_.version = kOvkaInterfaceVersion;
  std::memset(state_.get(), 0, sizeof(OvkaParameterState));
  // A block can find the instance busy before it was ever activated.
  busyEvents_.reserve(kOvkaMaxEvents);
  if (name_ == kConsoleName) {
    createConsoles(consoleFactory);
    if (factory) controller_ = factory(chips_.data(), chips_.size(), this);
  }
  if (controller_) masterSettings_ = controller_->synth();
  for (ChipEmu* chip : chips_) {
    if (chip) {
      description_ = chip->getDescription();
      break;
    }
  }
  zelvane::EnginePluginSDK::PluginAnswers& answers = fields_.answers;
  answers.opcode7 = 4;
  answers.inputChannels = 0;
  answers.outputChannels = 1;
  answers.opcode5 = 1;
  answers.opcode6 = 1;
  if (description_) {
    for (int c = 0; c < kMaxChannels; ++c) gains_[c] = description_->outputGains[c];
    answers.inputChannels = static_cast<int32_t>(description_->inputCount);
    answers.outputChannels = static_cast<int32_t>(description_->outputCount);
  }
  // Every instance draws its own random numbers, seeded by the time it was built.
  if (QNT::SynthBase* synth = controller_ ? controller_->synth() : nullptr) {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    synth->random.reseed(static_cast<uint32_t>(now.count()));
  }
}

void ChipWrap::createConsoles(ConsoleFactory factory) {
  for (int i = 0; i < kConsoleCount; ++i) {
    std::unique_ptr<ChipEmu> console = factory();
    // The seven consoles share the first console's profile bank.
    auto* first = ownedChips_.empty() ? nullptr : dynamic_cast<MD_Emu*>(ownedChips_.front().get());
    auto* later = dynamic_cast<MD_Emu*>(console.get());
    if (first && later) later->setProfileBank(&first->ownProfiles());
    chips_.push_back(console.get());
    ownedChips_.push_back(std::move(console));
  }
}

ChipWrap::~ChipWrap() {
  provider_.reset();
  repackager_.reset();
  // The readers that wait or were given back play to the controller and the canvas.
  media_.clear();
  controller_.reset();
  forgetImage();
  // The later consoles read the first console's profile bank: destroy them first.
  while (!ownedChips_.empty()) ownedChips_.pop_back();
}

int ChipWrap::outputChannels() const {
  const int32_t count = fields_.answers.outputChannels;  // packed: read by value
  return std::clamp(count, 0, kMaxChannels);
}

bool ChipWrap::supportsRate(double sampleRate) { return sampleRate >= kMinHostRate && sampleRate <= kMaxHostRate; }

uint32_t ChipWrap::activate(const char* dataPath, uint64_t /*value*/, uint32_t version) {
  // Activation rebuilds what routes bind to: a matrix that waits is bound before.
  std::lock_guard<std::mutex> routing(routingMutex_);
  if (matrices_.waiting()) {
    InstanceLock lock(mutex_);
    installWaitingMatrix();
  }
  blocksComing_.store(false);
  version_ = version;
  const double rate = fields_.audio.sampleRate;
  const int32_t wholeRate = fields_.audio.sampleRateInt;
  if (!supportsRate(rate) || !supportsRate(wholeRate)) {
    // Nothing is built for a rate the chain cannot serve; blocks stay silent.
    hostRateSupported_ = false;
    return 0;
  }
  // Every buffer is sized from the chip rate's groups, never from the host's block: a
  // block is rendered in runs, each run in slices of at most kNativeSlice native frames.
  for (ChipEmu* chip : chips_) {
    if (chip) chip->init(kNativeSlice * kLargestFactor, dataPath, version);
  }
  for (int c = 0; c < outputChannels(); ++c) {
    lowPass_[c].cutoff = kDefaultLowPass;
    inverseLowPass_[c].cutoff = kDefaultLowPass;
    highPass_[c].cutoff = kDefaultHighPass;
    lowPass_[c].recompute();
    inverseLowPass_[c].recompute();
    highPass_[c].recompute();
  }
  highPassChanged_ = true;
  outputEvents_.reserve(kOvkaMaxEvents);
  inputEvents_.reserve(kEventCapacity);
  sortScratch_.reserve(kEventCapacity);
  heldMidi_.reserve(kEventCapacity);
  segments_.reserve(kSegmentCapacity);
  native_.prepare(kNativeSlice);
  release_.prepare();
  probe_.prepare();
  provider_ = std::make_unique<SpeexProvider>();
  // The fastest native rate (the highest chip rate over the smallest factor) to the
  // slowest host rate bounds everything the converter will be asked later.
  provider_->reserve(static_cast<uint64_t>(outputChannels()), static_cast<uint64_t>(std::ceil(kMaxChipRate / 7.0)),
                     static_cast<uint64_t>(kMinHostRate));
  sizeForEverySetting();
  if (description_) clockPreset_ = description_->defaultClock;
  updateRates(true);
  uint32_t result = 0;
  if (controller_) result = static_cast<uint32_t>(controller_->activate(dataPath, static_cast<int32_t>(version)));
  takeSynthRoles();
  buildParameterTable();
  return result & 0xFF;
}

size_t ChipWrap::endWindowBound(int64_t latency) const {
  const Decimator& decimator = native_.decimator();
  const double delay = decimator.delay() / static_cast<double>(decimator.factor()) +
                       static_cast<double>(ProfileTapFilter::kTaps * decimator.tapSpacing());
  return static_cast<size_t>(std::ceil(static_cast<double>(std::max<int64_t>(latency, 0)) + 1.0 + delay));
}

void ChipWrap::configureProvider(uint64_t channels, double chipRate, uint64_t factor, uint64_t hostRate,
                                 int32_t quality) {
  const auto wholeChipRate = static_cast<uint64_t>(std::floor(chipRate + 0.5));
  const double nativeRate = chipRate / static_cast<double>(factor);
  provider_->configure(channels, wholeChipRate, factor * hostRate,
                       static_cast<uint64_t>(std::max(std::floor(nativeRate + 0.5), 1.0)), hostRate, quality, true);
}

void ChipWrap::sizeForEverySetting() {
  // The converter reaches furthest at its highest quality, from the fastest native rate
  // of each group length to the slowest host rate.
  const auto channels = static_cast<uint64_t>(std::max(outputChannels(), 1));
  int64_t latency = 0;
  size_t keptChipFrames = 0;
  for (const int groupFrames : {21, 9}) {
    native_.select(groupFrames);
    const auto factor = static_cast<uint64_t>(native_.decimator().factor());
    configureProvider(channels, kMaxChipRate, factor, static_cast<uint64_t>(kMinHostRate), SpeexProvider::kMaxQuality);
    latency = std::max(latency, provider_->inputLatency());
    keptChipFrames = std::max(keptChipFrames, endWindowBound(provider_->inputLatency()) * factor);
  }
  const size_t capacity = zelvane::Repackager<float>::capacityFor(kConversionFrames, static_cast<size_t>(latency));
  repackager_ = std::make_unique<zelvane::Repackager<float>>(static_cast<size_t>(outputChannels()), capacity,
                                                             provider_.get(), this);
  repackager_->setSkipping(skipAtRest_);
  chipHistory_.prepare(kNativeSlice * kLargestFactor, keptChipFrames);
  // One end at most per SongEndRecords::kMergeFrames of a render, and one more.
  songEnds_.assign(capacity / SongEndRecords::kMergeFrames + 2, zelvane::SongEnd{});
  endRecords_.prepare(capacity);
}

void ChipWrap::updateRates(bool forced) {
  if (!description_ || description_->clocks.empty()) return;
  const double base = description_->clocks[static_cast<size_t>(clockPreset_)];
  const double divider = static_cast<double>(static_cast<uint64_t>(std::max<int64_t>(description_->clockDivider, 1)));
  // A pitch offset is limited to the chip rates the chain is built for (and to no less
  // than 1 Hz, which the converter cannot take).
  const double clock = std::clamp(base * std::exp2(pitchCents_ * kCentsToOctaves), divider, kMaxChipRate * divider);
  const double hostRate = fields_.audio.sampleRate;
  const int32_t wholeHostRate = fields_.audio.sampleRateInt;
  // Two presets can clamp to one clock at a high pitch offset; the chips still take the
  // preset chosen (its group length and timing).
  if (!forced && clock == clock_ && hostRate == hostRate_ && clockPreset_ == ratesPreset_) return;
  hostRate_ = hostRate;
  hostRateSupported_ = supportsRate(hostRate) && supportsRate(wholeHostRate);
  // Blocks stay silent until a rate the chain can serve comes back.
  if (!hostRateSupported_) {
    highPassCleared_ = true;
    return;
  }
  clock_ = clock;
  ratesPreset_ = clockPreset_;
  for (ChipEmu* chip : chips_) {
    if (chip) chip->selectClock(static_cast<uint64_t>(clockPreset_));
  }
  chipRate_ = clock / divider;
  OvkaEvent rateEvent{};
  rateEvent.kind = OVKA_EVENT_PARAMETER;
  rateEvent.index = 262;
  rateEvent.value = static_cast<float>(chipRate_);
  if (outputEvents_.size() < kOvkaMaxEvents) outputEvents_.push_back(rateEvent);
  if (controller_) controller_->setRate(static_cast<uint64_t>(clockPreset_), chipRate_, clock_);
  ratio_ = chipRate_ / hostRate_;
  // The FM chip makes one sample per group of chip frames: the chain runs at that rate.
  const bool nineFrameGroups = clockPreset_ == static_cast<int64_t>(MD_Emu::kClockNineSlots);
  native_.select(nineFrameGroups ? 9 : 21);
  const Decimator& decimator = native_.decimator();
  const auto factor = static_cast<uint64_t>(decimator.factor());
  nativeRate_ = chipRate_ / static_cast<double>(factor);
  release_.setRates(nativeRate_, hostRate_, resamplerQuality_);
  restSpan_ = decimator.span() + (ProfileTapFilter::kTaps * static_cast<uint64_t>(decimator.tapSpacing()) + 1) * factor;
  if (provider_) {
    configureProvider(static_cast<uint64_t>(outputChannels()), chipRate_, factor, static_cast<uint64_t>(wholeHostRate),
                      resamplerQuality_);
    provider_->reset();
    ++providerConfigurations_;
    // What an end noted from now on reads of the frames before a slice.
    chipHistory_.reachBack(endWindowBound(provider_->inputLatency()) * factor);
  }
  for (int c = 0; c < outputChannels(); ++c) {
    // The low-pass and its inverse run side by side at the native rate, where the
    // inverse undoes the low-pass exactly; the high-pass runs at the host rate.
    lowPass_[c].sampleRate = nativeRate_;
    inverseLowPass_[c].sampleRate = nativeRate_;
    highPass_[c].sampleRate = hostRate_;
    lowPass_[c].recompute();
    inverseLowPass_[c].recompute();
    highPass_[c].recompute();
  }
  highPassChanged_ = true;
  clearChain();
}

void ChipWrap::clearChain() {
  native_.clear();
  endRecords_.clear();
  lastNotedEnd_ = INT64_MIN / 2;
  nativeFrames_ = 0;
  chipHistory_.clear();
  quietChipFrames_ = 0;
  atRest_ = false;
  renderQuiet_ = false;
  songEndCount_ = 0;
  if (provider_) provider_->reset();
  if (repackager_) repackager_->reset(provider_.get());
  highPassCleared_ = true;
}

void ChipWrap::setSilenceSkipping(bool on) {
  skipAtRest_ = on;
  if (repackager_) repackager_->setSkipping(on);
}

void ChipWrap::setAudioConfig(const OvkaAudioConfig* config) {
  // The buffers and filter states below are the ones the block uses.
  InstanceLock lock(mutex_);
  EffectPlugin::setAudioConfig(config);
  updateRates(false);
}

void ChipWrap::resume() {
  if (controller_) controller_->resume();
}

// The block takes it: the voices and the chain are the audio thread's, and a host may
// suspend from any thread.
void ChipWrap::suspend() {
  silenceDue_.store(true);
  blocksComing_.store(false);
}

void ChipWrap::silence() {
  if (controller_) controller_->resetVoices();
  // Released voices would still ring out their release: their envelopes end here. The
  // console that plays music files is no voice's.
  for (size_t c = 0; c < chips_.size() && c < MD_ctrl::kVoiceConsoles; ++c) {
    if (auto* console = dynamic_cast<MD_Emu*>(chips_[c])) {
      if (OPNX_Emu* fm = console->opn2()) fm->silence();
      if (OPNX_Emu* fm = console->opna()) fm->silence();
    }
  }
  clearChain();
}

void ChipWrap::checkOutputConfig(const OvkaIOConfig* config, int32_t* result) {
  int32_t count = 0;
  std::memcpy(&count, reinterpret_cast<const uint8_t*>(config) + offsetof(OvkaIOConfig, outputChannels), sizeof(count));
  *result = count == fields_.answers.outputChannels ? 1 : 0;
}

void ChipWrap::setName(const char* name) {
  if (controller_ && name) controller_->name = name;
}

bool ChipWrap::exportFile(int32_t slot, const char* path) {
  if (!controller_) return false;
  {
    // A patch opened since the last block is the instrument's already.
    InstanceLock lock(mutex_);
    controller_->installImports();
  }
  return controller_->exportFile(static_cast<uint64_t>(slot), path);
}

void ChipWrap::takeSynthRoles() {
  synth_ = controller_ ? controller_->synth() : nullptr;
  synthController_ = dynamic_cast<QNT::SynthController*>(synth_);
  layers_ = synth_ ? synth_->layerManager() : nullptr;
}

void ChipWrap::setRenderLowPass(uint64_t channel, double cutoff) {
  if (channel >= kMaxChannels) return;
  lowPass_[channel].cutoff = cutoff < 0.0 ? fields_.audio.sampleRate * 0.5 : cutoff;
  lowPass_[channel].recompute();
}

void ChipWrap::setOutputHighPass(uint64_t channel, double cutoff) {
  if (channel >= kMaxChannels) return;
  highPass_[channel].cutoff = cutoff < 0.0 ? kDefaultHighPass : cutoff;
  highPass_[channel].recompute();
  highPassChanged_ = true;
}

void ChipWrap::setAllHighPass(double cutoff) {
  for (uint64_t c = 0; c < static_cast<uint64_t>(outputChannels()); ++c) setOutputHighPass(c, cutoff);
}

}  // namespace acme
