#pragma once
// What the layer manager tells the instrument about each layer voice (voice 0-5, layer
// 0-9). The instrument turns these into register writes on the voice's console.
#include <cstdint>

namespace QNT {

class LayerListener {
 public:
  // Bits of layerCapabilities: which per-voice parameters a layer can use.
  enum Capability : int32_t {
    kCanDetune = 0x01,
    kCanTranspose = 0x02,
    kCanAmp = 0x04,
    kCanAmpSteps = 0x08,
    kCanFixedFreq = 0x10,
    kAllCapabilities = -1,
  };

  // The voice's pitch on the layer may have changed: read it again and write it.
  virtual void refreshPitch(uint64_t voice, uint64_t layer) = 0;
  // The same for its amplitude.
  virtual void refreshAmplitude(uint64_t voice, uint64_t layer) = 0;
  virtual void keyOn(uint64_t voice, uint64_t layer, uint8_t key) = 0;
  virtual void keyOff(uint64_t voice, uint64_t layer) = 0;
  // A legato key change that does not key on again.
  virtual void legatoOn(uint64_t voice, uint64_t layer) = 0;
  virtual void retrigger(uint64_t voice, uint64_t layer, uint8_t key) = 0;
  // Entry k is 1 when some active layer plays key k.
  virtual void keyMapChanged(const uint8_t* /*keyMap128*/) {}
  // A layer voice begins: pitch, amplitude, then the key.
  virtual void startLayerVoice(uint64_t voice, uint64_t layer, uint8_t key) {
    refreshPitch(voice, layer);
    refreshAmplitude(voice, layer);
    keyOn(voice, layer, key);
  }
  virtual void layerActivated(uint64_t /*layer*/, bool /*on*/) {}
  virtual int32_t layerCapabilities(uint64_t /*layer*/) { return kAllCapabilities; }
  // A layer parameter took a new value; routed is true when a route produced it.
  virtual void layerValueChanged(uint64_t /*layer*/, int32_t /*type*/, bool /*routed*/,
                                 float /*value*/) {}

 protected:
  // Never deleted through this interface.
  ~LayerListener() = default;
};

}  // namespace QNT
