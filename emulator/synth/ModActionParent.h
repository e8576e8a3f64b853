#pragma once
// What a source block knows of a step-modulator slot's action: enough to own it and to
// ask a voice's step length.
#include <cstdint>

namespace QNT {

class ModActionParent {
 public:
  virtual ~ModActionParent() = default;
  // Seconds of one step for the voice.
  virtual float stepSeconds(uint64_t voice) = 0;
};

}  // namespace QNT
