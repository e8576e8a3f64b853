// The engine's side of the instrument library, driven without the engine around it: the
// data blocks it hands the console instrument are long enough for what it keeps there,
// and only a regular file is loaded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "InstrumentDriver.h"
#include "TempDir.h"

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

// The loader would wait for ever on a FIFO, and read a device: a path that names no
// regular file is refused before it reaches the loader, naming the path and the reason.
TEST(InstrumentDriverLoad, APathThatNamesNoRegularFileIsRefused) {
  testing_support::TempDir dir;
  const std::string fifo = dir.file("instrument.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A writer with bytes waiting keeps a load that reads the FIFO from blocking: it then
  // fails on what it read instead.
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string bytes(4096, 'x');
  ASSERT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  for (const std::string& path : {fifo, dir.path().string(), std::string("/dev/zero")}) {
    IgnoredReports reports;
    cadenzo::InstrumentDriver driver(reports);
    std::string error;
    EXPECT_FALSE(driver.load(path, "MD", error)) << path;
    EXPECT_EQ(error, "cannot load the instrument library " + path + ": This is not a regular file");
  }
  close(writer);
}
