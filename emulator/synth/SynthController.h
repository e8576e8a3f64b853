#pragma once
// The synth's core: ten voice managers, the layer manager and everything of SynthBase.
// Takes MIDI channel messages and host note events, routes them by the channel mode to
// the voice managers (MPE zones and RPN/NRPN included), turns the voice events into
// modulation sources and layer voices, and answers the instrument's voice queries.
//
// Not synchronised: MIDI, host events and the locked master settings arrive under the
// instrument's lock; voices and channel records are fixed arrays, so no event allocates.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "synth/LayerManager.h"
#include "synth/SynthBase.h"
#include "synth/VoiceListener.h"
#include "synth/VoiceManager.h"
#include "synth/XRPNDecoder.h"

namespace QNT {

class SynthController : public SynthBase, public VoiceListener, public XRPNListener {
 public:
  static constexpr uint8_t kNoPreviousNote = 128;
  static constexpr uint64_t kLayers = LayerManager::kLayerCount;
  static constexpr uint64_t kLayerVoices = 6;
  static constexpr uint64_t kMaxMembers = 15;
  static constexpr int32_t kMpeMode = 5;

  // One MIDI channel in the layer and MPE modes.
  struct ChannelEntry {
    int64_t manager = -1;  // -1 none
    int64_t member = -1;   // MPE member slot, -1 none
    bool master = false;
  };

  SynthController();
  ~SynthController() override = default;

  // At every activation: the parameter actions, the step slots, the layer manager, the
  // channel mode and the layer timer. The listeners are not owned. compatibility bit 0
  // keeps step modulators from restarting on retriggered notes. Control thread.
  bool init(ParameterActionListener* parameterListener, LayerListener* layerListener,
            AutomSlotListener* slotListener, int32_t compatibility);
  // Every voice of every manager stops at once. Audio thread.
  bool resetAllVoices();
  bool resume() { return true; }
  // Appends voice manager 0's amplitude, detune and transpose. Control thread.
  void collectVoiceParameters(std::vector<zelvane::ParameterInfo>& list) const {
    managers_[0].appendVoiceParameters(list);
  }

  VoiceManager* voiceManager(uint64_t index) override { return index < kBlocks ? &managers_[index] : nullptr; }
  LayerManager* layerManager() override { return &layers_; }

  // MIDI and host note events. Audio thread, under the instrument's lock.
  void processMidi(uint8_t status, uint8_t data1, uint8_t data2);
  void processHostNoteOn(uint64_t channel, int64_t noteId, int16_t key, float velocity, float tuning);
  void processHostNoteOff(uint64_t channel, int64_t noteId, int16_t key);
  void processHostNoteEvent(uint64_t /*channel*/, int64_t /*noteId*/, int16_t /*key*/) {}
  // `key` picks among voices that share the note id (-1: unknown, the first of them).
  void processHostNoteExpression(uint64_t channel, int64_t noteId, int32_t type, float value, int16_t key = -1);

  // Stores the mode and applies it; the routes are rebuilt only when it changed.
  // Control thread, under the instrument's lock.
  void setChannelMode(int32_t mode) override;
  // Any thread.
  void setFixedNote(uint8_t note) override { fixedNote = note; }

  // MPE zones: recorded here, applied by applyMpeZones (channel mode 5 only). Control
  // thread, under the instrument's lock.
  void setLayerMpeZone(uint64_t layer, int64_t zone);
  void setMpeZoneChannelCount(uint64_t zone, uint64_t count);
  void applyMpeZones();

  void onRPN(uint8_t channel, uint16_t parameter, uint8_t dataMsb, uint8_t dataLsb) override;
  void onNRPN(uint8_t /*channel*/, uint16_t /*parameter*/, uint8_t /*dataMsb*/, uint8_t /*dataLsb*/) override {}

  // Hooks for the instrument; the poly-pressure default sets the voice's source.
  virtual void onProgramChange(uint64_t /*manager*/, uint8_t /*program*/) {}
  virtual void onSystemMessage(uint8_t /*status*/, uint8_t /*data1*/) {}
  virtual void onControlChange(uint64_t /*manager*/, uint8_t /*controller*/, uint8_t /*value*/) {}
  virtual void onPolyPressure(uint64_t manager, uint8_t note, uint8_t value);
  // An engine data block for the instrument (the DAC samples): action 0 mode 0, action 1
  // mode -1, action 2 the message's extra value. Control thread, under the instrument's lock.
  virtual void onDataBlockAttached(void* /*block*/, uint64_t /*key*/, int64_t /*mode*/) {}

  // Voice events of the managers. Audio thread.
  void voiceStarted(int64_t manager, uint64_t voice, uint8_t note, uint8_t velocity) override;
  void voiceRetriggered(int64_t manager, uint64_t voice, uint8_t note, uint8_t velocity, bool stolen) override;
  void voiceReleased(int64_t manager, uint64_t voice, uint8_t note, uint8_t velocity) override;
  void voiceReset(int64_t manager, uint64_t voice, uint8_t note) override;
  void voicePitchChanged(int64_t manager, uint64_t voice, float frequency) override;
  void voiceAmplitudeChanged(int64_t manager, uint64_t voice) override;

  // Voice queries. Audio thread.
  int32_t getHeldKeyCount(uint64_t manager) const;
  uint64_t getVoiceCount(uint64_t manager) const;
  int64_t getActiveVoiceCount(uint64_t manager) const;
  float getManagerVoiceFrequency(uint64_t manager, uint64_t voice) const;
  float getFrequency(uint64_t manager, uint64_t voice) override { return getManagerVoiceFrequency(manager, voice); }
  // The frequency of the layer voice with the layer's pitch offset; true only when it
  // differs from the one reported last (then stored). False and out untouched when the
  // voice plays nothing.
  bool getLayerVoiceFrequency(uint64_t voice, uint64_t layer, float& out);
  bool applyVoiceAmplitude(uint64_t voice, uint64_t layer, float& value);

  const ChannelEntry& channel(uint64_t midiChannel) const { return channels_[midiChannel & 15]; }
  uint64_t appliedMemberCount(uint64_t zone) const { return appliedMembers_[zone & 1]; }
  const XRPNDecoder& decoder() const { return decoder_; }
  int64_t lastStartedVoice(uint64_t manager) const { return lastStartedVoice_[manager]; }
  uint8_t previousNote(uint64_t manager) const { return previousNote_[manager]; }

  std::atomic<uint8_t> fixedNote = 36;  // set from any thread (see setFixedNote)
  int32_t compatFlags = 0;

 protected:
  // The voice manager that feeds the layer: the layer's setting, 0 when the layer or its
  // setting is missing or names no manager.
  uint64_t feederOf(uint64_t layer) const;

 private:
  void handleChannelMessage(uint64_t manager, uint8_t status, uint8_t data1, uint8_t data2);
  void handleMpeMessage(uint8_t status, uint8_t data1, uint8_t data2);
  void applyChannelMode(bool rebuildRoutes);
  void applyZone(uint64_t zone, uint64_t count);
  void setLayerManagerIndex(uint64_t layer, uint64_t manager);
  void refreshLayers(uint64_t manager, uint64_t voice, bool pitch);
  void publishNoteSources(uint64_t manager, uint64_t voice, uint8_t note, uint8_t velocity);
  void stopVoice(uint64_t manager, uint64_t voice);
  bool hostManager(uint64_t channel, uint64_t& manager) const;

  std::array<ChannelEntry, 16> channels_{};
  std::array<int64_t, kBlocks> lastStartedVoice_{};
  std::array<uint8_t, kBlocks> previousNote_{};
  std::array<VoiceManager, kBlocks> managers_;
  LayerManager layers_;
  std::array<std::array<float, kLayers>, kLayerVoices> layerVoiceFreq_{};
  std::array<uint64_t, kMpeZones> requestedMembers_{kMaxMembers, 0};
  std::array<uint64_t, kMpeZones> appliedMembers_{0, 0};
  XRPNDecoder decoder_{this};
  // The layer manager has its listener: voice managers initialised before the first
  // activation report stopped voices that no layer can hear yet.
  bool layersBound_ = false;
};

}  // namespace QNT
