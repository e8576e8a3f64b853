/*
 * Checks modulators through their public calls. Publish stores the value and marks the source
 * active before any listener hears of it, and every listener's prepare runs before any listener's
 * apply. Removing a listener drops one registration at a time. Each modulator class starts
 * inactive at 0 with a fixed kind and range. The two recording listeners write into one shared
 * order log, which proves the prepare-then-apply sequence across listeners.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RecordingListeners.h"
#include "synth/Modulator.h"

namespace {

using QNT::Modulator;
using synth_test::RecordingModListener;

TEST(ModulatorPublish, StoresActivatesThenPreparesAllThenAppliesAll) {
  QNT::MIDI7Modulator source;
  RecordingModListener first, second;
  source.addListener(&first);
  source.addListener(&second);
  std::vector<int> order;
  first.tag = 1;
  second.tag = 2;
  // Prepares log +tag and applies log -tag into this one vector, so the order of all four calls
  // across both listeners can be compared as a single sequence.
  first.sharedLog = second.sharedLog = &order;

  source.publish(0.25f);

  for (RecordingModListener* listener : {&first, &second}) {
    ASSERT_EQ(listener->calls.size(), 2u);
    EXPECT_TRUE(listener->calls[0].isPrepare);
    EXPECT_TRUE(listener->calls[0].flag);  // active
    EXPECT_FALSE(listener->calls[1].isPrepare);
    EXPECT_FALSE(listener->calls[1].flag);  // no reset
    for (const auto& call : listener->calls) {
      EXPECT_EQ(call.modulator, &source);
      EXPECT_EQ(call.valueSeen, 0.25f);  // stored before anyone is told
      // The active flag is also set before the first prepare, which reads it back through the
      // modulator.
      EXPECT_TRUE(call.activeSeen);
    }
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, -1, -2}));  // all prepares, then all applies
}

TEST(ModulatorPublish, WithoutListenersTheValueIsStillStoredAndActive) {
  QNT::GenericFloatModulator source;
  EXPECT_FALSE(source.isActive());
  EXPECT_EQ(source.value(), 0.0f);
  source.publish(0.75f);
  EXPECT_TRUE(source.isActive());
  EXPECT_EQ(source.value(), 0.75f);
  source.setActive(false);
  EXPECT_EQ(source.value(), 0.75f);  // switching off keeps the value
}

TEST(ModulatorListeners, RemoveTakesTheFirstRegistrationOnly) {
  QNT::MIDI7Modulator source;
  RecordingModListener a, b;
  source.addListener(&a);
  source.addListener(&b);
  // a is now registered twice, so the list is a, b, a, and removal erases only the earliest entry,
  // leaving b, a.
  source.addListener(&a);
  source.removeListener(&a);
  EXPECT_EQ(source.listeners(), (std::vector<QNT::ModListener*>{&b, &a}));
  source.removeListener(&a);
  source.removeListener(&a);  // no longer there: nothing happens
  EXPECT_EQ(source.listeners(), (std::vector<QNT::ModListener*>{&b}));
  EXPECT_TRUE(source.hasListener(&b));
  EXPECT_FALSE(source.hasListener(&a));
}

TEST(ModulatorKinds, EachClassHasItsKindAndRange) {
  struct Case {
    const char* name;
    std::unique_ptr<Modulator> modulator;
    uint8_t kind;
    float minimum;
    float maximum;
  };
  // Every class starts inactive at 0. Only the raw, bipolar and key-track classes differ from the
  // unipolar 0..1 range.
  Case cases[] = {
      {"Modulator", std::make_unique<Modulator>(), Modulator::kUnipolar, 0.0f, 1.0f},
      {"MIDI7", std::make_unique<QNT::MIDI7Modulator>(), Modulator::kUnipolar, 0.0f, 1.0f},
      {"GenericFloat", std::make_unique<QNT::GenericFloatModulator>(), Modulator::kUnipolar, 0.0f, 1.0f},
      {"Random", std::make_unique<QNT::RandomModulator>(), Modulator::kUnipolar, 0.0f, 1.0f},
      {"PitchBendPos", std::make_unique<QNT::PitchBendPosModulator>(), Modulator::kUnipolar, 0.0f, 1.0f},
      {"PitchBendNeg", std::make_unique<QNT::PitchBendNegModulator>(), Modulator::kUnipolar, 0.0f, 1.0f},
      {"MIDI7Raw", std::make_unique<QNT::MIDI7ModulatorRaw>(), Modulator::kRaw, 0.0f, 127.0f},
      {"PitchBend", std::make_unique<QNT::PitchBendModulator>(), Modulator::kBipolar, -1.0f, 1.0f},
      {"KeyTrack", std::make_unique<QNT::KeyTrackModulator>(), Modulator::kRaw, -127.0f, 127.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.modulator->kind(), c.kind);
    EXPECT_EQ(c.modulator->minimum(), c.minimum);
    EXPECT_EQ(c.modulator->maximum(), c.maximum);
    EXPECT_FALSE(c.modulator->isActive());
    EXPECT_EQ(c.modulator->value(), 0.0f);
  }
}

TEST(ModulatorKeyTrack, KeysAreCountedFromMiddleC) {
  const struct {
    uint8_t key;
    float expected;
  } cases[] = {{60, 0.0f}, {0, -60.0f}, {127, 67.0f}, {61, 1.0f}};
  QNT::KeyTrackModulator source;
  EXPECT_EQ(source.centre(), 60);
  EXPECT_EQ(source.scale(), 1.0f);
  for (const auto& c : cases) {
    source.publishKey(c.key);
    EXPECT_EQ(source.value(), c.expected) << "key " << int(c.key);
    EXPECT_TRUE(source.isActive());
  }
}

}  // namespace
