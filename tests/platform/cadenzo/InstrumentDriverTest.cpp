// The engine's side of the instrument library, driven without the engine around it: the
// data blocks it hands the console instrument are long enough for what it keeps there.
#include <gtest/gtest.h>

#include <string>

#include "InstrumentDriver.h"

namespace {

struct IgnoredReports : cadenzo::InstrumentDriver::Listener {
  void parameterRangeChanged(int64_t, int64_t) override {}
  void blockChanged(OvkaDataBlock*, int64_t) override {}
};

}  // namespace

// The console refuses an instruments block shorter than its fourteen records, and writes
// their size into the block it takes.
TEST(InstrumentDriverBlocks, TheConsoleTakesTheInstrumentsBlock) {
  IgnoredReports reports;
  cadenzo::InstrumentDriver driver(reports);
  std::string error;
  ASSERT_TRUE(driver.load(KORVIX_INSTRUMENT_LIBRARY, "MD", error)) << error;
  driver.activate(48000.0, 256, "");
  const OvkaDataBlock* block = driver.block(OVKA_BLOCK_SYSEX);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size, kOvkaSysexBlockSize);
}
