// The command-line renderer, run as a user runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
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

// Amplitude of the component at `frequency` between the times `from` and `to` (seconds).
double componentLevel(const std::vector<float>& samples, double rate, double frequency, double from, double to) {
  const auto first = static_cast<size_t>(from * rate), end = std::min(samples.size(), static_cast<size_t>(to * rate));
  if (end <= first) return 0.0;
  std::complex<double> sum;
  for (size_t i = first; i < end; ++i)
    sum += static_cast<double>(samples[i]) * std::polar(1.0, -2.0 * M_PI * frequency * static_cast<double>(i) / rate);
  return 2.0 * std::abs(sum) / static_cast<double>(end - first);
}

double keyFrequency(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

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

// The demonstration through the console instrument: the C major chord for 1.5 s, then
// the scale from 1.75 s, 0.3 s a note.
TEST_F(Renderer, TheDemonstrationSoundsItsChordAndScale) {
  testing_support::ScopedEnv console("CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY);
  const std::string out = dir_.file("demo.wav");
  const auto result = runTool({KORVIX_CADENZO_RENDER, "--demo", "--out", out});
  ASSERT_EQ(result.status, 0) << result.errors;
  uint32_t rate = 0;
  const std::vector<float> left = readLeftChannel(out, rate);
  ASSERT_GT(rate, 0u);
  for (int key : {60, 64, 67}) {
    SCOPED_TRACE(key);
    EXPECT_GT(componentLevel(left, rate, keyFrequency(key), 0.2, 1.2), 0.05);
  }
  const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(scale[i]);
    const double start = 1.75 + 0.3 * i + 0.03;
    EXPECT_NEAR(testing_support::zeroCrossingFrequency(left, static_cast<size_t>(start * rate),
                                                       static_cast<size_t>((start + 0.2) * rate), rate),
                keyFrequency(scale[i]), keyFrequency(scale[i]) * 0.01);
  }
}
