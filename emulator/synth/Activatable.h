#pragma once
// Something that can be switched on and off: a modulation source, a step-modulator slot.

namespace QNT {

class Activatable {
 public:
  virtual ~Activatable() = default;
  virtual void setActive(bool on) { active_ = on; }
  bool isActive() const { return active_; }

 protected:
  bool active_ = false;
};

}  // namespace QNT
