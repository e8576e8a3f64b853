/*
 * Builds a test rig of seven recording consoles whose chip pointers are handed to an MD_ctrl,
 * which reports through a RecordingListener. The constructor activates the controller and then
 * clears every report, console write and log entry, so a test sees only what its own calls cause.
 * media() returns console 6. attachInstrumentBlock gives the controller a freshly made instrument
 * block through receiveSysexBlock, and each call replaces the previous block.
 */
#pragma once
// The console instrument over seven recording consoles with a listener that writes
// down every report, activated at a chosen patch version.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingChips.h"
#include "ZVK/Threads.h"
#include "instrument/MD_ctrl.h"

namespace instrument_test {

// A recording console that also remembers resets and settings.
class RecordingConsole : public RecordingChip {
 public:
  RecordingConsole(int tag, EventLog& log) : RecordingChip(tag, log) {}
  void reset() override {
    // Counts the reset before the base class's recording reset runs.
    ++resets;
    RecordingChip::reset();
  }
  // Every call is kept in order, duplicates included.
  void setParameter(uint64_t index, float value) override { parameters.push_back({index, value}); }
  struct Parameter {
    uint64_t index;
    float value;
    bool operator==(const Parameter&) const = default;
  };
  std::vector<Parameter> parameters;
  int resets = 0;
};

// Records only layer, parameter, step, range and post reports; all other callbacks are ignored.
class RecordingListener : public ChipControllerListener {
 public:
  struct Report {
    std::string what;
    uint64_t a = 0, b = 0;
    int32_t kind = 0;
    float value = 0.0f;
    bool operator==(const Report&) const = default;
  };

  void instanceSettingChanged(uint32_t, float) override {}
  void chipParameterChanged(uint32_t, uint32_t, int32_t, float) override {}
  void layerParameterChanged(uint32_t layer, uint32_t index, int32_t kind, float value) override {
    reports.push_back({"layer", layer, index, kind, value});
  }
  void parameterChanged(uint32_t index, int32_t kind, float value) override {
    reports.push_back({"parameter", index, 0, kind, value});
  }
  void stepParameterChanged(uint32_t slot, uint32_t index, int32_t kind, float value) override {
    reports.push_back({"step", slot, index, kind, value});
  }
  void queueEvent(int32_t, int32_t, int32_t, float) override {}
  void parameterRangeChanged(int32_t zero, uint64_t first, uint64_t end) override {
    // Stores first and end in a and b, and the zero argument in kind. onRange runs after the push,
    // so it already sees this report.
    reports.push_back({"range", first, end, zero, 0.0f});
    if (onRange) onRange();
  }
  void reserved8() override {}
  void setText(const char*) override {}
  void setRouteText(const char**) override {}
  void postDataBlock(void* block, int32_t a, int32_t b) override {
    // posted keeps the block pointers in order, so tests can compare them by identity.
    posted.push_back(block);
    reports.push_back({"post", uint64_t(a), uint64_t(b), 0, 0.0f});
  }
  void postCanvasArea(void*, int32_t, int32_t) override {}
  void setChannelGain(uint64_t, int32_t) override {}
  void setRenderLowPass(uint64_t, double) override {}
  void setOutputHighPass(uint64_t, double) override {}

  // Reports of one kind.
  std::vector<Report> only(const std::string& what) const {
    std::vector<Report> found;
    for (const Report& r : reports)
      if (r.what == what) found.push_back(r);
    return found;
  }

  std::vector<Report> reports;
  std::vector<void*> posted;
  std::function<void()> onRange;
};

struct InstrumentHooksRig {
  explicit InstrumentHooksRig(int32_t version = 1114) {
    for (int i = 0; i < 7; ++i) {
      // Each console gets its index as its tag and writes into the shared log.
      consoles[i] = std::make_unique<RecordingConsole>(i, log);
      chips[i] = consoles[i].get();
    }
    // md is declared after consoles and listener, so it is destroyed before them.
    md = std::make_unique<MD_ctrl>(chips.data(), chips.size(), &listener);
    md->activate("", version);
    // Drops everything activation produced.
    listener.reports.clear();
    for (auto& console : consoles) console->writes.clear();
    log.clear();
  }

  RecordingConsole& media() { return *consoles[6]; }
  const OPN2_shadow& mediaShadow() const { return md->shadows[MD_ctrl::kMediaConsole]; }

  // The instruments C-P block, attached.
  InstrumentBankBlock& attachInstrumentBlock() {
    // Replacing block frees any earlier one.
    block = std::make_unique<InstrumentBankBlock>();
    block->header.size = InstrumentBankBlock::kSize;  // its length, as the engine writes it
    md->receiveSysexBlock(&block->header, 0, 0);
    return *block;
  }

  EventLog log;
  std::array<std::unique_ptr<RecordingConsole>, 7> consoles;
  std::array<ChipEmu*, 7> chips{};
  RecordingListener listener;
  std::unique_ptr<MD_ctrl> md;
  std::unique_ptr<InstrumentBankBlock> block;
  zelvane::Mutex mutex{"test", false};
};

}  // namespace instrument_test
