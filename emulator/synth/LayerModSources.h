#pragma once
// One source block: the modulators that MIDI input and the voices of one voice manager
// update, and that the routes of the modulation matrix read. The synth controller owns
// ten. Used on the thread that feeds MIDI and renders; no locks.
#include <array>
#include <cstdint>
#include <memory>

#include "synth/ModActionParent.h"
#include "synth/Modulator.h"

namespace QNT {

class LayerModSources {
 public:
  static constexpr int kStepSlots = 15;
  static constexpr int kControllers = 128;
  static constexpr int kVoices = 6;
  static constexpr int kExpressionKinds = 8;

  // The sources of one voice.
  struct VoiceSources {
    GenericFloatModulator alternating;
    KeyTrackModulator keyTrack;
    MIDI7ModulatorRaw key;
    MIDI7Modulator velocity;
    RandomModulator random;
    MIDI7Modulator polyPressure;
  };

  LayerModSources() = default;
  ~LayerModSources();
  // Routes hold the addresses of the sources.
  LayerModSources(const LayerModSources&) = delete;
  LayerModSources& operator=(const LayerModSources&) = delete;

  // The source of controller n, or null when no route has named it yet.
  MIDI7Modulator* controller(uint8_t n) const;
  // The source of controller n, made (inactive, value 0) on first use, or the one given,
  // made elsewhere; it then stays.
  MIDI7Modulator* createController(uint8_t n, std::unique_ptr<MIDI7Modulator> made = nullptr);

  // Value rules of the MIDI sources (v: 7-bit data byte). A controller that no route
  // named changes nothing; a voice index beyond the block's voices changes nothing.
  void setController(uint8_t n, uint8_t v);
  void setChannelPressure(uint8_t v);
  void setPolyPressure(uint64_t voice, uint8_t v);
  void setProgram(uint8_t program);
  // b in -1..1: the bend and its upward and downward halves.
  void setPitchBend(float b);
  // Note-expression kinds 0-7; a higher kind sets nothing.
  void setExpression(uint32_t kind, uint64_t voice, float value);
  // A voice starts (or is retaken) with a note: the voice's alternating, key-tracking,
  // velocity, key and random sources, then the block's sources of the same kinds. The
  // random sources draw from the instance's generator.
  void startNote(uint64_t voice, uint8_t note, uint8_t velocity, zelvane::RandomSource& random);
  // Every source of the block counts as inactive until its next publication.
  void deactivateAll();

  // The step-modulator action of each slot, null until a route uses the slot.
  std::array<std::unique_ptr<ModActionParent>, kStepSlots> stepActions;
  std::array<VoiceSources, kVoices> voices;
  // [kind][voice]
  std::array<std::array<GenericFloatModulator, kVoices>, kExpressionKinds> expressions;

  // One of each for the whole block.
  GenericFloatModulator alternating;
  KeyTrackModulator keyTrack;
  MIDI7Modulator velocity;
  MIDI7ModulatorRaw key;
  RandomModulator random;
  MIDI7Modulator channelPressure;
  MIDI7ModulatorRaw program;
  PitchBendModulator pitchBend;
  PitchBendPosModulator bendUp;
  PitchBendNegModulator bendDown;

  // Inverted at every note start; the first note of a block makes it true.
  bool alternation = false;
  // The voice manager that feeds the block.
  int64_t managerIndex = 0;

 private:
  std::array<std::unique_ptr<MIDI7Modulator>, kControllers> controllers_;
};

}  // namespace QNT
