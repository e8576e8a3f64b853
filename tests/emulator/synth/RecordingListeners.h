#pragma once
// Listeners that record what modulators and parameter actions tell them.
#include <cstdint>
#include <vector>

#include "synth/ModListener.h"
#include "synth/Modulator.h"
#include "synth/ParameterActionListener.h"

namespace synth_test {

// Every prepare and apply call, in order.
class RecordingModListener : public QNT::ModListener {
 public:
  struct Call {
    bool isPrepare;
    const QNT::Modulator* modulator;
    bool flag;         // prepare: active; apply: reset
    float valueSeen;   // the modulator's value at the call
    bool activeSeen;   // the modulator's active flag at the call
  };

  void apply(QNT::Modulator* changed, bool reset) override {
    calls.push_back({false, changed, reset, changed->value(), changed->isActive()});
    if (sharedLog) sharedLog->push_back(-tag);
  }
  void prepare(QNT::Modulator* modulator, bool active, bool /*fromStep*/) override {
    calls.push_back({true, modulator, active, modulator->value(), modulator->isActive()});
    if (sharedLog) sharedLog->push_back(tag);
  }

  std::vector<Call> calls;
  int tag = 0;
  // Calls across listeners: +tag for prepare, -tag for apply.
  std::vector<int>* sharedLog = nullptr;
};

class RecordingActionListener : public QNT::ParameterActionListener {
 public:
  struct Report {
    uint64_t index;
    uint16_t type;
    bool routed;
    float value;
  };
  struct Activity {
    uint64_t index;
    uint16_t type;
    bool active;
    bool fromStep;
  };

  void onRouteActivity(uint64_t index, uint16_t type, bool active, bool fromStep) override {
    activities.push_back({index, type, active, fromStep});
  }
  void onRouteValue(uint64_t index, uint16_t type, bool routed, float value) override {
    reports.push_back({index, type, routed, value});
  }

  std::vector<Report> reports;
  std::vector<Activity> activities;
};

}  // namespace synth_test
