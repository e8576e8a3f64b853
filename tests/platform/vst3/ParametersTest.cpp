/*
 * Exercises the parameter types a plugin exposes to a host. A plain Parameter has equal normalized
 * and plain values. A RangeParameter maps 0..1 onto a min..max span, either continuously or in
 * integer steps, and a StringListParameter maps 0..1 onto item indexes. The ParameterContainer
 * owns them. Each table test checks both conversion directions, the text shown for a value and the
 * parsing of typed text back into a normalized value, including where results are clamped and
 * where they are not.
 */
#include "vst3/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Renders a normalized value through the parameter's own formatting into a fixed String128 buffer
// and returns it as a comparable string.
std::u16string text(const Parameter& p, ParamValue normalized) {
  String128 s;
  p.toString(normalized, s);
  return s;
}

TEST(ParametersTest, PlainParameterConvertsOneToOne) {
  // Arguments run title, id, units, default normalized value, step count, flags, unit id and short
  // title, as the getInfo checks below read them back.
  Parameter p(u"Gain", 7, u"dB", 0.25, 0, ParameterInfo::kCanAutomate, 3, u"G");
  EXPECT_EQ(p.getInfo().id, 7u);
  EXPECT_EQ(std::u16string(p.getInfo().title), u"Gain");
  EXPECT_EQ(std::u16string(p.getInfo().units), u"dB");
  EXPECT_EQ(std::u16string(p.getInfo().shortTitle), u"G");
  EXPECT_EQ(p.getInfo().unitId, 3);
  EXPECT_EQ(p.getNormalized(), 0.25);
  EXPECT_EQ(p.toPlain(0.7), 0.7);
  EXPECT_EQ(p.toNormalized(0.3), 0.3);

  struct Case {
    int32 steps;
    ParamValue value;
    std::u16string text;
  } cases[] = {{0, 0.5, u"0.5000"}, {0, 0.123456, u"0.1235"}, {1, 0.5, u"Off"}, {1, 0.51, u"On"},
               {2, 1.0, u"1.0000"}};
  // The step count alone picks the text: 0 and 2 print four decimals and 1 prints Off or On. Since
  // 0.5 still counts as Off, On needs a value above one half.
  for (const Case& c : cases) {
    Parameter q(u"x", 1, nullptr, 0.0, c.steps);
    EXPECT_EQ(text(q, c.value), c.text) << c.steps << " " << c.value;
  }
}

TEST(ParametersTest, PlainParameterReadsNumbersUnclamped) {
  Parameter p(u"x", 1);
  ParamValue v = 0;
  // A plain parameter parses any number, so 1.5 comes back outside 0..1 untouched, while text that
  // is not a number, empty text included, fails.
  EXPECT_TRUE(p.fromString(u"1.5", v));
  EXPECT_EQ(v, 1.5);
  EXPECT_FALSE(p.fromString(u"abc", v));
  EXPECT_FALSE(p.fromString(u"", v));
}

TEST(ParametersTest, SetNormalizedClampsAndReportsChange) {
  Parameter p(u"x", 1);
  // setNormalized stores the value clamped to 0..1 and returns whether the stored value changed,
  // so setting 1.0 again after the clamp reports no change.
  EXPECT_TRUE(p.setNormalized(1.7));
  EXPECT_EQ(p.getNormalized(), 1.0);
  EXPECT_FALSE(p.setNormalized(1.0));
  EXPECT_TRUE(p.setNormalized(-3));
  EXPECT_EQ(p.getNormalized(), 0.0);
}

TEST(ParametersTest, LongTextsAreCutTo127Units) {
  const std::u16string title(200, u't');
  Parameter p(title.c_str(), 1);
  // Titles are cut to 127 units so the 128-unit field keeps room for its terminating zero.
  EXPECT_EQ(std::u16string(p.getInfo().title), std::u16string(127, u't'));
}

TEST(ParametersTest, ContinuousRangeParameterTable) {
  RangeParameter p(u"Freq", 1, u"Hz", 20.0, 220.0, 70.0);
  // The default is stored normalized: (70 - 20) / (220 - 20) = 0.25.
  EXPECT_DOUBLE_EQ(p.getInfo().defaultNormalizedValue, 0.25);
  EXPECT_DOUBLE_EQ(p.getNormalized(), 0.25);
  struct Case {
    ParamValue normalized;
    ParamValue plain;
    std::u16string text;
  } cases[] = {{0.0, 20.0, u"20.0000"}, {0.5, 120.0, u"120.0000"}, {1.0, 220.0, u"220.0000"}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(p.toPlain(c.normalized), c.plain);
    EXPECT_DOUBLE_EQ(p.toNormalized(c.plain), c.normalized);
    EXPECT_EQ(text(p, c.normalized), c.text);
  }
  ParamValue v = 0;
  // Typed text is read as a plain value and normalized, so 120 gives (120 - 20) / 200 = 0.5, and
  // numbers outside the span are clamped for a continuous range.
  EXPECT_TRUE(p.fromString(u"120", v));
  EXPECT_DOUBLE_EQ(v, 0.5);
  EXPECT_TRUE(p.fromString(u"5000", v));  // clamped to the range
  EXPECT_DOUBLE_EQ(v, 1.0);
  EXPECT_TRUE(p.fromString(u"-5", v));
  EXPECT_DOUBLE_EQ(v, 0.0);
  EXPECT_FALSE(p.fromString(u"high", v));
}

TEST(ParametersTest, OneStepRangeParameterJudgesOnOffOnThePlainValue) {
  RangeParameter p(u"Switch", 1, nullptr, 0.0, 10.0, 0.0, 1);
  // Both inputs lie below normalized 0.5, so judging the normalized value would give Off twice; On
  // for 0.06 shows the threshold is applied to the plain value.
  EXPECT_EQ(text(p, 0.04), u"Off");  // plain 0.4
  EXPECT_EQ(text(p, 0.06), u"On");   // plain 0.6
}

TEST(ParametersTest, IntegerRangeParameterTable) {
  // stepCount = max - min, as integer parameters are sized.
  RangeParameter p(u"Octave", 1, nullptr, 0.0, 7.0, 3.0, 7);
  // With a step count the default is normalized by the step count: 3 / 7.
  EXPECT_DOUBLE_EQ(p.getInfo().defaultNormalizedValue, 3.0 / 7.0);
  struct Case {
    ParamValue normalized;
    ParamValue plain;
  } toPlain[] = {{0.0, 0}, {0.124, 0}, {0.125, 1}, {0.5, 4}, {0.874, 6}, {0.875, 7}, {1.0, 7}};
  // toPlain is min + min(stepCount, trunc(normalized * (stepCount + 1))). So 0.124 * 8 = 0.992
  // gives 0, 0.125 * 8 = 1 gives 1, 0.874 * 8 = 6.992 gives 6, and 1.0 * 8 = 8 is capped at 7.
  for (const Case& c : toPlain) EXPECT_DOUBLE_EQ(p.toPlain(c.normalized), c.plain) << c.normalized;
  // Every integer from 0 to 7 survives the round trip, since toNormalized(i) = i / 7 lands inside
  // the bucket that maps back to i.
  for (int i = 0; i <= 7; ++i) EXPECT_DOUBLE_EQ(p.toPlain(p.toNormalized(i)), i) << i;
  EXPECT_EQ(text(p, 0.5), u"4");
  ParamValue v = 0;
  // Typed integers are normalized by the step count without the clamping a continuous range
  // applies: 2 gives 2 / 7 and 9 gives 9 / 7.
  EXPECT_TRUE(p.fromString(u"2", v));
  EXPECT_DOUBLE_EQ(v, 2.0 / 7.0);
  EXPECT_TRUE(p.fromString(u"9", v));  // not clamped
  EXPECT_DOUBLE_EQ(v, 9.0 / 7.0);
  EXPECT_FALSE(p.fromString(u"x", v));
}

TEST(ParametersTest, IntegerRangeDividesByStepCountNotByTheRange) {
  RangeParameter p(u"Odd", 1, nullptr, -2.0, 10.0, 0.0, 4);
  // Normalizing divides by the step count 4, not by the span 12: (2 - -2) / 4 = 1.0.
  EXPECT_DOUBLE_EQ(p.toNormalized(2.0), 1.0);
  EXPECT_DOUBLE_EQ(p.toPlain(0.99), 2.0);  // min + min(4, trunc(0.99 * 5))
}

TEST(ParametersTest, EmptyRangeGivesZeroInsteadOfDividingByZero) {
  RangeParameter p(u"Fixed", 1, nullptr, 5.0, 5.0, 5.0);
  // With min equal to max the default normalizes to 0 rather than the NaN of 0 / 0.
  EXPECT_EQ(p.getInfo().defaultNormalizedValue, 0.0);
  EXPECT_FALSE(std::isnan(p.toNormalized(5.0)));
}

TEST(ParametersTest, StringListParameterTable) {
  StringListParameter p(u"Mode", 1);
  EXPECT_EQ(p.getInfo().stepCount, -1);
  EXPECT_EQ(p.getInfo().flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
  // With no items yet, both directions convert to 0.
  EXPECT_EQ(p.toPlain(0.7), 0.0);  // no items yet
  EXPECT_EQ(p.toNormalized(1.0), 0.0);
  for (const char16_t* item : {u"A", u"B", u"C"}) p.appendString(item);
  EXPECT_EQ(p.getInfo().stepCount, 2);  // items - 1
  EXPECT_EQ(p.getNormalized(), 0.0);
  struct Case {
    ParamValue normalized;
    ParamValue index;
    std::u16string text;
  } cases[] = {{0.0, 0, u"A"}, {0.33, 0, u"A"}, {0.34, 1, u"B"}, {0.5, 1, u"B"}, {0.67, 2, u"C"}, {1.0, 2, u"C"}};
  // With three items the index is min(2, trunc(normalized * 3)). So 0.33 gives 0.99 and index 0,
  // 0.34 gives 1.02 and index 1, 0.67 gives 2.01 and index 2, and 1.0 gives 3, capped at 2.
  for (const Case& c : cases) {
    EXPECT_EQ(p.toPlain(c.normalized), c.index) << c.normalized;
    EXPECT_EQ(text(p, c.normalized), c.text) << c.normalized;
  }
  // Indexes normalize by the step count: 1 / 2 = 0.5, and typing the last item C gives 2 / 2 =
  // 1.0.
  EXPECT_DOUBLE_EQ(p.toNormalized(1), 0.5);
  ParamValue v = 0;
  EXPECT_TRUE(p.fromString(u"C", v));
  EXPECT_DOUBLE_EQ(v, 1.0);
  EXPECT_FALSE(p.fromString(u"c", v));  // exact compare
  EXPECT_FALSE(p.fromString(u"", v));
}

TEST(ParametersTest, SingleItemListStaysAtItsOnlyItem) {
  StringListParameter p(u"One", 1);
  p.appendString(u"Only");
  EXPECT_EQ(p.getInfo().stepCount, 0);
  // With a step count of 0, even normalized 1.0 maps to index 0, the only item.
  EXPECT_EQ(p.toPlain(1.0), 0.0);
  EXPECT_EQ(text(p, 1.0), u"Only");
}

TEST(ParametersTest, ContainerKeepsOrderAndTheNewestParameterOfAnId) {
  ParameterContainer c;
  // Ids may repeat: the container keeps all three entries in insertion order for index lookup,
  // while lookup by id gives the one added last.
  c.addParameter(std::make_unique<Parameter>(u"first", 5));
  c.addParameter(std::make_unique<Parameter>(u"second", 2));
  c.addParameter(std::make_unique<Parameter>(u"again", 5));
  EXPECT_EQ(c.getParameterCount(), 3);
  EXPECT_EQ(std::u16string(c.getParameterByIndex(0)->getInfo().title), u"first");
  EXPECT_EQ(std::u16string(c.getParameterByIndex(1)->getInfo().title), u"second");
  EXPECT_EQ(std::u16string(c.getParameter(5)->getInfo().title), u"again");
  // Index lookups outside 0..count-1 and unknown ids return null.
  EXPECT_EQ(c.getParameterByIndex(3), nullptr);
  EXPECT_EQ(c.getParameterByIndex(-1), nullptr);
  EXPECT_EQ(c.getParameter(9), nullptr);
  c.removeAll();
  EXPECT_EQ(c.getParameterCount(), 0);
  EXPECT_EQ(c.getParameter(5), nullptr);
}

}  // namespace
