#pragma once
// Stand-ins for the console controller and for a console, so that the instance's own
// behaviour can be observed: what it hands the controller and which parameters reach
// which console.
#include <memory>
#include <utility>
#include <vector>

#include "chips/MD_Emu.h"
#include "plugin/InstrumentController.h"

namespace plugin_test {

class SynthDouble : public QNT::SynthBase {
 public:
  float getFrequency(uint64_t /*manager*/, uint64_t /*voice*/) override { return 440.0f; }
  void setParameter(uint16_t /*index*/, float /*value*/) override {}
  void setChannelMode(int32_t /*mode*/) override {}
  void setFixedNote(uint8_t /*note*/) override {}
  void instrumentSettingA(uint32_t /*command*/, zelvane::Mutex& /*lock*/, double /*value*/) override {}
  void instrumentSettingB(uint32_t /*command*/, zelvane::Mutex& /*lock*/, double /*value*/) override {}
};

class ControllerDouble : public InstrumentController {
 public:
  using InstrumentController::InstrumentController;

  int32_t activate(const char* /*dataPath*/, int32_t /*version*/) override {
    ++activations;
    return 0x101;  // only the low byte is reported
  }
  int32_t setRate(uint64_t preset, double chipRate, double clock) override {
    rates.push_back({preset, chipRate, clock});
    return ChipController::setRate(preset, chipRate, clock);
  }
  QNT::SynthBase* synth() override { return &synth_; }
  void collectVoiceParameters(std::vector<zelvane::ParameterInfo>& list) override {
    for (const char* name : {"Voices", "Mode", "Glide"}) list.emplace_back(name, 0, 0, 0, 0.0f, 1.0f, 0.0f);
  }
  void setParameter(uint64_t id, float value) override { parameters.push_back({id, value}); }

  // Instrument parameters with ids 0 and 2, one record without id, default values 0.25 and 0.75.
  void addParameters() {
    zelvane::ParameterInfo first("First", 0, 0, 0, 0.0f, 1.0f, 0.25f);
    first.index = 0;
    zelvane::ParameterInfo skipped("Skipped", 0, 0, 0, 0.0f, 1.0f, 0.5f);
    skipped.index = -1;  // 0xFFFF
    zelvane::ParameterInfo third("Third", 0, 0, 0, 0.0f, 1.0f, 0.75f);
    third.index = 2;
    synth_.parameters = {first, skipped, third};
  }

  struct Rate {
    uint64_t preset;
    double chipRate;
    double clock;
  };
  int activations = 0;
  std::vector<Rate> rates;
  std::vector<std::pair<uint64_t, float>> parameters;

 private:
  SynthDouble synth_;
};

inline std::unique_ptr<InstrumentController> makeControllerDouble(ChipEmu* const* chips, size_t count,
                                                                 ChipControllerListener* listener) {
  auto controller = std::make_unique<ControllerDouble>(chips, count, listener);
  controller->addParameters();
  return controller;
}

// A console that records its parameters instead of applying them.
class RecordingConsole : public MD_Emu {
 public:
  void setParameter(uint64_t index, float value) override { received.push_back({index, value}); }
  std::vector<std::pair<uint64_t, float>> received;
};

inline std::unique_ptr<ChipEmu> makeRecordingConsole() { return std::make_unique<RecordingConsole>(); }

}  // namespace plugin_test
