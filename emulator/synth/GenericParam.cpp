/*
 * Builds the process-wide parameter templates once, from a constant table holding each template's
 * name, type, range, default, mode byte and flag word. Every template's flag byte is then replaced
 * by the per-voice bit, and only the continuous amplitude gets a percent display.
 */
#include "synth/GenericParam.h"

namespace QNT {

namespace {

using zelvane::ParameterInfo;

struct TemplateRow {
  const char* name;
  int32_t type;
  float minimum, maximum, defaultValue;
  uint8_t modes;
  uint16_t flagWord;
};

constexpr TemplateRow kRows[GenericParam::kTemplateCount] = {
    {"Amplitude (4-bit)", ParameterInfo::Stepped, 0.0f, 15.0f, 15.0f, 0x0B, 0x0441},
    {"Amplitude (7-bit)", ParameterInfo::Stepped, 0.0f, 127.0f, 127.0f, 0x0B, 0x0541},
    {"Amplitude", ParameterInfo::Continuous, 0.0f, 1.0f, 1.0f, 0x0B, 0x0501},
    {"Detune", ParameterInfo::Stepped, -100.0f, 100.0f, 0.0f, 0x03, 0x0541},
    {"Transpose", ParameterInfo::Stepped, -128.0f, 127.0f, 0.0f, 0x07, 0x0541},
    {"Fixed Freq", ParameterInfo::Boolean, 0.0f, 1.0f, 0.0f, 0x01, 0x0481},
};

// The continuous amplitude shows as a percentage.
constexpr int32_t kPercentDisplayMode = 11;

}  // namespace

GenericParam& GenericParam::instance() {
  // A function-local static: built on the first call, with initialization the language makes
  // thread-safe, and kept until the process ends, so references handed out stay valid.
  static GenericParam params;
  return params;
}

GenericParam::GenericParam() {
  for (size_t i = 0; i < kTemplateCount; ++i) {
    const TemplateRow& row = kRows[i];
    templates_[i] = ParameterInfo(row.name, row.type, row.modes, row.flagWord, row.minimum,
                                  row.maximum, row.defaultValue);
    // Assigned rather than OR-ed, so every template carries only the per-voice bit, whatever the
    // constructor set in the flag byte.
    templates_[i].flags = kFlagPerVoice;
  }
  // The continuous amplitude alone is shown as a percentage; the stepped amplitudes keep their raw
  // ranges.
  ParameterInfo& amplitude = templates_[kAmplitude];
  amplitude.displayMode = kPercentDisplayMode;
  amplitude.factor = 100.0f;
  amplitude.setDisplayText("%3.0f");
}

}  // namespace QNT
