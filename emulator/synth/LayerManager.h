#pragma once
// The ten layers of the instrument: which layers sound a voice that a voice manager
// starts, and how (on/off switch, key range, delayed start, glide between legato notes,
// per-voice transpose, detune, amplitude, amplitude steps and fixed frequency, all
// modulatable). Every resulting event goes to the LayerListener. Also the 160 host
// parameters of the layers (16 per layer, id = layer x 16 + type).
//
// Not synchronised: every operation runs under the instrument's lock, on whichever
// thread holds it. Per-voice state lives in fixed arrays, so nothing here allocates
// after init except getParameters.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ZVK/ParameterInfo.h"
#include "instrument/QuantumTimer.h"
#include "synth/LayerListener.h"
#include "synth/ParameterAction.h"
#include "synth/ParameterActionListener.h"
#include "synth/PatchBase.h"

namespace QNT {

// The host's view of the layers.
class LayerManagerCommands {
 public:
  // Any thread.
  virtual void setLayerParameter(uint64_t layer, int16_t type, float value) = 0;
  // Any thread.
  virtual float getLayerParameter(uint64_t layer, int16_t type) = 0;
  // Fills exactly 160 records, one per layer and type. Control thread.
  virtual void getParameters(std::vector<zelvane::ParameterInfo>& list) = 0;

 protected:
  ~LayerManagerCommands() = default;
};

class LayerManager : public LayerManagerCommands,
                     public zelvane::QuantumTimer,
                     public ParameterActionListener {
 public:
  static constexpr uint64_t kLayerCount = 10;
  static constexpr uint64_t kMaxVoices = 6;  // per-voice lists hold this many voices
  static constexpr uint64_t kTypesPerLayer = 16;
  static constexpr uint64_t kParameterCount = kLayerCount * kTypesPerLayer;
  static constexpr uint64_t kTimerId = 31310;
  static constexpr uint8_t kNoGlideNote = 128;

  // Layer parameter types.
  enum Type : int16_t {
    kActive = 0,
    kMonoRetrig = 1,
    kKeyLow = 2,
    kKeyHigh = 3,
    kDelayStart = 4,
    kTranspose = 5,
    kDetune = 6,
    kAmp = 7,
    kFixedFreq = 8,
    kExtraValue = 10,
    kGlideAmount = 11,
    kGlideMode = 12,
    kVoiceCount = 13,
    kAmpSteps = 14,
  };

  struct GlideState {
    float offset = 0.0f;  // cents still to glide away
    uint64_t mode = 0;    // glide law of the running glide
    uint8_t note = kNoGlideNote;  // key the next glide starts from
  };
  struct DelayState {
    float remaining = 0.0f;  // seconds
    uint8_t pending = 0;
    uint8_t key = 0;
  };

  LayerManager() = default;
  ~LayerManager() override;
  LayerManager(const LayerManager&) = delete;
  LayerManager& operator=(const LayerManager&) = delete;

  // Takes ownership. Set before init. Control thread.
  void setPatch(std::unique_ptr<PatchBase> patch);
  PatchBase* patch() const { return patch_.get(); }

  // Once, after the patch is set: binds the listener and every per-voice action. The
  // listener is not owned. Control thread.
  void init(LayerListener* listener, int32_t compatibility);

  void setLayerParameter(uint64_t layer, int16_t type, float value) override;
  float getLayerParameter(uint64_t layer, int16_t type) override;
  void getParameters(std::vector<zelvane::ParameterInfo>& list) override;
  // setLayerParameter, then layerValueChanged. Any thread.
  void setLayerParameterAndNotify(uint64_t layer, int16_t type, float value);

  // Voice events of voice manager vm; each reaches the layers that vm feeds. Audio thread.
  void startVoice(uint64_t vm, uint64_t voice, uint8_t key, uint8_t glideNote);
  void releaseVoice(uint64_t vm, uint64_t voice);
  void clearDelays(uint64_t vm, uint64_t voice);
  void changeLegatoNote(uint64_t vm, uint64_t voice, uint8_t key, bool retrigger, bool notify,
                        bool keyOn);
  void refreshPitches(uint64_t vm, uint64_t voice);
  void refreshAmplitudes(uint64_t vm, uint64_t voice);
  void resetGlides(uint64_t vm);
  void setGlideNote(uint64_t vm, uint64_t voice, uint64_t layer, uint8_t note);

  // The per-voice actions that an upper-case destination such as "L01 AMP" names, with
  // the layer; empty when the name names none. Control thread.
  std::span<ParameterAction> findLayerDestination(const char* name, int64_t& layer);
  // Drops every route of every layer action. Control thread.
  void clearRoutes();

  // Queries; a voice at or above the layer's voice count reads as voice 0. Audio thread.
  float getVoicePitchOffset(uint64_t layer, uint64_t voice) const;
  float applyPitchOffset(uint64_t layer, uint64_t voice, const float* frequency) const;
  bool isFixedFrequency(uint64_t layer, uint64_t voice) const;
  float getVoiceAmplitude(uint64_t layer, uint64_t voice) const;

  void onRouteActivity(uint64_t index, uint16_t type, bool active, bool fromStep) override;
  void onRouteValue(uint64_t index, uint16_t type, bool routed, float value) override;

  // The layer tick, 240 times per second of chip time: delayed starts and glides.
  // Audio thread.
  int64_t fire(double rate) override;

  const uint8_t* keyMap() const { return keyMap_; }
  const GlideState& glide(uint64_t layer, uint64_t voice) const { return glides_[layer][voice]; }
  const DelayState& delay(uint64_t layer, uint64_t voice) const { return delays_[layer][voice]; }
  float gate(uint64_t layer, uint64_t voice) const { return gates_[layer][voice]; }

 private:
  // The five groups of per-voice actions, in the order init binds them.
  enum Group : uint8_t { kDetuneGroup, kTransposeGroup, kFixedFreqGroup, kAmpGroup, kAmpStepsGroup };
  static constexpr size_t kGroupCount = 5;
  using VoiceActions = std::array<ParameterAction, kMaxVoices>;

  LayerBase* layerAt(uint64_t layer) const;
  int32_t capabilitiesOf(uint64_t layer) const;
  bool hasGroup(Group group) const;
  std::span<ParameterAction> boundActions(Group group, uint64_t layer);
  float actionValue(Group group, uint64_t layer, uint64_t voice, float fallback) const;
  uint64_t voiceFor(const LayerBase& layer, uint64_t voice) const;

  void setActive(uint64_t layer, float value);
  void setAmp(uint64_t layer, float value);
  void setAmpSteps(uint64_t layer, float value);
  void setVoiceCount(uint64_t layer, float value);
  void setHostValues(Group group, uint64_t layer, float value);
  void refreshAllPitches(uint64_t layer);
  void refreshAllAmplitudes(uint64_t layer);
  void rebuildKeyMap();
  void tickDelays(uint64_t layer, LayerBase& settings);
  void tickGlides(uint64_t layer, LayerBase& settings);

  uint8_t keyMap_[128] = {};
  uint8_t stepAmpRouted_[kLayerCount] = {};
  uint8_t otherAmpRouted_[kLayerCount] = {};
  std::array<std::array<float, kMaxVoices>, kLayerCount> gates_{};
  std::array<std::array<GlideState, kMaxVoices>, kLayerCount> glides_{};
  std::array<std::array<DelayState, kMaxVoices>, kLayerCount> delays_{};
  std::array<std::array<VoiceActions, kLayerCount>, kGroupCount> actions_;
  // Voices of each layer that init sized the per-voice lists for; a layer's voice count
  // never exceeds it.
  uint8_t listLength_[kLayerCount] = {kMaxVoices, kMaxVoices, kMaxVoices, kMaxVoices, kMaxVoices,
                                      kMaxVoices, kMaxVoices, kMaxVoices, kMaxVoices, kMaxVoices};
  std::unique_ptr<PatchBase> patch_;
  LayerListener* listener_ = nullptr;
  double tickRemainder_ = 0.0;
  int32_t compatibility_ = 0;
  int32_t capabilities_ = 0;  // the groups that init bound
};

}  // namespace QNT
