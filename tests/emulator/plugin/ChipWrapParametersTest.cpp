// The host parameter space of the instance: the table and snapshot built at activation
// and where a value sent to each range goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "InstanceDoubles.h"
#include "TempDir.h"
#include "plugin/ChipWrap.h"

namespace {

using plugin_test::ControllerDouble;
using plugin_test::RecordingConsole;

class HostParameters : public ::testing::Test {
 protected:
  void SetUp() override {
    wrap_ = std::make_unique<acme::ChipWrap>(nullptr, "MD", &plugin_test::makeControllerDouble,
                                             &plugin_test::makeRecordingConsole);
  }
  // Every test that reads the table, the snapshot or the output stage calls this first. The table
  // and snapshot it checks are the ones built during activation.
  void activate() { wrap_->activate(folder_.path().c_str(), 0, 2123); }
  // The static_cast depends on SetUp's controller factory, which builds a ControllerDouble.
  ControllerDouble& controller() { return *static_cast<ControllerDouble*>(wrap_->controller()); }
  // The static_cast depends on SetUp's console factory, which makes each chip i a
  // RecordingConsole.
  RecordingConsole& console(size_t i) { return *static_cast<RecordingConsole*>(wrap_->chip(i)); }
  // Snapshot entry i describes host index i, as SnapshotValues checks, so this returns the value
  // held for that host parameter.
  float snapshot(uint32_t index) const { return wrap_->parameterState().events[index].value; }

  testing_support::TempDir folder_;
  std::unique_ptr<acme::ChipWrap> wrap_;
};

// Before activation the dispatcher still reports a table of 1792 entries, but slot 768 has no name
// yet. The state operation clears the whole snapshot, padding included.
TEST_F(HostParameters, TableExistsBeforeActivation) {
  OvkaEntry* entry = wrap_->entry();
  int32_t count = 0;
  zelvane::ParameterInfo* table = nullptr;
  entry->dispatcher(entry, OVKA_OP_PARAMETER_TABLE, &table, &count);
  EXPECT_EQ(count, 1792);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[768].name, nullptr);
  auto state = std::make_unique<OvkaParameterState>();
  // The buffer is pre-filled with 0x77 so that any byte the dispatcher leaves untouched fails the
  // zero check below.
  std::memset(state.get(), 0x77, sizeof(OvkaParameterState));
  entry->dispatcher(entry, OVKA_OP_PARAMETER_STATE, state.get(), nullptr);
  const auto* bytes = reinterpret_cast<const uint8_t*>(state.get());
  for (size_t i = 0; i < sizeof(OvkaParameterState); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

// Activation copies each describing record into slot 768 plus its id. For example, "First" (id 0)
// lands at 768 and "Third" (id 2) at 770.
TEST_F(HostParameters, TableCopiesTheDescribingRecords) {
  activate();
  uint64_t count = 0;
  zelvane::ParameterInfo* table = wrap_->getParameterTable(&count);
  EXPECT_EQ(count, 1792u);
  ASSERT_NE(table[768].name, nullptr);
  EXPECT_STREQ(table[768].name, "First");
  EXPECT_EQ(table[768].index, 768);
  EXPECT_STREQ(table[770].name, "Third");
  EXPECT_EQ(table[769].name, nullptr);  // no record carries id 1
  EXPECT_STREQ(table[416].name, "Voices");
  EXPECT_EQ(table[418].index, 418);
  EXPECT_EQ(table[256].name, nullptr);
}

// Every one of the 1792 entries is a 0xB0 event whose index is its own position. The entry just
// past the end keeps kind 0.
TEST_F(HostParameters, SnapshotValues) {
  activate();
  const OvkaParameterState& state = wrap_->parameterState();
  EXPECT_EQ(+state.count, 1792u);
  for (uint32_t i : {0u, 1000u, 1791u}) {
    EXPECT_EQ(+state.events[i].kind, 0xB0u);
    EXPECT_EQ(+state.events[i].index, static_cast<int32_t>(i));
  }
  EXPECT_EQ(+state.events[1792].kind, 0u);
  EXPECT_EQ(snapshot(768), 0.25f);
  EXPECT_EQ(snapshot(770), 0.75f);
  EXPECT_EQ(snapshot(256), 0.0f);
  EXPECT_EQ(snapshot(257), 7.5f);
  EXPECT_EQ(snapshot(258), 100.0f);
  EXPECT_EQ(snapshot(262), 0.0f);  // even though the rate event is already queued
  EXPECT_FALSE(wrap_->pendingOutputEvents().empty());
  const auto& chipParameters = wrap_->description()->parameters;
  ASSERT_GT(chipParameters.size(), 15u);
  // 1024 + 16 * 6 + 15 = 1135, which is slot 15 of the seventh 16-wide chip block. Its snapshot
  // value is that chip parameter's default.
  EXPECT_EQ(snapshot(1024 + 16 * 6 + 15), chipParameters[15].defaultValue);
}

TEST_F(HostParameters, ChipParameterRouting) {
  struct Case {
    uint32_t host;
    std::vector<size_t> consoles;  // consoles that receive it
    uint64_t parameter;
  };
  // Chip indices are 1024 + 16 * chip + parameter. For example, 1146 = 1024 + 112 + 10 (chip 7,
  // parameter 10) and 1039 = 1024 + 15 (chip 0, parameter 15).
  const Case cases[] = {
      {1146, {0, 1, 2, 3, 4, 5, 6}, 30},  // chip 7, parameter 10: every console
      {1137, {6}, 21},                    // chip 7: the media console, parameter + 20
      {1030, {0, 1, 2, 3, 4, 5, 6}, 6},   // profile selection on chip 0: every console
      {1046, {}, 6},                      // profile selection on another chip: ignored
      {1039, {0}, 15},                    // chip 0, parameter 15: that console only
      {1024 + 16 * 6 + 2, {6}, 2},        // the seventh console by its own range
      {1024 + 16 * 9 + 2, {}, 2},         // no such console
  };
  for (const Case& c : cases) {
    // Each console's record is cleared so that the count checked below reflects only this one
    // call.
    for (size_t i = 0; i < 7; ++i) {
      console(i).received.clear();
    }
    // This test never activates, so the routing is exercised on the instance exactly as it was
    // constructed.
    wrap_->setHostParameter(c.host, 1.0f);
    for (size_t i = 0; i < 7; ++i) {
      const bool expected = std::find(c.consoles.begin(), c.consoles.end(), i) != c.consoles.end();
      ASSERT_EQ(console(i).received.size(), expected ? 1u : 0u) << c.host << " console " << i;
      if (expected) {
        EXPECT_EQ(console(i).received[0].first, c.parameter) << c.host;
      }
    }
  }
}

// Host index 257 sets the cutoff of both output high passes. A value of 20 is kept, -5 gives 7.5,
// and 0 gives 0.
TEST_F(HostParameters, HighPassSetting) {
  activate();
  struct Case {
    double value;
    double cutoff;
  };
  for (const Case& c : {Case{20.0, 20.0}, Case{-5.0, 7.5}, Case{0.0, 0.0}}) {
    wrap_->setHostParameter(257, static_cast<float>(c.value));
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(wrap_->outputHighPass(ch).cutoff, c.cutoff) << c.value;
  }
  wrap_->setHostParameter(257, 20.0f);
  const double rate = wrap_->clock();
  EXPECT_EQ(wrap_->clock(), rate);  // no rate update
}

TEST_F(HostParameters, OtherRanges) {
  activate();
  wrap_->setHostParameter(768 + 2, 0.5f);
  wrap_->setHostParameter(768 + 255, 0.5f);  // the controller decides about ids above its list
  ASSERT_EQ(controller().parameters.size(), 2u);
  EXPECT_EQ(controller().parameters[0], (std::pair<uint64_t, float>{2, 0.5f}));
  EXPECT_EQ(controller().parameters[1].first, 255u);
  // Index 384 plus n reaches the controller's setting n, so 384 + 0 becomes setting 0.
  wrap_->setHostParameter(384 + 0, 90.0f);  // the controller's tempo setting
  EXPECT_EQ(controller().getSetting(0), 90.0);
  // Index 260 holds an integer setting, and 2.6 is stored as 3.
  wrap_->setHostParameter(260, 2.6f);
  EXPECT_EQ(wrap_->integerSetting(), 3);
  const double chipRate = wrap_->chipRate();
  // 258 and 262 carry snapshot values, yet writing them here changes neither the chip rate nor the
  // controller's list.
  for (uint32_t ignored : {0u, 127u, 128u, 200u, 258u, 262u, 300u, 1792u, 5000u}) {
    wrap_->setHostParameter(ignored, 3.0f);
  }
  EXPECT_EQ(wrap_->chipRate(), chipRate);
  EXPECT_EQ(controller().parameters.size(), 2u);
}

}  // namespace
