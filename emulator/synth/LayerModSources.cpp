/*
 * Turns MIDI data and note starts into values published on the block's modulators: 7-bit bytes are
 * scaled to 0..1, pitch bend is also split into two non-negative halves, and out-of-range indices
 * publish nothing. A controller number gets a source only through createController; setController
 * on any other number does nothing. deactivateAll marks every source inactive, including each
 * controller made so far.
 */
#include "synth/LayerModSources.h"

namespace QNT {

namespace {

constexpr float kMidi7Scale = 1.0f / 127.0f;

// Scales a 7-bit byte to 0..1: 127 gives 1.0 and 64 about 0.504.
float midi7Value(uint8_t v) { return static_cast<float>(v) * kMidi7Scale; }

}  // namespace

LayerModSources::~LayerModSources() = default;

MIDI7Modulator* LayerModSources::controller(uint8_t n) const {
  return n < kControllers ? controllers_[n].get() : nullptr;
}

MIDI7Modulator* LayerModSources::createController(uint8_t n, std::unique_ptr<MIDI7Modulator> made) {
  if (n >= kControllers) return nullptr;
  // An existing source is kept and returned, so a later made source is dropped with its
  // unique_ptr; with none given, a default MIDI7Modulator is made.
  if (!controllers_[n]) controllers_[n] = made ? std::move(made) : std::make_unique<MIDI7Modulator>();
  return controllers_[n].get();
}

void LayerModSources::setController(uint8_t n, uint8_t v) {
  if (MIDI7Modulator* source = controller(n)) source->publish(midi7Value(v));
}

void LayerModSources::setChannelPressure(uint8_t v) { channelPressure.publish(midi7Value(v)); }

void LayerModSources::setPolyPressure(uint64_t voice, uint8_t v) {
  if (voice < kVoices) voices[voice].polyPressure.publish(midi7Value(v));
}

// Published without the 1/127 scaling of the other 7-bit sources.
void LayerModSources::setProgram(uint8_t program) { this->program.publish(program); }

void LayerModSources::setPitchBend(float b) {
  pitchBend.publish(b);
  // Example: b = -0.5 publishes bendUp 0 and bendDown 0.5.
  bendUp.publish(b > 0.0f ? b : 0.0f);
  bendDown.publish(b < 0.0f ? -b : 0.0f);
}

void LayerModSources::setExpression(uint32_t kind, uint64_t voice, float value) {
  if (kind < kExpressionKinds && voice < kVoices) expressions[kind][voice].publish(value);
}

void LayerModSources::startNote(uint64_t voice, uint8_t note, uint8_t velocity,
                                zelvane::RandomSource& randomSource) {
  // Toggled before use, so a block's first note publishes 1.0 and the next 0.0.
  alternation = !alternation;
  const float alternatingValue = alternation ? 1.0f : 0.0f;
  const float velocityValue = static_cast<float>(velocity * (1.0 / 127.0));
  // An out-of-range voice still updates the block-wide sources below, which always follow the
  // latest note.
  if (voice < kVoices) {
    VoiceSources& sources = voices[voice];
    sources.alternating.publish(alternatingValue);
    sources.keyTrack.publishKey(note);
    sources.velocity.publish(velocityValue);
    sources.key.publish(note);
    sources.random.publishDraw(randomSource);
  }
  alternating.publish(alternatingValue);
  keyTrack.publishKey(note);
  this->velocity.publish(velocityValue);
  key.publish(note);
  random.publishDraw(randomSource);
}

void LayerModSources::deactivateAll() {
  for (auto& source : controllers_)
    if (source) source->setActive(false);
  for (VoiceSources& sources : voices) {
    sources.alternating.setActive(false);
    sources.keyTrack.setActive(false);
    sources.key.setActive(false);
    sources.velocity.setActive(false);
    sources.random.setActive(false);
    sources.polyPressure.setActive(false);
  }
  for (auto& kind : expressions)
    for (GenericFloatModulator& source : kind) source.setActive(false);
  // Listed through the Modulator base so one loop covers the ten block-wide sources of differing
  // types.
  Modulator* const blockSources[] = {&alternating,     &keyTrack, &velocity,  &key,    &random,
                                     &channelPressure, &program,  &pitchBend, &bendUp, &bendDown};
  for (Modulator* source : blockSources) source->setActive(false);
}

}  // namespace QNT
