/*
 * Builds one runtime per voice for a step or curve block and serves them the step length and
 * slot-wide operations. stepSeconds turns the zone's rate into seconds by timing mode, falling
 * back when zone, slot, sync or pitch is null. voiceOrFirst sends out-of-range voices to the first
 * runtime, and syncToSongPosition lines a runtime up with the host's bar position.
 */
#include "synth/ModAction.h"

#include <cmath>

#include "ZVK/IntegerPart.h"
#include "instrument/SyncProvider.h"
#include "synth/AutomSlot.h"
#include "synth/PitchProvider.h"
#include "synth/StepDataBlocks.h"

namespace QNT {

namespace {

// The tempo of free-running modulators when no sync provider is bound.
constexpr float kFreeTempo = 125.0f;

}  // namespace

ModAction::ModAction(uint64_t voiceCount, uint8_t* dataBlock, bool bipolar, uint64_t slotIndexValue)
    : block(dataBlock), slotIndex(slotIndexValue) {
  // A null block or zero voices leaves voices empty; every call through voiceOrFirst then does
  // nothing.
  if (!dataBlock || voiceCount == 0) return;
  const uint32_t id = blockId(dataBlock);
  if (id != StepBlock::kId && id != CurveBlock::kId) return;
  voices.reserve(voiceCount);
  for (uint64_t v = 0; v < voiceCount; ++v) {
    if (id == StepBlock::kId)
      voices.push_back(std::make_unique<StepActionVoice>());
    else
      voices.push_back(std::make_unique<CurveActionVoice>(bipolar));
    // Set at once because runtimes reach the zone, slot and block through owner.
    voices.back()->owner = this;
    voices.back()->voiceIndex = v;
  }
}

ModAction::~ModAction() = default;

float ModAction::stepSeconds(uint64_t voice) {
  // Without a zone the rate is 1/16; a voice beyond the zone's voices reads voice 0's rate.
  const float r = zone ? zone->rate[voice < AutomSlotZone::kVoices ? voice : 0] : 1.0f / 16.0f;
  // No slot means free tempo. Example: r = 1/16 at tempo 125 gives 0.0625 × 240 / 125 = 0.12 s.
  switch (slot ? slot->timingMode : 1) {
    case 0: return r * 240.0f / (sync ? sync->getTempo() : kFreeTempo);
    case 2: {
      const float f = pitch ? pitch->getFrequency(static_cast<uint64_t>(blockIndex), voice) : 0.0f;
      // Below 1 Hz the step is r × 128 s, avoiding division by zero; at 440 Hz with r = 1/16 it is
      // about 0.018 s.
      return f < 1.0f ? r * 128.0f : r * 128.0f / f;
    }
    default: return r * 240.0f / (sync ? sync->getFreeTempo() : kFreeTempo);
  }
}

ModActionVoice* ModAction::voiceOrFirst(uint64_t v) const {
  if (voices.empty()) return nullptr;
  return v < voices.size() ? voices[v].get() : voices.front().get();
}

void ModAction::restartAll() {
  for (auto& runtime : voices) {
    // hook clears the carried fraction and position; restart then resets the value and tells
    // listeners to reset.
    runtime->hook();
    runtime->restart();
  }
}

void ModAction::restartVoice(uint64_t voice) {
  if (ModActionVoice* runtime = voiceOrFirst(voice)) {
    runtime->hook();
    runtime->restart();
  }
}

void ModAction::setGate(uint64_t voice, bool held) {
  if (ModActionVoice* runtime = voiceOrFirst(voice)) runtime->gate = held;
}

void ModAction::setAllActive(bool on) {
  for (auto& runtime : voices) {
    runtime->setActive(on);
    runtime->restart();
  }
}

uint64_t ModAction::syncToSongPosition(uint64_t voice, double rate) {
  ModActionVoice* runtime = voiceOrFirst(voice);
  if (!runtime || !sync || !zone) return 0;
  const double pos = static_cast<double>(sync->getPosition()) - static_cast<double>(sync->getBarStart());
  // A negative or NaN offset returns 0 without jumping.
  if (!(pos >= 0.0)) return 0;
  const double q = 4.0 * zone->rate[runtime->voiceIndex];
  const double s = pos / q;
  // Example: pos 1.1 and rate 1/16 give q 0.25, s 4.4, step 4 and fraction 0.4.
  const double k = std::trunc(s);
  const double f = s - k;
  runtime->jumpTo(zelvane::integerPart<uint64_t>(k));
  // Samples left in the step: with tempo 120, rate 48000, q 0.25 and f 0.4, 0.125 s × 0.6 × 48000
  // = 3600.
  return zelvane::integerPart<uint64_t>(std::floor(q * 60.0 / sync->getTempo() * (1.0 - f) * rate + 0.5));
}

}  // namespace QNT
