/*
 * Exercises ParameterAction, which combines a parameter's base value with routed modulator values
 * in one of four modes and reports each result to a listener. A fixture binds the action to a
 * continuous parameter with a chosen range, default, allowed modes and flags, then drops the init
 * report. Routes built by route() start neutral. Publishing on a source re-evaluates the action
 * through the modulator's listener chain, so lastValue reads the newest report. The tests cover
 * offset, replace, accumulate and scale arithmetic, source kinds and curves, controls, NaN
 * handling, mirroring and route registration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "RecordingListeners.h"
#include "synth/Modulator.h"
#include "synth/ModCurves.h"
#include "synth/ParameterAction.h"

namespace {

using QNT::ParameterAction;
using QNT::RouteEntry;
using synth_test::RecordingActionListener;
using zelvane::ParameterInfo;

// This quiet NaN serves both as a published source value and, negated, as a route bound.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// This mask is used as the allowed modes whenever a test does not restrict them. The
// forbidden-mode test passes a narrower mask instead.
constexpr uint8_t kAllModes = 0x0F;

// A modulator of a kind that routes do not know.
class OddKindModulator : public QNT::Modulator {
 public:
  // This kind lies outside the unipolar, bipolar and raw kinds. Routes then use the plain source
  // value, and as a control it scales nothing.
  uint8_t kind() const override { return 5; }
};

// One action bound to a parameter of the given range, with its reports recorded.
class ActionFixture : public testing::Test {
 protected:
  void bind(float minimum, float maximum, float base, uint8_t modes = kAllModes, uint8_t flags = 0) {
    // Rebinding reassigns the same info member and calls init again, so one fixture instance can
    // run several cases in a loop.
    info = ParameterInfo("Test", ParameterInfo::Continuous, modes, 0, minimum, maximum, base);
    info.flags = flags;
    action.init(3, 17, &info, &listener);
    // init reports the default once. Clearing here leaves only the reports the test itself causes.
    listener.reports.clear();
  }

  // A route with neutral numbers: MIN 0, MAX 1, AMOUNT 1.
  static RouteEntry route(QNT::Modulator* source, float amount = 1.0f) {
    // min, offset, curves, control and normalise keep their RouteEntry defaults; only source,
    // amount and max are set.
    RouteEntry entry;
    entry.source = source;
    entry.amount = amount;
    entry.max = 1.0f;
    return entry;
  }

  // Precondition: at least one report since bind, because back() on an empty vector is undefined.
  float lastValue() const { return listener.reports.back().value; }
  bool lastRouted() const { return listener.reports.back().routed; }

  ParameterInfo info;
  RecordingActionListener listener;
  ParameterAction action;
};

TEST_F(ActionFixture, InitReportsTheDefaultClampedToTheRange) {
  // The default 200 lies above the maximum 127, so init clamps it and reports 127.
  info = ParameterInfo("Test", ParameterInfo::Continuous, kAllModes, 0, 0.0f, 127.0f, 200.0f);
  action.init(3, 17, &info, &listener);
  ASSERT_EQ(listener.reports.size(), 1u);
  EXPECT_EQ(listener.reports[0].index, 3u);
  EXPECT_EQ(listener.reports[0].type, 17);
  EXPECT_FALSE(listener.reports[0].routed);
  EXPECT_EQ(listener.reports[0].value, 127.0f);
  EXPECT_EQ(action.baseValue(), 127.0f);
  EXPECT_EQ(action.mode(), ParameterAction::kOffset);
}

TEST_F(ActionFixture, OffsetAddsRoutesInUnitsOfTheMaximumAndClamps) {
  bind(0.0f, 127.0f, 100.0f);
  QNT::MIDI7Modulator source;
  source.publish(0.5f);
  action.addRoute(route(&source, 0.5f));  // 100 + 0.5 x 0.5 x 127 = 131.75
  EXPECT_EQ(lastValue(), 127.0f);
  EXPECT_TRUE(lastRouted());
  source.publish(0.1f);  // 100 + 0.1 x 0.5 x 127
  EXPECT_FLOAT_EQ(lastValue(), 106.35f);
}

TEST_F(ActionFixture, UnipolarSourcesOutsideMinMaxGiveTheBoundItself) {
  bind(0.0f, 10.0f, 0.0f);
  QNT::MIDI7Modulator source;
  RouteEntry entry = route(&source, 1.0f);
  entry.min = 0.2f;
  entry.max = 0.8f;
  entry.offset = 5.0f;  // not applied to a bound
  // Source 0.9 lies above max and reports 0.8; 0.1 lies below min and reports 0.2. Each bound is
  // passed through as is, not scaled by the range of 10. Only an in-bounds value gets the offset
  // and the range scale.
  source.publish(0.9f);
  action.addRoute(entry);
  EXPECT_EQ(lastValue(), 0.8f);
  source.publish(0.1f);
  EXPECT_EQ(lastValue(), 0.2f);
  source.publish(0.5f);
  EXPECT_FLOAT_EQ(lastValue(), 10.0f);  // (0.5 + 5) x 10, clamped
}

TEST_F(ActionFixture, BipolarSourcesFollowTheirCurve) {
  const struct {
    int curve;
    float expected;
  } cases[] = {{0, -100.0f}, {1, 100.0f}, {8, -100.0f}, {9, 100.0f}};
  for (const auto& c : cases) {
    bind(-100.0f, 100.0f, 0.0f);
    QNT::PitchBendModulator bend;
    bend.publish(-1.0f);
    RouteEntry entry = route(&bend);
    entry.sourceCurve = c.curve;
    entry.min = entry.max = 0.0f;  // bipolar sources skip the MIN/MAX test
    action.addRoute(entry);
    EXPECT_EQ(lastValue(), c.expected) << "curve " << c.curve;
    // Clearing between cases unregisters the action from this loop's bend before that object goes
    // out of scope.
    action.clearRoutes();
  }
}

TEST_F(ActionFixture, RawSourcesAddTheirNumberOrItsNormalisedShare) {
  bind(0.0f, 254.0f, 10.0f);
  QNT::MIDI7ModulatorRaw key;
  key.publish(60.0f);
  RouteEntry entry = route(&key);
  entry.sourceCurve = QNT::kCurveSquared;  // curves, offsets and MIN/MAX do not apply
  entry.offset = 3.0f;
  entry.max = 0.0f;
  action.addRoute(entry);
  // The result is the base 10 plus the raw 60 at amount 1; the squared curve, offset 3 and max 0
  // change nothing.
  EXPECT_EQ(lastValue(), 70.0f);
  entry.normalise = true;  // x 254 / 127
  action.addRoute(entry);
  // Adding the same source again replaces the earlier route. Normalised, the key gives 60 x 254 /
  // 127 = 120, plus the base 10.
  EXPECT_EQ(lastValue(), 130.0f);
}

TEST_F(ActionFixture, ControlScalesTheRouteThroughItsCurve) {
  bind(0.0f, 100.0f, 0.0f);
  QNT::MIDI7Modulator source, control;
  source.publish(1.0f);
  control.publish(0.5f);
  RouteEntry entry = route(&source);
  entry.control = &control;
  entry.controlCurve = QNT::kCurveSquared;
  action.addRoute(entry);
  // The squared control 0.5 gives 0.25, which scales the full source 1 x 100 down to 25.
  EXPECT_EQ(lastValue(), 25.0f);
  control.publish(1.0f);  // a control change re-evaluates the action
  EXPECT_EQ(lastValue(), 100.0f);
  // A control of an unknown kind scales nothing.
  OddKindModulator odd;
  odd.publish(0.0f);
  entry.control = &odd;
  // The same source re-added replaces the route with one controlled by odd. The result stays 100,
  // because odd scales nothing.
  action.addRoute(entry);
  EXPECT_EQ(lastValue(), 100.0f);
}

TEST_F(ActionFixture, SourcesOfUnknownKindGiveTheirValue) {
  bind(0.0f, 100.0f, 10.0f);
  OddKindModulator odd;
  odd.publish(7.0f);
  action.addRoute(route(&odd, 3.0f));
  // An unknown kind is added as a plain number: 10 + 7 x 3.
  EXPECT_EQ(lastValue(), 17.0f);
}

TEST_F(ActionFixture, InactiveSourcesAreLeftOut) {
  bind(0.0f, 100.0f, 10.0f);
  QNT::MIDI7Modulator quiet, loud;
  loud.publish(0.5f);
  action.addRoute(route(&quiet));
  // quiet was never published, so it is inactive and the base is reported unrouted.
  EXPECT_EQ(lastValue(), 10.0f);
  EXPECT_FALSE(lastRouted());
  action.addRoute(route(&loud));
  // 10 + 0.5 x 1 x 100; the inactive quiet route adds nothing.
  EXPECT_EQ(lastValue(), 60.0f);
  loud.setActive(false);
  // setBaseValue re-evaluates. With no active source left, the report is the new base, unrouted.
  action.setBaseValue(20.0f);
  EXPECT_EQ(lastValue(), 20.0f);
  EXPECT_FALSE(lastRouted());
}

TEST_F(ActionFixture, HostValuesAreMirroredWhenTheParameterSaysSo) {
  bind(0.0f, 127.0f, 0.0f, kAllModes, ParameterAction::kFlagMirrored);
  action.setHostValue(30.0f);
  // Mirroring gives maximum plus minimum minus the host value, 127 + 0 - 30 = 97. 500 is clamped
  // to 127 first and mirrors to 0.
  EXPECT_EQ(action.baseValue(), 97.0f);
  EXPECT_EQ(lastValue(), 97.0f);
  action.setHostValue(500.0f);  // clamped before mirroring
  EXPECT_EQ(action.baseValue(), 0.0f);
  action.setBaseValue(30.0f);  // base values are never mirrored
  EXPECT_EQ(action.baseValue(), 30.0f);
}

TEST_F(ActionFixture, ModesThatTheParameterForbidsAreRefusedSilently) {
  // This mask allows scale but not accumulate. A refused mode keeps the current mode and reports
  // nothing.
  bind(0.0f, 100.0f, 50.0f, 0x0B);
  EXPECT_FALSE(action.setMode(ParameterAction::kAccum));
  EXPECT_EQ(action.mode(), ParameterAction::kOffset);
  EXPECT_TRUE(listener.reports.empty());
  EXPECT_TRUE(action.setMode(ParameterAction::kScale));
  EXPECT_EQ(action.mode(), ParameterAction::kScale);
  EXPECT_EQ(listener.reports.size(), 1u);
}

TEST_F(ActionFixture, ModesOutsideTheFourReportNothing) {
  bind(0.0f, 100.0f, 50.0f);
  // Mode 3 is none of the named modes, yet it passes the allowed-mode check. After that the action
  // evaluates without reporting.
  EXPECT_TRUE(action.setMode(3));  // allowed bits overlap
  action.setBaseValue(20.0f);
  EXPECT_TRUE(listener.reports.empty());
}

TEST_F(ActionFixture, AccumKeepsAddingWhileTheSourceReports) {
  bind(0.0f, 100.0f, 10.0f);
  QNT::MIDI7ModulatorRaw source;  // raw: the route is worth its value, 2.0
  source.publish(2.0f);
  ASSERT_TRUE(action.setMode(ParameterAction::kAccum));
  EXPECT_EQ(lastValue(), 10.0f);  // no route yet, value 0
  EXPECT_FALSE(lastRouted());
  action.addRoute(route(&source));
  EXPECT_EQ(lastValue(), 12.0f);
  for (float expected : {14.0f, 16.0f, 18.0f}) {
    source.publish(2.0f);
    EXPECT_EQ(lastValue(), expected);
  }
  // value holds the accumulated route total: four reports of 2 each make 8 above the base 10.
  EXPECT_EQ(action.value, 8.0f);
  action.setHostValue(20.0f);  // restarts from the new base plus one route value
  EXPECT_EQ(lastValue(), 22.0f);
  EXPECT_EQ(action.value, 2.0f);
}

TEST_F(ActionFixture, ReplaceReportsTheChangedRouteOrTheFirstActiveOne) {
  bind(0.0f, 100.0f, 40.0f);
  QNT::MIDI7Modulator first, second, control;
  first.publish(0.5f);
  second.publish(0.25f);
  control.publish(1.0f);
  ASSERT_TRUE(action.setMode(ParameterAction::kReplace));
  RouteEntry withControl = route(&first);
  withControl.control = &control;
  action.addRoute(withControl);
  action.addRoute(route(&second));
  EXPECT_EQ(lastValue(), 50.0f);  // no change named: the first active route

  second.publish(0.25f);
  // Publishing second names it as the changed source, so its 0.25 x 100 replaces the base rather
  // than the first route's 50.
  EXPECT_EQ(lastValue(), 25.0f);
  EXPECT_TRUE(lastRouted());
  // A change of a modulator that is no route's source reports the base.
  control.publish(1.0f);
  EXPECT_EQ(lastValue(), 40.0f);
  EXPECT_FALSE(lastRouted());
  // A named change picks its route even when that source is off.
  second.setActive(false);
  // Calling apply directly names second as the changed modulator with no reset, even though second
  // is now inactive.
  action.apply(&second, false);
  EXPECT_EQ(lastValue(), 25.0f);
  // A reset reports the base as routed.
  action.setHostValue(30.0f);
  EXPECT_EQ(lastValue(), 30.0f);
  EXPECT_TRUE(lastRouted());
}

TEST_F(ActionFixture, ScaleMultipliesTheBaseAndControlsFadeTheFactor) {
  const struct {
    const char* name;
    float control;  // < 0: no control
    float expected;
  } cases[] = {{"no control", -1.0f, 25.0f},
               {"control 0 leaves the base", 0.0f, 50.0f},
               {"control 1 applies the factor", 1.0f, 25.0f},
               {"control in between", 0.5f, 37.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bind(0.0f, 100.0f, 50.0f);
    QNT::MIDI7Modulator source, control;
    source.publish(0.5f);
    control.publish(c.control);
    ASSERT_TRUE(action.setMode(ParameterAction::kScale));
    RouteEntry entry = route(&source);
    entry.sourceCurve = QNT::kCurveSquared;  // SCALE uses no curve
    if (c.control >= 0.0f) entry.control = &control;
    action.addRoute(entry);
    // The factor is 0.5, with no curve applied. A control c fades it as 50 x (1 - c + c x 0.5):
    // 25, 50, 25 and 37.5 across the cases.
    EXPECT_EQ(lastValue(), c.expected);
    EXPECT_TRUE(lastRouted());
    action.clearRoutes();
  }
}

TEST_F(ActionFixture, ScaleDividesRawSourcesByTheMaximumAndIgnoresRawControls) {
  bind(0.0f, 100.0f, 50.0f);
  QNT::MIDI7ModulatorRaw key, rawControl;
  key.publish(64.0f);
  // A raw control of 0 would zero the factor if it were used; the result shows that it is skipped.
  rawControl.publish(0.0f);
  ASSERT_TRUE(action.setMode(ParameterAction::kScale));
  RouteEntry entry = route(&key);
  entry.control = &rawControl;
  action.addRoute(entry);
  EXPECT_FLOAT_EQ(lastValue(), 32.0f);  // 50 x 64 / 100
}

TEST_F(ActionFixture, WithoutRoutesEveryModeReportsTheBaseUnrouted) {
  for (uint8_t mode : {ParameterAction::kOffset, ParameterAction::kScale, ParameterAction::kAccum}) {
    bind(0.0f, 100.0f, 42.0f);
    ASSERT_TRUE(action.setMode(mode));
    // setBaseValue forces a fresh report after setMode, whatever setMode itself reported.
    action.setBaseValue(42.0f);
    EXPECT_EQ(lastValue(), 42.0f) << int(mode);
    EXPECT_FALSE(lastRouted()) << int(mode);
  }
}

TEST_F(ActionFixture, NaNResultsReportTheBaseValue) {
  for (uint8_t mode : {ParameterAction::kReplace, ParameterAction::kOffset, ParameterAction::kAccum,
                       ParameterAction::kScale}) {
    SCOPED_TRACE(int(mode));
    bind(0.0f, 100.0f, 30.0f);
    QNT::GenericFloatModulator source;  // a host note expression can carry a NaN
    source.publish(kNaN);
    RouteEntry entry = route(&source);
    entry.min = -kNaN;  // no bound catches it
    action.setMode(mode);
    action.addRoute(entry);
    // The second publish re-evaluates with the route in place. A NaN result falls back to the base
    // 30 in every mode.
    source.publish(kNaN);
    EXPECT_FALSE(std::isnan(lastValue()));
    EXPECT_EQ(lastValue(), 30.0f);
    action.clearRoutes();
  }
}

TEST_F(ActionFixture, NaNHostValuesKeepTheBase) {
  bind(0.0f, 100.0f, 30.0f, kAllModes, ParameterAction::kFlagMirrored);
  // A NaN host value is dropped before mirroring, leaving the base at 30 and reporting it.
  action.setHostValue(kNaN);
  EXPECT_EQ(action.baseValue(), 30.0f);
  EXPECT_EQ(lastValue(), 30.0f);
  action.setBaseValue(kNaN);
  EXPECT_EQ(action.baseValue(), 30.0f);
}

TEST_F(ActionFixture, AddingTheSameSourceReplacesItsRouteAndListensOnce) {
  bind(0.0f, 100.0f, 0.0f);
  QNT::MIDI7Modulator source, control;
  source.publish(1.0f);
  RouteEntry entry = route(&source, 0.5f);
  entry.control = &control;
  action.addRoute(entry);
  // For the same source the new route replaces the old one: amount 0.25 instead of 0.5 and no
  // control, giving 0.25 x 1 x 100.
  action.addRoute(route(&source, 0.25f));
  ASSERT_EQ(action.routes().size(), 1u);
  EXPECT_EQ(action.routes()[0].amount, 0.25f);
  EXPECT_EQ(lastValue(), 25.0f);
  EXPECT_EQ(source.listeners().size(), 1u);
  EXPECT_EQ(control.listeners().size(), 1u);  // stays registered until the routes are cleared
}

TEST_F(ActionFixture, ClearRoutesUnregistersAndReturnsToOffset) {
  bind(0.0f, 100.0f, 10.0f);
  QNT::MIDI7Modulator source, control;
  source.publish(1.0f);
  RouteEntry entry = route(&source);
  entry.control = &control;
  ASSERT_TRUE(action.setMode(ParameterAction::kAccum));
  action.addRoute(entry);
  action.clearRoutes();
  EXPECT_TRUE(action.routes().empty());
  EXPECT_EQ(action.mode(), ParameterAction::kOffset);
  // Clearing also zeroes the accumulated value and falls back to offset mode, then reports the
  // base unrouted.
  EXPECT_EQ(action.value, 0.0f);
  EXPECT_TRUE(source.listeners().empty());
  EXPECT_TRUE(control.listeners().empty());
  EXPECT_EQ(lastValue(), 10.0f);
  EXPECT_FALSE(lastRouted());
  EXPECT_EQ(action.baseValue(), 10.0f);  // survives the rebuild
}

TEST_F(ActionFixture, PrepareTellsTheOwnerAboutActivity) {
  bind(0.0f, 100.0f, 0.0f);
  QNT::MIDI7Modulator source;
  action.addRoute(route(&source));
  source.publish(0.5f);
  // The publish above already called prepare with active true. This direct call adds a second
  // activity, carrying its own flags along with index 3 and type 17.
  action.prepare(&source, false, true);
  ASSERT_EQ(listener.activities.size(), 2u);
  EXPECT_EQ(listener.activities[0].index, 3u);
  EXPECT_EQ(listener.activities[0].type, 17);
  EXPECT_TRUE(listener.activities[0].active);
  EXPECT_FALSE(listener.activities[0].fromStep);
  EXPECT_FALSE(listener.activities[1].active);
  EXPECT_TRUE(listener.activities[1].fromStep);
}

TEST(ParameterActionLists, ClearingListsClearsEveryAction) {
  ParameterInfo info("Test", ParameterInfo::Continuous, kAllModes, 0, 0.0f, 1.0f, 0.0f);
  RecordingActionListener listener;
  QNT::MIDI7Modulator source;
  // Three lists of two actions give six registrations on one source. Sizing the lists first keeps
  // actions from moving in memory after their pointers are registered as listeners.
  std::vector<std::vector<ParameterAction>> lists(3);
  for (auto& list : lists) {
    list.resize(2);  // sized before any route is bound
    for (ParameterAction& action : list) {
      action.init(0, 0, &info, &listener);
      RouteEntry entry;
      entry.source = &source;
      action.addRoute(entry);
    }
  }
  EXPECT_EQ(source.listeners().size(), 6u);
  // The free clearRoutes walks every action in every list.
  QNT::clearRoutes(lists);
  EXPECT_TRUE(source.listeners().empty());
  for (const auto& list : lists)
    for (const ParameterAction& action : list) EXPECT_TRUE(action.routes().empty());
}

TEST(ParameterActionLists, AnUnboundActionReportsNothing) {
  // Never initialised: each call runs without a parameter or a listener, setMode refuses even
  // replace, and the base stays 0.
  ParameterAction action;
  QNT::MIDI7Modulator source;
  action.setBaseValue(1.0f);
  action.setHostValue(1.0f);
  EXPECT_FALSE(action.setMode(ParameterAction::kReplace));
  EXPECT_EQ(action.mode(), ParameterAction::kOffset);
  EXPECT_EQ(action.baseValue(), 0.0f);
}

}  // namespace
