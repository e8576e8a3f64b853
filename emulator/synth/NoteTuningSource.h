#pragma once
// A per-note frequency table offered by the host, used in place of equal temperament.
#include <cstdint>

namespace QNT {

class NoteTuningSource {
 public:
  virtual ~NoteTuningSource() = default;
  // Frequency in Hz of a note number. Same thread as the voice manager that asks.
  virtual double noteFrequency(uint8_t note) = 0;
};

}  // namespace QNT
