/*
 * Tests how ConsoleRegisterWriter routes a write by chip and port. Ports 0 and 1 are recorded in
 * that console's shadow and passed to its chip. The PSG port and port 3 pass through without
 * touching any shadow. Chips 7 and above are dropped. A chip slot that is null, or beyond the
 * count given, still updates the shadow but sends nothing.
 */
#include "instrument/ConsoleRegisterWriter.h"

#include <gtest/gtest.h>

#include <memory>

#include "RecordingChips.h"

namespace {

using instrument_test::EventLog;
using instrument_test::RecordingChip;

class ConsoleRegisterWriterTest : public testing::Test {
 protected:
  ConsoleRegisterWriterTest() {
    for (int i = 0; i < 8; ++i) {
      chips[i] = std::make_unique<RecordingChip>(i, log);
      chipArray[i] = chips[i].get();
    }
  }
  // Checks that every shadow byte of every console is still zero, which shows that no write
  // reached a shadow.
  bool shadowsUntouched() const {
    for (size_t c = 0; c < ConsoleRegisterWriter::kConsoles; ++c)
      for (const auto& port : writer.shadow(c).regs)
        for (uint8_t byte : port)
          if (byte != 0) return false;
    return true;
  }

  EventLog log;
  std::unique_ptr<RecordingChip> chips[8];
  ChipEmu* chipArray[8] = {};
  ConsoleRegisterWriter writer{chipArray, 8};
};

TEST_F(ConsoleRegisterWriterTest, FmPortsLandInTheShadowAndTheConsole) {
  writer.write(3, 0xB4, 0xC7, 0);
  writer.write(6, 0xB4, 0x40, 1);
  EXPECT_EQ(writer.shadow(3).regs[0][0xB4], 0xC7);
  EXPECT_EQ(writer.shadow(6).regs[1][0xB4], 0x40);
  EXPECT_EQ(writer.shadow(3).regs[1][0xB4], 0);
  // The log prints register and value in decimal after the port: 0xB4 is 180, 0xC7 is 199, 0x40 is
  // 64.
  EXPECT_EQ(log, (EventLog{"chip3 write 0:180=199", "chip6 write 1:180=64"}));
}

TEST_F(ConsoleRegisterWriterTest, PsgAndAYWritesKeepNoShadow) {
  writer.write(0, 0x00, 0x9F, ChipSubWriter::kPortPsg);
  writer.write(0, 0x07, 0x38, 3);
  EXPECT_TRUE(shadowsUntouched());
  EXPECT_EQ(log, (EventLog{"chip0 write 2:0=159", "chip0 write 3:7=56"}));
}

TEST_F(ConsoleRegisterWriterTest, ChipsAboveTheMediaConsoleAreIgnored) {
  for (uint64_t chip : {7u, 8u, 1000u}) writer.write(chip, 0x28, 0xF0, 0);
  EXPECT_TRUE(shadowsUntouched());
  EXPECT_TRUE(log.empty());
}

TEST_F(ConsoleRegisterWriterTest, AMissingConsoleStillKeepsTheShadow) {
  chipArray[2] = nullptr;
  // Only three slots are passed and the third is null, so neither chip 2 nor chip 5 has a console
  // to log a write.
  ConsoleRegisterWriter shortArray(chipArray, 3);
  shortArray.write(2, 0x30, 0x11, 0);
  shortArray.write(5, 0x31, 0x22, 0);
  EXPECT_EQ(shortArray.shadow(2).regs[0][0x30], 0x11);
  EXPECT_EQ(shortArray.shadow(5).regs[0][0x31], 0x22);
  EXPECT_TRUE(log.empty());
}

}  // namespace
