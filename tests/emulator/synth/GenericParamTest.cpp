/*
 * Checks the single process-wide GenericParam set. Each template has its own name, value type,
 * range, default, modes and host flag word. All six share magic 2121, flags 0x10, no list text,
 * index -1 and layer mask -1. Of the four templates checked, only the continuous Amplitude has a
 * display mode, factor and format text.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "synth/GenericParam.h"

namespace {

using QNT::GenericParam;

TEST(GenericParam, TemplatesHoldTheirRangesModesAndHostFlags) {
  struct Row {
    GenericParam::Template which;
    const char* name;
    int32_t type;
    float minimum, maximum, defaultValue;
    uint8_t modes;
    uint16_t flagWord;
  };
  const Row rows[] = {
      {GenericParam::kAmplitude4Bit, "Amplitude (4-bit)", 1, 0, 15, 15, 0x0B, 0x0441},
      {GenericParam::kAmplitude7Bit, "Amplitude (7-bit)", 1, 0, 127, 127, 0x0B, 0x0541},
      {GenericParam::kAmplitude, "Amplitude", 0, 0, 1, 1, 0x0B, 0x0501},
      {GenericParam::kDetune, "Detune", 1, -100, 100, 0, 0x03, 0x0541},
      {GenericParam::kTranspose, "Transpose", 1, -128, 127, 0, 0x07, 0x0541},
      {GenericParam::kFixedFreq, "Fixed Freq", 2, 0, 1, 0, 0x01, 0x0481},
  };
  for (const Row& row : rows) {
    // Rows share one loop, so the trace tags each failure with the template's name.
    SCOPED_TRACE(row.name);
    const zelvane::ParameterInfo& info = GenericParam::instance().get(row.which);
    ASSERT_NE(info.name, nullptr);
    EXPECT_STREQ(info.name, row.name);
    EXPECT_EQ(info.magic, 2121);
    EXPECT_EQ(info.type, row.type);
    EXPECT_EQ(info.minValue, row.minimum);
    EXPECT_EQ(info.maxValue, row.maximum);
    EXPECT_EQ(info.defaultValue, row.defaultValue);
    EXPECT_EQ(info.flags, 0x10) << "one action per voice";
    EXPECT_EQ(info.modes, row.modes);
    EXPECT_EQ(info.flagWord, row.flagWord);
    EXPECT_EQ(info.listText, nullptr);
    EXPECT_EQ(info.index, -1);
    EXPECT_EQ(info.layerMask, -1);
  }
}

TEST(GenericParam, OnlyTheContinuousAmplitudeShowsAsAPercentage) {
  const GenericParam& params = GenericParam::instance();
  const zelvane::ParameterInfo& amplitude = params.get(GenericParam::kAmplitude);
  // Amplitude runs from 0 to 1; display mode 11 with factor 100 and the "%3.0f" text marks it as a
  // percentage.
  EXPECT_EQ(amplitude.displayMode, 11);
  EXPECT_EQ(amplitude.factor, 100.0f);
  // The text pointer sits unaligned in the packed record: read it by value.
  const char* text = amplitude.displayText;
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "%3.0f");
  // Templates without a percentage keep factor 1, display mode 0 and no text.
  for (auto which : {GenericParam::kAmplitude4Bit, GenericParam::kDetune, GenericParam::kFixedFreq}) {
    EXPECT_EQ(params.get(which).displayMode, 0);
    EXPECT_EQ(params.get(which).factor, 1.0f);
    const char* none = params.get(which).displayText;
    EXPECT_EQ(none, nullptr);
  }
}

TEST(GenericParam, IsOneSetForTheWholeProcess) {
  // Both calls return the same address, so every caller shares one set.
  EXPECT_EQ(&GenericParam::instance(), &GenericParam::instance());
}

}  // namespace
