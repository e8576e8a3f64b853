#pragma once
// The parameter templates that every per-voice parameter of the layers and the voice
// managers is built from. One process-wide set; parameter actions keep pointers to it,
// so it lives until the process ends.
#include <cstddef>

#include "ZVK/ParameterInfo.h"

namespace QNT {

class GenericParam {
 public:
  enum Template : size_t {
    kAmplitude4Bit = 0,
    kAmplitude7Bit = 1,
    kAmplitude = 2,
    kDetune = 3,
    kTranspose = 4,
    kFixedFreq = 5,
  };
  static constexpr size_t kTemplateCount = 6;
  // Bit of the flag byte: one value, and one parameter action, per voice.
  static constexpr uint8_t kFlagPerVoice = 0x10;

  // Built on first use. Any thread.
  static GenericParam& instance();

  const zelvane::ParameterInfo& get(Template which) const { return templates_[which]; }

  GenericParam(const GenericParam&) = delete;
  GenericParam& operator=(const GenericParam&) = delete;

 private:
  GenericParam();
  zelvane::ParameterInfo templates_[kTemplateCount];
};

}  // namespace QNT
