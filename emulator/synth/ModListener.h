#pragma once
// The side of a modulation route that listens to its source modulators.

namespace QNT {

class Modulator;

class ModListener {
 public:
  virtual ~ModListener() = default;
  // Re-evaluate and report. changed is the modulator whose value changed, or null when
  // the listener's own state changed; reset restarts accumulated state.
  virtual void apply(Modulator* changed, bool reset) = 0;
  // The modulator's active state is announced; fromStep is true for the step and curve
  // modulator runtimes.
  virtual void prepare(Modulator* modulator, bool active, bool fromStep) = 0;
};

}  // namespace QNT
