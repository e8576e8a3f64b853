/*
 * Checks AutomSlot through a fixture that initialises slot 3 with a listener recording every
 * change it reports. The tests cover the six host records and their ids, the defaults each zone
 * starts with, and how host values for speed, rate, frame length and the other types are rounded,
 * clamped or saturated before they reach the zones. They also check that routed zone values reach
 * the listener and that upper-case names find the per-zone action lists.
 */
#include "synth/AutomSlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace QNT;

namespace {

// Keeps every reported change in order, so a test can check the count and each field of each call.
class RecordingSlotListener : public AutomSlotListener {
 public:
  struct Change {
    uint64_t slot;
    int32_t type;
    int32_t kind;
    float value;
  };
  void slotParameterChanged(uint64_t slot, int32_t type, int32_t kind, float value) override {
    changes.push_back({slot, type, kind, value});
  }
  std::vector<Change> changes;
};

class SlotFixture : public testing::Test {
 protected:
  // Slot index 3 appears in every record name as "Step3" and in every id as 3 * 16 + type.
  void SetUp() override { slot.init(3, &listener); }
  RecordingSlotListener listener;
  AutomSlot slot;
};

}  // namespace

TEST_F(SlotFixture, InitFillsTheSixHostVisibleRecords) {
  const struct {
    int32_t type;
    const char* name;
    int32_t valueType;
    float min, max, def;
    uint32_t flagSet;
  } expected[] = {
      {1, "Step3 Frame", 1, 0, 128, 0, 0x04010313},   {6, "Step3 Speed", 0, 0.25f, 8, 1, 0x04010213},
      {9, "Step3 LoopIn", 1, 0, 31, 0, 0x00010303},   {10, "Step3 LoopOut", 1, 0, 31, 31, 0x00010303},
      {11, "Step3 Delay", 1, 0, 255, 0, 0x04010303},  {13, "Step3 Ramp", 1, 0, 1023, 0, 0x04010303},
  };
  for (const auto& e : expected) {
    // Packed records: members are copied out before the checks take references.
    const zelvane::ParameterInfo& r = slot.record(e.type);
    const char* name = r.name;
    const char* display = r.displayText;
    const int16_t id = r.index;
    ASSERT_NE(name, nullptr) << e.type;
    EXPECT_STREQ(name, e.name);
    EXPECT_EQ(int32_t{r.type}, e.valueType) << e.name;
    EXPECT_EQ(float{r.minValue}, e.min) << e.name;
    EXPECT_EQ(float{r.maxValue}, e.max) << e.name;
    EXPECT_EQ(float{r.defaultValue}, e.def) << e.name;
    // Packs flags into the low byte, modes into the next byte and flagWord into the top 16 bits.
    // Frame's 0x04010313 therefore means flags 0x13, modes 0x03 and flagWord 0x0401.
    const uint32_t flagSet = r.flags | (r.modes << 8) | (uint32_t{r.flagWord} << 16);
    EXPECT_EQ(flagSet, e.flagSet) << e.name;
    // Ids follow slot * 16 + type, so Step3 Ramp (type 13) is 3 * 16 + 13 = 61.
    EXPECT_EQ(id, 3 * 16 + e.type) << e.name;
    EXPECT_EQ(int32_t{r.displayMode}, 0) << e.name;
    EXPECT_EQ(display, nullptr) << e.name;
  }
  // The remaining ten of the sixteen types have no record; with the six above that covers all
  // sixteen.
  for (int32_t type : {0, 2, 3, 4, 5, 7, 8, 12, 14, 15}) {
    const char* name = slot.record(type).name;
    EXPECT_EQ(name, nullptr) << type;
  }

  std::vector<zelvane::ParameterInfo> list;
  slot.collectParameters(list);
  // The vector starts empty and receives only the six named records, in type order from Frame to
  // Ramp.
  ASSERT_EQ(list.size(), 6u);
  EXPECT_STREQ(list[0].name, "Step3 Frame");
  EXPECT_STREQ(list[5].name, "Step3 Ramp");
}

TEST_F(SlotFixture, InitBindsEveryZoneAtItsDefaults) {
  for (uint64_t b = 0; b < AutomSlot::kZones; ++b) {
    const AutomSlotZone& zone = slot.zone(b);
    EXPECT_EQ(zone.slotIndex, 3u);
    EXPECT_EQ(zone.loopOut, 31u);
    EXPECT_EQ(zone.rampStep, 1.0f);
    for (size_t v = 0; v < AutomSlotZone::kVoices; ++v) {
      // A rate of 1/16 is the default numerator 1 over denominator 16 at speed 1, as the rate
      // cases below read back.
      EXPECT_FLOAT_EQ(zone.rate[v], 1.0f / 16.0f);
      EXPECT_EQ(zone.frame[v], 0u);
    }
  }
  EXPECT_TRUE(listener.changes.empty()) << "defaults are not routed values";
}

TEST_F(SlotFixture, SpeedTwoHalvesEveryZoneRate) {
  // Each rate is numerator / denominator / speed, so speed 2 gives 1 / 16 / 2 = 1/32.
  slot.setParameter(kSlotSpeed, 2.0);
  EXPECT_EQ(slot.getParameter(kSlotSpeed), 2.0f);
  for (uint64_t b = 0; b < AutomSlot::kZones; ++b)
    for (size_t v = 0; v < AutomSlotZone::kVoices; ++v) EXPECT_FLOAT_EQ(slot.zone(b).rate[v], 1.0f / 32.0f);
}

TEST_F(SlotFixture, RateNumeratorAndDenominatorRoundAndStayAtLeastOne) {
  const struct {
    int32_t type;
    double value;
    float numerator, denominator;
  } cases[] = {
      {kSlotRateDenominator, 0.0, 1, 1},     {kSlotRateDenominator, -7.0, 1, 1}, {kSlotRateDenominator, 7.6, 1, 8},
      {kSlotRateNumerator, 3.4, 3, 16},      {kSlotRateNumerator, NAN, 1, 16},   {kSlotRateNumerator, 1e300, 2147483647.0f, 16},
  };
  for (const auto& c : cases) {
    // Each case uses a fresh slot, so it starts from numerator 1 over denominator 16; init takes a
    // null listener here.
    AutomSlot s;
    s.init(0, nullptr);
    s.setParameter(c.type, c.value);
    EXPECT_EQ(s.getParameter(kSlotRateNumerator), c.numerator) << c.value;
    EXPECT_EQ(s.getParameter(kSlotRateDenominator), c.denominator) << c.value;
    EXPECT_FLOAT_EQ(s.zone(9).rate[5], c.numerator / c.denominator) << c.value;
  }
}

// A length of 64 moves the LoopIn and LoopOut maxima to 64 - 1 = 63. The zones keep loopOut 31
// until LoopOut itself is set.
TEST_F(SlotFixture, FrameLengthMovesTheLoopMaximaAndKeepsLoopOut) {
  slot.setParameter(kSlotFrameLength, 64.0);
  EXPECT_EQ(float{slot.record(kSlotLoopIn).maxValue}, 63.0f);
  EXPECT_EQ(float{slot.record(kSlotLoopOut).maxValue}, 63.0f);
  EXPECT_EQ(slot.zone(0).loopOut, 31u);
  slot.setParameter(kSlotLoopOut, 50.0);
  EXPECT_EQ(slot.zone(4).loopOut, 50u);
}

TEST_F(SlotFixture, FrameLengthFromTheHostIsNeverBelowZero) {
  const struct {
    double value;
    uint64_t expected;
  } cases[] = {{-5.0, 0}, {NAN, 0}, {-INFINITY, 0}, {16.9, 16}, {INFINITY, UINT64_MAX}, {1e30, UINT64_MAX}};
  for (const auto& c : cases) {
    // Resetting to 32 first keeps each case independent of the one before it.
    slot.setParameter(kSlotFrameLength, 32.0);
    slot.setParameter(kSlotFrameLength, c.value);
    EXPECT_EQ(slot.frameLength, c.expected) << c.value;
  }
  slot.setParameter(kSlotFrameLength, 32.0);
  // A length of 0 leaves the maxima at the 31 that length 32 set.
  slot.setParameter(kSlotFrameLength, 0.0);
  EXPECT_EQ(float{slot.record(kSlotLoopOut).maxValue}, 31.0f) << "a length of 0 leaves the maxima";
}

// Integer types truncate toward zero: 2.9 reads 2, -1.5 reads -1 and 2.7 reads 2. NaN reads 0 and
// 1e12 saturates at INT32_MAX. Swing reads back divided by 100, and the raw types 3 and 15 read 0
// after being set to 7.
TEST_F(SlotFixture, SetAndGetEveryType) {
  const struct {
    int32_t type;
    double value;
    float readBack;
  } cases[] = {
      {kSlotFrame, 2, 2},          {kSlotPlayMode, 2.9, 2},        {kSlotTimingMode, -1.5, -1},
      {kSlotTriggerMode, 3, 3},    {kSlotPlayMode, 1e12, 2147483647.0f}, {kSlotTimingMode, std::nan(""), 0},
      {kSlotLoopIn, 4, 4},         {kSlotLoopOut, 9, 9},           {kSlotDelay, 2.7, 2},
      {kSlotRamp, 4, 4},           {kSlotSwing, 25, 0.25f},        {kSlotSwing, 50, 0.5f},
      {3, 7, 0},                   {15, 7, 0},
  };
  for (const auto& c : cases) {
    slot.setParameter(c.type, c.value);
    EXPECT_FLOAT_EQ(slot.getParameter(c.type), c.readBack) << c.type << " = " << c.value;
  }
}

// Zone values are clamped to the record ranges: frame 500 becomes 128 and speed 100 becomes 8,
// which makes the rate 1/16/8 = 1/128. Ramp 4 gives rampStep 0.25, while the default ramp 0 gives
// 1.
TEST_F(SlotFixture, ZoneValuesFollowTheBaseValuesClampedToTheRecords) {
  slot.setParameter(kSlotFrame, 500);
  slot.setParameter(kSlotDelay, 3);
  slot.setParameter(kSlotRamp, 4);
  slot.setParameter(kSlotLoopIn, 2);
  slot.setParameter(kSlotSpeed, 100);
  const AutomSlotZone& zone = slot.zone(7);
  EXPECT_EQ(zone.frame[5], 128u);
  EXPECT_EQ(zone.delay, 3);
  EXPECT_EQ(zone.rampStep, 0.25f);
  EXPECT_EQ(zone.loopIn, 2u);
  EXPECT_EQ(zone.speed[0], 8.0f);
  EXPECT_FLOAT_EQ(zone.rate[0], 1.0f / 128.0f);
}

// Only calls whose flag is true are forwarded, as slot 3, the type, kind 1 and the value. The
// false Ramp call is not reported and leaves rampStep at 1. Speed 4 on voice 4 gives 1/16/4 =
// 1/64.
TEST_F(SlotFixture, RoutedValuesReachTheListenerAsKindOne) {
  AutomSlotZone& zone = slot.zone(2);
  zone.onRouteValue(4, kSlotSpeed, true, 4.0f);
  zone.onRouteValue(0, kSlotFrame, true, -3.0f);
  zone.onRouteValue(0, kSlotRamp, false, 0.0f);
  ASSERT_EQ(listener.changes.size(), 2u);
  EXPECT_EQ(listener.changes[0].slot, 3u);
  EXPECT_EQ(listener.changes[0].type, kSlotSpeed);
  EXPECT_EQ(listener.changes[0].kind, 1);
  EXPECT_EQ(listener.changes[0].value, 4.0f);
  EXPECT_FLOAT_EQ(zone.rate[4], 1.0f / 64.0f);
  EXPECT_EQ(zone.frame[0], 0u) << "a negative frame is frame 0";
  EXPECT_EQ(zone.rampStep, 1.0f);
}

// Names match only in upper case and only with this slot's number. Frame and Speed each give six
// actions and the other types one. Zone 10 finds nothing, and the span returned for zone 5 points
// into that zone's own speed list.
TEST_F(SlotFixture, FindParameterActionsByUpperCaseName) {
  const struct {
    const char* name;
    size_t count;
    int32_t type;
  } cases[] = {
      {"STEP3 FRAME", 6, kSlotFrame},     {"STEP3 SPEED", 6, kSlotSpeed}, {"STEP3 LOOPIN", 1, kSlotLoopIn},
      {"STEP3 LOOPOUT", 1, kSlotLoopOut}, {"STEP3 DELAY", 1, kSlotDelay}, {"STEP3 RAMP", 1, kSlotRamp},
      {"STEP3 FOO", 0, 0},                {"Step3 Speed", 0, 0},          {"STEP0 FRAME", 0, 0},
  };
  for (const auto& c : cases) {
    std::span<ParameterAction> actions = slot.findParameterActions(5, c.name);
    ASSERT_EQ(actions.size(), c.count) << c.name;
    if (c.count) {
      EXPECT_EQ(actions[0].type(), c.type) << c.name;
    }
  }
  EXPECT_EQ(slot.findParameterActions(5, "STEP3 SPEED").data(), slot.zone(5).actions(AutomSlotZone::kSpeedList).data());
  EXPECT_TRUE(slot.findParameterActions(10, "STEP3 SPEED").empty());
}
