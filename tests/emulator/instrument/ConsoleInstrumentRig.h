#pragma once
// The console instrument over seven recording consoles, with a listener that keeps the
// reports the instrument sends, for the controller's tests.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RecordingChips.h"
#include "instrument/ChipControllerListener.h"
#include "instrument/MD_ctrl.h"

namespace instrument_test {

// An NTSC console's chip rate: its master clock divided by 48.
constexpr double kNtscChipRate = 1118607.8125;

class ReportingListener : public ChipControllerListener {
 public:
  void instanceSettingChanged(uint32_t, float) override {}
  void chipParameterChanged(uint32_t, uint32_t, int32_t, float) override {}
  void layerParameterChanged(uint32_t layer, uint32_t index, int32_t kind, float value) override {
    reports.push_back("layer " + std::to_string(layer) + " " + std::to_string(index) + " " + std::to_string(kind) +
                      " " + std::to_string(value));
  }
  void parameterChanged(uint32_t index, int32_t kind, float value) override {
    reports.push_back("parameter " + std::to_string(index) + " " + std::to_string(kind) + " " +
                      std::to_string(value));
  }
  void queueEvent(int32_t, int32_t, int32_t, float) override {}
  void reserved8() override {}
  void setText(const char*) override {}
  void setRouteText(const char**) override {}
  void postKeyMap(const uint8_t (&keyMap)[128]) override { keyMaps.emplace_back(keyMap, keyMap + 128); }
  void postCanvasArea(void*, int32_t, int32_t) override {}
  void setChannelGain(uint64_t, int32_t) override {}
  void setRenderLowPass(uint64_t, double) override {}
  void setOutputHighPass(uint64_t, double) override {}

  std::vector<std::string> reports;
  std::vector<std::vector<uint8_t>> keyMaps;
};

struct ConsoleInstrumentRig {
  ConsoleInstrumentRig() {
    for (size_t i = 0; i < MD_ctrl::kConsoles; ++i) {
      consoles[i] = std::make_unique<RecordingChip>(static_cast<int>(i) + 1, log);
      chips[i] = consoles[i].get();
    }
    md = std::make_unique<MD_ctrl>(chips.data(), chips.size(), &listener);
  }

  // The NTSC rate, then activation; the activation's writes are forgotten.
  void activate(int32_t version = 0) {
    md->setRate(0, kNtscChipRate, kNtscChipRate * 48.0);
    md->activate(nullptr, version);
    forget();
  }
  void forget() {
    log.clear();
    listener.reports.clear();
    listener.keyMaps.clear();
    for (auto& console : consoles) console->writes.clear();
  }
  std::vector<RecordingChip::Write>& writes(size_t console) { return consoles[console]->writes; }
  // The last value written to a register of a port of a console, or -1.
  int last(size_t console, uint32_t reg, uint64_t port = 0) const {
    int value = -1;
    for (const RecordingChip::Write& w : consoles[console]->writes)
      if (w.reg == reg && w.port == port) value = static_cast<int>(w.value);
    return value;
  }
  // Every value written to a register of a port of a console, in order.
  std::vector<uint32_t> all(size_t console, uint32_t reg, uint64_t port = 0) const {
    std::vector<uint32_t> values;
    for (const RecordingChip::Write& w : consoles[console]->writes)
      if (w.reg == reg && w.port == port) values.push_back(w.value);
    return values;
  }

  EventLog log;
  std::array<std::unique_ptr<RecordingChip>, MD_ctrl::kConsoles> consoles;
  std::array<ChipEmu*, MD_ctrl::kConsoles> chips{};
  ReportingListener listener;
  std::unique_ptr<MD_ctrl> md;
};

}  // namespace instrument_test
