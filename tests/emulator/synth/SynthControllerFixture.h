/*
 * Builds a SynthController the way an activation does and logs what it reports. The voice managers
 * are given the controller itself as listener, so voice events pass through TestController's
 * overrides and then the base handlers. Parameter sets are recorded without being forwarded.
 * Program, system and NRPN messages are only logged. RPNs are logged and then handed to the base
 * class.
 */
#pragma once
// A synth controller as the instrument builds it: ten six-voice layers, voice managers
// bound to the controller, a timer list, and hooks that record the voice events.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RecordingListeners.h"
#include "RecordingVoiceListeners.h"
#include "instrument/QuantumManager.h"
#include "synth/SynthController.h"

namespace synth_test {

inline std::unique_ptr<QNT::PatchBase> layeredPatch(uint8_t voices) {
  auto patch = std::make_unique<QNT::PatchBase>();
  for (uint64_t i = 0; i < QNT::LayerManager::kLayerCount; ++i) {
    patch->layers[i] = std::make_unique<QNT::LayerBase>(i);
    patch->layers[i]->voiceCount = voices;
    // Each layer is marked active as well as given the voice count.
    patch->layers[i]->active = 1;
  }
  return patch;
}

// Voice events as "start m/voice/note/velocity", "retrig m/voice/note/velocity",
// "release m/voice/note", "reset m/voice" and "pitch m/voice"; the controller's handlers
// still run.
class TestController : public QNT::SynthController {
 public:
  // Parameter sets are recorded as index and value and are not forwarded.
  void setParameter(uint16_t index, float value) override { set.push_back({index, value}); }
  void instrumentSettingA(uint32_t, zelvane::Mutex&, double) override {}
  void instrumentSettingB(uint32_t, zelvane::Mutex&, double) override {}

  void voiceStarted(int64_t m, uint64_t voice, uint8_t note, uint8_t velocity) override {
    calls.push_back("start " + std::to_string(m) + "/" + std::to_string(voice) + "/" + std::to_string(note) + "/" +
                    std::to_string(velocity));
    SynthController::voiceStarted(m, voice, note, velocity);
  }
  void voiceRetriggered(int64_t m, uint64_t voice, uint8_t note, uint8_t velocity, bool stolen) override {
    calls.push_back("retrig " + std::to_string(m) + "/" + std::to_string(voice) + "/" + std::to_string(note) +
                    "/" + std::to_string(velocity));
    SynthController::voiceRetriggered(m, voice, note, velocity, stolen);
  }
  void voiceReleased(int64_t m, uint64_t voice, uint8_t note, uint8_t velocity) override {
    calls.push_back("release " + std::to_string(m) + "/" + std::to_string(voice) + "/" + std::to_string(note));
    SynthController::voiceReleased(m, voice, note, velocity);
  }
  void voicePitchChanged(int64_t m, uint64_t voice, float frequency) override {
    calls.push_back("pitch " + std::to_string(m) + "/" + std::to_string(voice));
    SynthController::voicePitchChanged(m, voice, frequency);
  }
  // Only logged; the base handler does not run.
  void onProgramChange(uint64_t m, uint8_t program) override {
    calls.push_back("program " + std::to_string(m) + "/" + std::to_string(program));
  }
  void onSystemMessage(uint8_t status, uint8_t data1) override {
    calls.push_back("system " + std::to_string(status) + "/" + std::to_string(data1));
  }
  void onRPN(uint8_t channel, uint16_t parameter, uint8_t msb, uint8_t lsb) override {
    xrpn.push_back("rpn " + std::to_string(channel) + "/" + std::to_string(parameter) + "/" + std::to_string(msb) +
                   "/" + std::to_string(lsb));
    SynthController::onRPN(channel, parameter, msb, lsb);
  }
  // Unlike RPNs, NRPNs are not handed to the base class.
  void onNRPN(uint8_t channel, uint16_t parameter, uint8_t msb, uint8_t lsb) override {
    xrpn.push_back("nrpn " + std::to_string(channel) + "/" + std::to_string(parameter) + "/" +
                   std::to_string(msb) + "/" + std::to_string(lsb));
  }

  // Only the calls that start with kind, e.g. "start".
  std::vector<std::string> only(const std::string& kind) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.compare(0, kind.size() + 1, kind + " ") == 0) out.push_back(c);
    return out;
  }

  struct Set {
    uint16_t index;
    float value;
  };
  std::vector<Set> set;
  std::vector<std::string> calls;
  std::vector<std::string> xrpn;
};

// Built and initialised like an activation; mode 1 unless changed.
struct ControllerRig {
  // Six voices per layer unless a test asks for another count.
  explicit ControllerRig(uint8_t layerVoices = 6) {
    synth.timers = &timers;
    // The timer list and patch are in place before any voice manager is initialised.
    synth.layerManager()->setPatch(layeredPatch(layerVoices));
    // Every manager reports to the controller itself.
    for (uint64_t m = 0; m < QNT::SynthBase::kBlocks; ++m) synth.voiceManager(m)->init(&synth, 7);
    // The controller is initialised last, after its managers and patch exist.
    synth.init(&actionListener, &layerListener, nullptr, 0);
    // Drops the events produced by initialisation, so a test sees only its own.
    synth.calls.clear();
    layerListener.events.clear();
  }

  QNT::VoiceManager& manager(uint64_t m) { return *synth.voiceManager(m); }
  QNT::LayerBase& layer(uint64_t n) { return *synth.layerManager()->patch()->layers[n]; }
  void midi(uint8_t status, uint8_t d1, uint8_t d2 = 0) { synth.processMidi(status, d1, d2); }
  // 0xB0 | channel is the MIDI control-change status for channels 0–15.
  void cc(uint8_t channel, uint8_t controller, uint8_t value) { midi(0xB0 | channel, controller, value); }

  zelvane::QuantumManager timers{64};
  RecordingActionListener actionListener;
  RecordingLayerListener layerListener;
  // Declared last, so it is built after the timers and listeners it points to and destroyed before
  // them.
  TestController synth;
};

}  // namespace synth_test
