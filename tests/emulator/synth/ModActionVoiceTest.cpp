/*
 * Tests the runtimes a ModAction builds to replay a block as a modulator. Step runtimes walk a
 * table of step values; curve runtimes move between timed points. RuntimeFixture keeps one
 * AutomSlot, whose parameters set play mode, frame, loop points, delay, ramp, swing and timing,
 * together with sync and pitch objects, and wires a fresh ModAction to them for each case. Each
 * fire(rate) advances a runtime by one step or control period and returns the samples until the
 * next fire, so the tests drive time by calling fire in a loop and reading value() after each
 * call. Tests call restart() before each sequence.
 */
#include "synth/ModActionVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "RecordingListeners.h"
#include "StepTestSupport.h"
#include "synth/AutomSlot.h"
#include "synth/ModAction.h"

using namespace QNT;
using synth_test::curveBlock;
using synth_test::FakePitch;
using synth_test::FakeSync;
using synth_test::stepBlock;

namespace {

// One slot, its zone of block 0 and an action over a block, as route building sets
// them up.
class RuntimeFixture : public testing::Test {
 protected:
  // Free tempo, so a step lasts 0.12 s.
  void SetUp() override {
    // Slot parameters are read when used, not copied into the action: later tests change them
    // after makeAction and see the effect at once.
    slot.init(0, nullptr);
    slot.setParameter(kSlotTimingMode, 1);
  }

  ModAction& makeAction(std::vector<uint8_t>& block, uint64_t voices = 1, bool bipolar = false) {
    // The action reads the block through its data pointer after construction, since the delay test
    // edits bytes afterwards and sees them played, so the vector must outlive the action.
    // Replacing the unique_ptr frees the previous action.
    action = std::make_unique<ModAction>(voices, block.data(), bipolar, 0);
    action->blockIndex = 4;
    action->zone = &slot.zone(0);
    action->slot = &slot;
    action->sync = &sync;
    action->pitch = &pitch;
    return *action;
  }
  // at() throws for a voice the action lacks instead of reading past the end.
  ModActionVoice& runtime(uint64_t v = 0) { return *action->voices.at(v); }

  // The values of count periods after a restart.
  std::vector<float> play(int count, uint64_t v = 0) {
    // fire comes before value, so the first entry is already the first step's value.
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
      runtime(v).fire(kRate);
      out.push_back(runtime(v).value());
    }
    return out;
  }

  // At 1000 Hz samples equal milliseconds, so a 0.12 s step is 120 samples.
  static constexpr double kRate = 1000.0;
  AutomSlot slot;
  FakeSync sync;
  FakePitch pitch;
  std::unique_ptr<ModAction> action;
};

using Floats = std::vector<float>;

}  // namespace

// --- Step runtime ----------------------------------------------------------------------

TEST_F(RuntimeFixture, PlayModesGiveTheirStepSequences) {
  // Mode 0 stops on the frame's last step, so frame length 4 gives 1, 2, 3, 4 and then 4 again.
  // Mode 2 cycles between loop in and loop out. Mode 7, which no case names, never leaves step 0.
  const struct {
    const char* what;
    int32_t playMode;
    double frameLength, loopIn, loopOut;
    Floats expected;
  } cases[] = {
      {"once: the last step of the frame repeats", 0, 4, 0, 3, {1, 2, 3, 4, 4, 4}},
      {"loop between loop in and loop out", 2, 32, 1, 2, {0, 1, 2, 1, 2, 1}},
      {"an unknown mode stays", 7, 32, 0, 31, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    // The once case uses a table without the leading 0, so its first value is already 1.
    std::vector<uint8_t> block =
        c.playMode == 0 ? stepBlock({1, 2, 3, 4, 5, 6}) : stepBlock({0, 1, 2, 3, 4, 5, 6});
    makeAction(block);
    slot.setParameter(kSlotPlayMode, c.playMode);
    slot.setParameter(kSlotFrameLength, c.frameLength);
    slot.setParameter(kSlotLoopIn, c.loopIn);
    slot.setParameter(kSlotLoopOut, c.loopOut);
    runtime().restart();
    EXPECT_EQ(play(static_cast<int>(c.expected.size())), c.expected) << c.what;
  }
}

// Mode 1 loops between loop in and loop out only while the gate is held. After release, 1 plays
// once more, then the run jumps to 3 past loop out and goes on to the frame's last step, 7, which
// repeats.
TEST_F(RuntimeFixture, LoopWhileHeldPlaysOnToTheFrameEndAfterRelease) {
  std::vector<uint8_t> block = stepBlock({0, 1, 2, 3, 4, 5, 6, 7, 8});
  makeAction(block);
  slot.setParameter(kSlotPlayMode, 1);
  slot.setParameter(kSlotFrameLength, 8);
  slot.setParameter(kSlotLoopIn, 1);
  slot.setParameter(kSlotLoopOut, 2);
  runtime().restart();
  action->setGate(0, true);
  EXPECT_EQ(play(5), (Floats{0, 1, 2, 1, 2}));
  action->setGate(0, false);
  EXPECT_EQ(play(7), (Floats{1, 3, 4, 5, 6, 7, 7}));
}

// Frame 1 with length 4 starts at step 4, so the four zeros are skipped and the last frame step,
// 13, repeats.
TEST_F(RuntimeFixture, FramesStartAtFrameTimesLength) {
  std::vector<uint8_t> block = stepBlock({0, 0, 0, 0, 10, 11, 12, 13});
  makeAction(block);
  slot.setParameter(kSlotFrameLength, 4);
  slot.setParameter(kSlotFrame, 1);
  runtime().restart();
  EXPECT_EQ(play(5), (Floats{10, 11, 12, 13, 13}));
}

// The 0.5 Hz case is expected to give the 8 s that 1 Hz would, not the 16 s its own pitch would.
TEST_F(RuntimeFixture, StepLengthFollowsTheTimingMode) {
  std::vector<uint8_t> block = stepBlock();
  makeAction(block);
  const struct {
    int32_t timingMode;
    float pitchHz;
    double seconds;
  } cases[] = {
      {1, 440, 0.12},                  // free tempo 125: default ratio 1/16
      {5, 440, 0.12},                  // any other mode runs free too
      {0, 440, 1.0 / 16 * 240 / 120},  // host tempo 120
      {2, 440, 1.0 / 16 * 128 / 440},  // the voice's pitch
      {2, 0.5f, 1.0 / 16 * 128},       // no pitch
  };
  for (const auto& c : cases) {
    slot.setParameter(kSlotTimingMode, c.timingMode);
    pitch.frequency = c.pitchHz;
    EXPECT_NEAR(action->stepSeconds(0), c.seconds, 1e-6) << c.timingMode;
  }
  EXPECT_EQ(pitch.lastManager, 4u) << "the pitch of the action's own block";
}

// The fractional sample of each step is carried into the next call rather than dropped, so five
// calls at 1010 Hz add up to exactly five times 121.2, while at 1000 Hz the step is a whole 120.
TEST_F(RuntimeFixture, FireReturnsTheStepInSamplesCarryingTheRemainder) {
  std::vector<uint8_t> block = stepBlock();
  makeAction(block);
  runtime().restart();
  EXPECT_EQ(runtime().fire(1000.0), 120);
  // 0.12 s at 1010 Hz is 121.2 samples: 121, 121, 121, 121, then 122.
  int64_t total = 0;
  for (int i = 0; i < 5; ++i) total += runtime().fire(1010.0);
  EXPECT_EQ(total, 606);
}

TEST_F(RuntimeFixture, SwingAlternatesShortAndLongSteps) {
  std::vector<uint8_t> block = stepBlock();
  makeAction(block);
  // Swing 25 moves 25 % of a 120-sample step, 30 samples, from the first step of each pair to the
  // second: 90 then 150, still 240 per pair.
  slot.setParameter(kSlotSwing, 25);
  runtime().restart();
  std::vector<int64_t> periods;
  for (int i = 0; i < 4; ++i) periods.push_back(runtime().fire(kRate));
  EXPECT_EQ(periods, (std::vector<int64_t>{90, 150, 90, 150}));
}

// Rate 1 gives a step of 0.12 samples, and rate 0 and a NaN tempo give no usable length, yet every
// fire must still return at least one sample.
TEST_F(RuntimeFixture, FireNeverAsksForZeroSamples) {
  std::vector<uint8_t> block = stepBlock();
  makeAction(block);
  runtime().restart();
  const struct {
    double rate;
    float tempo;
  } cases[] = {{1.0, 120}, {0.0, 120}, {1000.0, std::numeric_limits<float>::quiet_NaN()}};
  slot.setParameter(kSlotTimingMode, 0);
  for (const auto& c : cases) {
    sync.tempo = c.tempo;
    for (int i = 0; i < 3; ++i) EXPECT_GE(runtime().fire(c.rate), 1) << c.rate << " " << c.tempo;
  }
  sync.tempo = 0.0f;  // an infinite step: the count stays defined
  EXPECT_GE(runtime().fire(kRate), 1);
}

// With delay 2 the first step's value plays three times, its own step plus two delay steps, before
// the second step's value. Ramp 4 then scales the constant 8 by 1/4, 2/4, 3/4 and 4/4, giving 2,
// 4, 6 and 8.
TEST_F(RuntimeFixture, DelayRepeatsTheFirstStepThenRampFadesIn) {
  std::vector<uint8_t> block = stepBlock({8, 8, 8, 8, 8, 8, 8, 8});
  makeAction(block);
  slot.setParameter(kSlotDelay, 2);
  block[64] = 1;
  block[65] = 2;
  runtime().restart();
  EXPECT_EQ(play(4), (Floats{1, 1, 1, 2}));

  slot.setParameter(kSlotDelay, 0);
  slot.setParameter(kSlotRamp, 4);
  block[64] = 8;
  block[65] = 8;
  runtime().restart();
  EXPECT_EQ(play(5), (Floats{2, 4, 6, 8, 8}));
}

// The delay step already shows the first ramp fraction, 8 × 1/2 = 4, but the ramp advances only
// once the delay is over, so 4 plays twice before 8.
TEST_F(RuntimeFixture, RampCountsOnlyAfterTheDelay) {
  std::vector<uint8_t> block = stepBlock({8, 8, 8, 8, 8, 8});
  makeAction(block);
  slot.setParameter(kSlotDelay, 1);
  slot.setParameter(kSlotRamp, 2);
  runtime().restart();
  EXPECT_EQ(play(4), (Floats{4, 4, 8, 8}));
}

// The two 16-bit values written into the block become the runtime's minimum and maximum, and its
// kind is raw.
TEST_F(RuntimeFixture, StepRuntimeIsARawModulatorWithTheBlockRange) {
  std::vector<uint8_t> block = stepBlock({5});
  synth_test::put<int16_t>(block, 32, -64);
  synth_test::put<int16_t>(block, 34, 63);
  makeAction(block);
  EXPECT_EQ(runtime().kind(), Modulator::kRaw);
  EXPECT_EQ(runtime().minimum(), -64.0f);
  EXPECT_EQ(runtime().maximum(), 63.0f);
}

// Four listener calls are expected: one with the flag set for each restart and one for each fire
// between them. The second fire's call sees step 1's value, 4, and after the second restart value
// and position are back at 0.
TEST_F(RuntimeFixture, RestartResetsAndTellsListenersToReset) {
  std::vector<uint8_t> block = stepBlock({3, 4, 5});
  makeAction(block);
  synth_test::RecordingModListener listener;
  runtime().addListener(&listener);
  runtime().restart();
  runtime().fire(kRate);
  runtime().fire(kRate);
  runtime().restart();
  EXPECT_EQ(runtime().value(), 0.0f);
  EXPECT_EQ(runtime().position, 0u);
  ASSERT_EQ(listener.calls.size(), 4u);
  EXPECT_TRUE(listener.calls[0].flag);
  EXPECT_FALSE(listener.calls[1].flag);
  EXPECT_EQ(listener.calls[2].valueSeen, 4.0f);
  EXPECT_TRUE(listener.calls[3].flag);
}

// A destination routed from the runtime reports through its owner, so setActive(true) must reach
// the owner as an active change marked as coming from a step source. clearRoutes removes the route
// before destination goes out of scope.
TEST_F(RuntimeFixture, SetActiveAnnouncesItselfAsAStepSource) {
  std::vector<uint8_t> block = stepBlock();
  makeAction(block);
  synth_test::RecordingActionListener owner;
  zelvane::ParameterInfo info("Dest", 0, 0x0F, 0, 0, 127, 0);
  ParameterAction destination;
  destination.init(0, 9, &info, &owner);
  destination.addRoute(RouteEntry{&runtime(), nullptr, 0, 1, -9999, 9999, 0, 0, 0, false});
  runtime().setActive(true);
  ASSERT_FALSE(owner.activities.empty());
  EXPECT_TRUE(owner.activities.back().active);
  EXPECT_TRUE(owner.activities.back().fromStep);
  destination.clearRoutes();
}

// --- ModAction -------------------------------------------------------------------------

TEST_F(RuntimeFixture, TheBlockIdentifierChoosesTheRuntimes) {
  // Setting the first byte to 1 changes the block identifier, and an identifier the action does
  // not recognise yields no runtimes at all.
  std::vector<uint8_t> steps = stepBlock();
  std::vector<uint8_t> curve = curveBlock({});
  std::vector<uint8_t> other = stepBlock();
  other[0] = 1;
  EXPECT_EQ(ModAction(6, steps.data(), false, 0).voices.size(), 6u);
  EXPECT_EQ(ModAction(0, steps.data(), false, 0).voices.size(), 0u);
  EXPECT_EQ(ModAction(3, other.data(), false, 0).voices.size(), 0u);
  ModAction curves(2, curve.data(), true, 0);
  ASSERT_EQ(curves.voices.size(), 2u);
  // Curve blocks give CurveActionVoice runtimes; the bipolar flag sets their kind, and each
  // runtime knows its index and its owning action.
  EXPECT_NE(dynamic_cast<CurveActionVoice*>(curves.voices[1].get()), nullptr);
  EXPECT_EQ(curves.voices[1]->kind(), Modulator::kBipolar);
  EXPECT_EQ(curves.voices[1]->voiceIndex, 1u);
  EXPECT_EQ(curves.voices[1]->owner, &curves);

  // An action without runtimes must take every call without effect, and syncToSongPosition reports
  // no wait.
  ModAction empty(0, steps.data(), false, 0);
  empty.restartAll();
  empty.restartVoice(3);
  empty.setGate(1, true);
  empty.setAllActive(true);
  EXPECT_EQ(empty.syncToSongPosition(0, kRate), 0u);
}

// Voice 9 is out of range for two runtimes and falls back to runtime 0 for both setGate and
// restartVoice, while runtime 1 stays untouched.
TEST_F(RuntimeFixture, OutOfRangeVoicesActOnTheFirstRuntime) {
  std::vector<uint8_t> block = stepBlock();
  makeAction(block, 2);
  action->setGate(9, true);
  EXPECT_TRUE(runtime(0).gate);
  EXPECT_FALSE(runtime(1).gate);
  runtime(0).position = 5;
  action->restartVoice(9);
  EXPECT_EQ(runtime(0).position, 0u);
}

// Step 10 is the one playing, so its value is published and position already points at step 11;
// the part of step 10 still to come sets the returned wait.
TEST_F(RuntimeFixture, SyncToSongPositionJumpsToTheStepOfTheBar) {
  std::vector<uint8_t> block = stepBlock({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  makeAction(block);
  slot.setParameter(kSlotPlayMode, 2);
  sync.barStart = 4.0f;
  sync.position = 6.6f;  // 2.6 quarter notes into the bar: step 10.4 of quarter-length 1/4
  const uint64_t wait = action->syncToSongPosition(0, kRate);
  EXPECT_EQ(runtime().value(), 10.0f);
  EXPECT_EQ(runtime().position, 11u);
  EXPECT_EQ(wait, 75u) << "0.125 s per step, 60 % of it left";

  // A song position before the bar start leaves the runtime alone and returns 0.
  sync.position = 3.0f;
  runtime().position = 2;
  EXPECT_EQ(action->syncToSongPosition(0, kRate), 0u);
  EXPECT_EQ(runtime().position, 2u) << "before the bar nothing happens";
}

// --- Curve runtime ---------------------------------------------------------------------

namespace {

constexpr double kCurveRate = 24000.0;  // 100 samples per control period

}  // namespace

// With no points the curve holds its bottom, 0 or -1 when bipolar, and advances one whole control
// period per fire.
TEST_F(RuntimeFixture, CurveWithoutPointsSitsAtItsBottom) {
  for (bool bipolar : {false, true}) {
    std::vector<uint8_t> block = curveBlock({});
    makeAction(block, 1, bipolar);
    runtime().restart();
    const float bottom = bipolar ? -1.0f : 0.0f;
    EXPECT_EQ(runtime().value(), bottom);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(runtime().fire(kCurveRate), 100);
      EXPECT_EQ(runtime().value(), bottom);
    }
  }
}

TEST_F(RuntimeFixture, DefaultCurveRisesToOneInFourTenthsThenFalls) {
  // The block holds only writeCurveDefaults' data, with the curve identifier stamped at its start
  // by hand.
  std::vector<uint8_t> block(CurveBlock::kSize, 0);
  writeCurveDefaults(block.data());
  synth_test::put<uint32_t>(block, 0, CurveBlock::kId);
  makeAction(block);
  runtime().restart();
  EXPECT_EQ(runtime().value(), 0.0f);
  // Fires as the timer list would, noting the value the runtime holds at each time.
  uint64_t elapsed = 0;
  double reachedOne = -1.0;
  // reachedOne keeps only the first crossing, -1 meaning none yet. A fire can carry elapsed past
  // the asked time by up to its returned count, so the time checks below use tolerances.
  auto valueAt = [&](double seconds) {
    while (elapsed < seconds * kCurveRate) {
      elapsed += static_cast<uint64_t>(runtime().fire(kCurveRate));
      if (reachedOne < 0.0 && runtime().value() >= 0.99999f) reachedOne = elapsed / kCurveRate;
    }
    return runtime().value();
  };
  // The defaults are expected to give 0.5 at 0.2 s and a peak of 1 just at 0.4 s, then a fall that
  // is still between 0.61 and 0.99 at 0.42 s.
  EXPECT_NEAR(valueAt(0.2), 0.5f, 0.015f);
  EXPECT_LT(valueAt(0.39), 1.0f);
  const float falling = valueAt(0.42);
  EXPECT_GT(falling, 0.61f) << "falling exponentially";
  EXPECT_LT(falling, 0.99f);
  EXPECT_NEAR(reachedOne, 0.4, 0.005);
  EXPECT_NEAR(valueAt(0.85), 0.6f, 0.001f) << "the fall ends at its target and holds";
  EXPECT_NEAR(valueAt(2.1), 0.0f, 0.001f);
}

// The 1.5 level must be approached as 1: over 40 periods, 4000 samples and well past the 0.1 s
// segment, the highest value reaches 1 within 1e-5 and never exceeds it.
TEST_F(RuntimeFixture, CurveLevelsBeyondOneAreApproachedAsOne) {
  std::vector<uint8_t> block = curveBlock({{0, 0, 0, kShapeHold}, {0.1f, 1.5f, 0, kShapeLinear}});
  makeAction(block);
  runtime().restart();
  float highest = 0.0f;
  for (int i = 0; i < 40; ++i) {
    runtime().fire(kCurveRate);
    highest = std::max(highest, runtime().value());
  }
  EXPECT_NEAR(highest, 1.0f, 1e-5f);
  EXPECT_LE(highest, 1.0f);
}

// A bipolar curve maps level l to 2l - 1, so 0.25 gives -0.5.
TEST_F(RuntimeFixture, BipolarCurveMapsTheLevelToMinusOneToOne) {
  std::vector<uint8_t> block = curveBlock({{0, 0.25f, 0, kShapeHold}});
  makeAction(block, 1, true);
  runtime().restart();
  EXPECT_EQ(runtime().value(), -0.5f);
}

TEST_F(RuntimeFixture, ZeroLengthSegmentIsSkippedAtTheNextPeriod) {
  std::vector<uint8_t> block =
      curveBlock({{0, 0, 0, kShapeHold}, {0, 0.5f, 0, kShapeLinear}, {0.1f, 1.0f, 0, kShapeLinear}});
  makeAction(block);
  runtime().restart();
  EXPECT_EQ(runtime().fire(kCurveRate), 100);  // point 0 ends, point 1 prepared empty
  EXPECT_EQ(runtime().position, 1u);
  EXPECT_EQ(runtime().fire(kCurveRate), 100);  // point 1 ends at once, point 2 starts
  EXPECT_EQ(runtime().position, 2u);
  EXPECT_EQ(runtime().value(), 0.0f) << "the skipped point's level is never played";
  runtime().fire(kCurveRate);
  // Point 2 starts from the held 0. One period into its 0.1 s rise of 2400 samples the value is
  // 100/2400 of the way to 1.
  EXPECT_NEAR(runtime().value(), 100.0f / 2400.0f, 1e-6f);
}

TEST_F(RuntimeFixture, SegmentEndInsideAPeriodReturnsTheRest) {
  // 0.001 s at 24 kHz is 24 samples, less than a period.
  std::vector<uint8_t> block = curveBlock({{0, 0, 0, kShapeHold}, {0.001f, 1.0f, 0, kShapeLinear},
                                           {1.0f, 1.0f, 0, kShapeHold}});
  makeAction(block);
  runtime().restart();
  // Point 1's rise ends inside the second period, so that fire returns only 100 - 24 = 76 samples
  // and the value has already reached 1.
  EXPECT_EQ(runtime().fire(kCurveRate), 100);
  EXPECT_EQ(runtime().fire(kCurveRate), 76);
  EXPECT_FLOAT_EQ(runtime().value(), 1.0f);
}

TEST_F(RuntimeFixture, HugeAndBrokenDurationsStayDefined) {
  // Infinity and 3e38 exceed 32 bits of samples and clamp remaining to UINT32_MAX. NaN and -5 fail
  // the > 0 test and give 0. Either way fire must return a non-negative count and the value must
  // stay a number.
  const float durations[] = {std::numeric_limits<float>::infinity(), 3e38f,
                             std::numeric_limits<float>::quiet_NaN(), -5.0f};
  for (float duration : durations) {
    std::vector<uint8_t> block = curveBlock({{0, 0, 0, kShapeHold}, {duration, 1.0f, 0, kShapeLinear}});
    makeAction(block);
    runtime().restart();
    runtime().fire(kCurveRate);
    auto& curve = static_cast<CurveActionVoice&>(runtime());
    if (duration > 0.0f)
      EXPECT_EQ(curve.segment.remaining, UINT32_MAX) << duration;
    else
      EXPECT_EQ(curve.segment.remaining, 0u) << duration;
    for (int i = 0; i < 3; ++i) EXPECT_GE(runtime().fire(kCurveRate), 0) << duration;
    EXPECT_FALSE(std::isnan(runtime().value())) << duration;
  }
}

// Delay 2 holds the curve at point 0 for two whole steps of 0.12 s, about 2880 samples each at 24
// kHz. Only then do 100-sample periods start and position move to 1.
TEST_F(RuntimeFixture, CurveDelayWaitsWholeStepsBeforeTheCurveMoves) {
  std::vector<uint8_t> block = curveBlock({{0, 0, 0, kShapeHold}, {0.1f, 1.0f, 0, kShapeLinear}});
  makeAction(block);
  slot.setParameter(kSlotDelay, 2);
  runtime().restart();
  // 0.12 s, truncated from the single-precision step length.
  EXPECT_NEAR(runtime().fire(kCurveRate), 2880, 1);
  EXPECT_NEAR(runtime().fire(kCurveRate), 2880, 1);
  EXPECT_EQ(runtime().position, 0u);
  EXPECT_EQ(runtime().fire(kCurveRate), 100);
  EXPECT_EQ(runtime().position, 1u);
}

// Every point lasts zero seconds, so each fire moves on by one point; play mode 2 with loop in 1
// and loop out 2 cycles 1, 2, 1, 2 once point 0 is left.
TEST_F(RuntimeFixture, LoopingCurveReturnsToLoopIn) {
  std::vector<uint8_t> block = curveBlock({{0, 0, 0, kShapeHold},
                                           {0, 0.2f, 0, kShapeHold},
                                           {0, 0.4f, 0, kShapeHold},
                                           {0, 0.6f, 0, kShapeHold}});
  makeAction(block);
  slot.setParameter(kSlotPlayMode, 2);
  slot.setParameter(kSlotLoopIn, 1);
  slot.setParameter(kSlotLoopOut, 2);
  runtime().restart();
  std::vector<uint64_t> positions;
  for (int i = 0; i < 5; ++i) {
    runtime().fire(kCurveRate);
    positions.push_back(runtime().position);
  }
  EXPECT_EQ(positions, (std::vector<uint64_t>{1, 2, 1, 2, 1}));
}
