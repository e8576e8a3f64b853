#pragma once
// The running state of one step-modulator slot for one voice of one source block: a
// timer on the chip controller's timer list, which calls it at the rhythm it chooses,
// and a modulator, whose value the routes of the modulation matrix read. The step
// runtime plays the signed steps of a step block; the curve runtime plays the points of
// a curve block as segments, one value per 1/240 s control period. Called by the timer
// list inside the render loop and by note events, on the same thread; no locks.
#include <cstdint>

#include "instrument/QuantumTimer.h"
#include "synth/Modulator.h"

namespace QNT {

class ModAction;

class ModActionVoice : public zelvane::QuantumTimer, public Modulator {
 public:
  explicit ModActionVoice(uint8_t kind) : kind_(kind) {}

  // Switches on or off and tells every listener, as a runtime.
  void setActive(bool on) override;
  // Back to the start of the sequence or curve, telling every listener to reset.
  virtual void restart() = 0;
  // To step or point offset of the frame, at once.
  virtual void jumpTo(uint64_t offset) = 0;

  uint8_t kind() const override { return kind_; }

  ModAction* owner = nullptr;  // set by the route builder before any other call
  uint64_t voiceIndex = 0;
  uint64_t position = 0;
  float remainder = 0.0f;  // fraction of a sample carried between periods
  float gain = 1.0f;
  int16_t delayCount = 0;
  bool gate = false;
  bool previousGate = false;

 protected:
  // The loop rules of the play modes; curve runtimes pass frame start 0 and no mask.
  uint64_t nextPosition(uint64_t p, uint64_t frameStart, uint64_t mask) const;
  void applyListeners(bool reset);

  uint8_t kind_;
};

class StepActionVoice : public ModActionVoice {
 public:
  StepActionVoice() : ModActionVoice(kRaw) {}

  int64_t fire(double rate) override;
  void hook() override;
  void restart() override;
  void jumpTo(uint64_t offset) override;
  float minimum() const override;
  float maximum() const override;

  uint64_t stepCount = 0;

 private:
  uint64_t frameStart() const;
  void output();
  void advance();
};

class CurveActionVoice : public ModActionVoice {
 public:
  // One segment of the curve being played.
  struct Segment {
    double coefficient = 0.0;  // per-sample increment (linear) or factor (exponential)
    double scale = 0.0;
    double offset = 0.0;
    float duration = 0.0f;  // seconds
    float target = 0.0f;
    float curvature = 0.0f;
    float delta = 0.0f;
    uint32_t remaining = 0;  // samples left
    uint8_t shape = 255;
    bool startFlag = false;  // cleared at every segment start; not read here
    bool endFlag = false;
  };

  explicit CurveActionVoice(bool bipolar) : ModActionVoice(bipolar ? kBipolar : kUnipolar) {}

  int64_t fire(double rate) override;
  void hook() override;
  void restart() override;
  void jumpTo(uint64_t offset) override;

  double level = 0.0;
  Segment segment;

 private:
  uint32_t pointCount() const;
  void publishLevel();
  void runSamples(uint32_t samples);
  void startNextSegment(double rate);
};

}  // namespace QNT
