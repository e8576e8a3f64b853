/*
 * Checks what the ChipEmu base class gives a subclass that overrides only the required methods.
 * ConstantChip counts its resets and adds a constant into its first output. Through the base
 * reference, the optional calls are expected to read zero or null, accept any argument and leave
 * the 16-bit buffer untouched. A default ChipDescription is expected to name no chip and list no
 * outputs or clocks.
 */
#include "chips/ChipEmu.h"

#include <gtest/gtest.h>

namespace {

// The smallest emulator: counts resets and renders a constant.
class ConstantChip : public ChipEmu {
 public:
  int resets = 0;
  int init(uint64_t, const char*, uint32_t) override { return 1; }
  void reset() override { ++resets; }
  const ChipDescription* getDescription() const override { return &description; }
  void writeRegister(uint32_t, uint32_t, uint64_t) override {}
  void setParameter(uint64_t, float) override {}
  int render(int32_t** outputs, uint64_t count) override {
    // Adds rather than stores, so the caller's buffer contents survive: 1 + 7 gives the 8 checked
    // after a two-sample render.
    for (uint64_t i = 0; i < count; ++i) outputs[0][i] += 7;
    return 0;
  }
  ChipDescription description;
};

TEST(ChipEmuDefaults, OptionalOperationsAreHarmless) {
  ConstantChip chip;
  ChipEmu& emu = chip;
  emu.hardReset();
  EXPECT_EQ(chip.resets, 1);  // hard reset is reset unless overridden
  EXPECT_EQ(emu.readRegister(0x28), 0u);
  EXPECT_EQ(emu.getProfileParams(), nullptr);
  emu.selectClock(3);
  emu.setDirectOutput(0, 100, 100);
  int16_t out[4] = {1, 2, 3, 4};
  emu.renderInt16(out, nullptr, 4);
  EXPECT_EQ(out[0], 1);  // the default writes nothing
}

TEST(ChipEmuDefaults, RenderAddsIntoBuffers) {
  ConstantChip chip;
  int32_t buffer[3] = {1, 1, 1};
  int32_t* outputs[] = {buffer};
  // A count of zero must touch no sample.
  chip.render(outputs, 0);
  EXPECT_EQ(buffer[0], 1);
  chip.render(outputs, 2);
  EXPECT_EQ(buffer[0], 8);
  // Only the first count entries change; entry 2 lies past a count of 2.
  EXPECT_EQ(buffer[2], 1);
}

TEST(ChipDescriptionRecord, DefaultsDescribeNothing) {
  ChipDescription d;
  EXPECT_EQ(d.kind, 1);
  EXPECT_EQ(d.outputCount, 0);
  EXPECT_EQ(d.chipName[0], 0);
  EXPECT_TRUE(d.clocks.empty());
}

}  // namespace
