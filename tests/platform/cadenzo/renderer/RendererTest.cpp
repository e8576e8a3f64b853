// The command-line renderer, run as a user runs it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "RunTool.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZeroCrossings.h"

using testing_support::runTool;

namespace {

// The left channel of a 32-bit float stereo WAV file, and its rate.
std::vector<float> readLeftChannel(const std::string& path, uint32_t& rate) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<float> left;
  if (bytes.size() < 12) return left;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    const std::string id = bytes.substr(at, 4);
    if (id == "fmt ") std::memcpy(&rate, bytes.data() + at + 12, 4);
    if (id == "data") {
      for (size_t i = at + 8; i + 8 <= at + 8 + size && i + 8 <= bytes.size(); i += 8) {
        float sample;
        std::memcpy(&sample, bytes.data() + i, 4);
        left.push_back(sample);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return left;
}

class Renderer : public testing::Test {
 protected:
  testing_support::TempDir dir_;
  testing_support::ScopedEnv library_{"CADENZO_INSTRUMENT_LIBRARY", KORVIX_FAKE_INSTRUMENT};
};

}  // namespace

TEST_F(Renderer, WritesTheScriptsToneToAWavFile) {
  const std::string script = dir_.write("a4.txt", "note 69 100 0 1.5\n");
  const std::string out = dir_.file("a4.wav");
  const auto result = runTool({KORVIX_CADENZO_RENDER, "--script", script, "--rate", "44100", "--out", out});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output, out + "\n");
  uint32_t rate = 0;
  const std::vector<float> left = readLeftChannel(out, rate);
  ASSERT_EQ(rate, 44100u);
  EXPECT_EQ(left.size(), static_cast<size_t>(2.5 * 44100));  // the note and one second of tail
  EXPECT_NEAR(testing_support::zeroCrossingFrequency(left, 4410, 44100, rate), 440.0, 0.5);
  if (testing_support::toolAvailable("soxi")) {
    const auto soxi = runTool({"soxi", "-c", out});
    EXPECT_EQ(soxi.output, "2\n") << soxi.errors;
  }
}

TEST_F(Renderer, RefusesBadArgumentsScriptsAndAMissingInstrument) {
  const std::string out = dir_.file("x.wav");
  EXPECT_EQ(runTool({KORVIX_CADENZO_RENDER, "--out", out}).status, 2);
  EXPECT_EQ(runTool({KORVIX_CADENZO_RENDER, "--demo", "--script", "s", "--out", out}).status, 2);
  EXPECT_EQ(runTool({KORVIX_CADENZO_RENDER, "--demo", "--rate", "0", "--out", out}).status, 2);
  const std::string bad = dir_.write("bad.txt", "note 60\n");
  const auto malformed = runTool({KORVIX_CADENZO_RENDER, "--script", bad, "--out", out});
  EXPECT_EQ(malformed.status, 1);
  EXPECT_NE(malformed.errors.find("line 1"), std::string::npos) << malformed.errors;

  testing_support::ScopedEnv missing("CADENZO_INSTRUMENT_LIBRARY", dir_.file("none.so").c_str());
  const auto noInstrument = runTool({KORVIX_CADENZO_RENDER, "--demo", "--out", out});
  EXPECT_EQ(noInstrument.status, 1);
  EXPECT_NE(noInstrument.errors.find("instrument library"), std::string::npos) << noInstrument.errors;
}
