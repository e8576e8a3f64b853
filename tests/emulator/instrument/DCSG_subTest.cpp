#include "instrument/DCSG_sub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "RecordingChips.h"
#include "chips/MD_Emu.h"
#include "instrument/ConsoleRegisterWriter.h"

namespace {

using instrument_test::RecordingWriter;

constexpr uint64_t kChip = 4;
constexpr float kNtscPsgClock = 3579545.0f;

// The PSG bytes a writer sent, checking that each went to register 0 of the PSG port of
// its own console.
std::vector<uint8_t> psgBytes(const RecordingWriter& writer) {
  std::vector<uint8_t> bytes;
  for (const auto& w : writer.writes) {
    EXPECT_EQ(w.chip, kChip);
    EXPECT_EQ(w.reg, 0);
    EXPECT_EQ(w.port, ChipSubWriter::kPortPsg);
    bytes.push_back(w.value);
  }
  return bytes;
}

struct PeriodCase {
  const char* name;
  uint8_t channel;
  float clock;  // 0: setClock is never called
  float hz;
  std::vector<uint8_t> bytes;
};

class DCSGPeriod : public testing::TestWithParam<PeriodCase> {};

TEST_P(DCSGPeriod, WritesLatchAndDataBytes) {
  const PeriodCase& c = GetParam();
  RecordingWriter writer;
  DCSG_tone_sub tone(&writer, kChip, c.channel);
  if (c.clock > 0.0f) tone.setClock(c.clock);
  EXPECT_TRUE(writer.writes.empty()) << "setClock writes nothing";
  tone.setFrequency(c.hz);
  EXPECT_EQ(psgBytes(writer), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DCSGPeriod,
    testing::Values(
        PeriodCase{"A440", 0, kNtscPsgClock, 440.0f, {0x8E, 0x0F}},
        PeriodCase{"DefaultClockIsNtsc", 0, 0.0f, 440.0f, {0x8E, 0x0F}},
        // 2237.2 is halved twice: the note sounds two octaves up.
        PeriodCase{"TooLowRisesByOctaves", 1, kNtscPsgClock, 50.0f, {0xAF, 0x22}},
        PeriodCase{"AboveClockDiv32GivesPeriod1", 2, kNtscPsgClock, 200000.0f, {0xC1, 0x00}},
        PeriodCase{"OtherClock", 2, 4000000.0f, 440.0f, {0xCC, 0x11}},
        PeriodCase{"BelowOneHertzWritesNothing", 0, kNtscPsgClock, 0.5f, {}},
        PeriodCase{"ZeroWritesNothing", 1, kNtscPsgClock, 0.0f, {}}),
    [](const testing::TestParamInfo<PeriodCase>& info) { return std::string(info.param.name); });

struct AttenuationCase {
  float level;
  float amplitude;
  uint8_t attenuation;
};

class DCSGAttenuation : public testing::TestWithParam<AttenuationCase> {};

TEST_P(DCSGAttenuation, LevelTimesAmplitudeGivesTheStep) {
  const AttenuationCase& c = GetParam();
  for (uint8_t channel = 0; channel < 3; ++channel) {
    RecordingWriter writer;
    DCSG_tone_sub tone(&writer, kChip, channel);
    tone.setAmplitude(c.amplitude);
    tone.noteStart(60, c.level);
    // Before the note the level is 0: silent.
    const uint8_t silent = static_cast<uint8_t>(0x9F | channel << 5);
    const uint8_t latch = static_cast<uint8_t>(0x90 | channel << 5 | c.attenuation);
    EXPECT_EQ(psgBytes(writer), (std::vector<uint8_t>{silent, latch}))
        << "channel " << int(channel);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DCSGAttenuation,
    testing::Values(AttenuationCase{1.0f, 1.0f, 0},     // v 1
                    AttenuationCase{0.5f, 1.0f, 5},     // v 0.25, w 0.5
                    AttenuationCase{0.0f, 1.0f, 15},    // silent
                    AttenuationCase{1.0f, 0.0f, 15},
                    AttenuationCase{1.0f, 0.7f, 1},     // w between 0.63 and 0.8
                    AttenuationCase{1.0f, 0.6f, 2},     // w below 0.63
                    AttenuationCase{1.0f, 0.45f, 3},    // v 0.45: w 0.9
                    AttenuationCase{1.0f, 0.2f, 6},     // w 0.8
                    AttenuationCase{1.0f, 0.1f, 9},     // w 0.8 of the next octave down
                    AttenuationCase{1.0f, 0.045f, 13},  // w 0.72
                    AttenuationCase{1.0f, 0.03f, 14},   // w 0.48
                    AttenuationCase{1.0f, 0.0009f, 15}, // below 0.001
                    AttenuationCase{2.0f, 1.0f, 0}));   // loud levels stay at 0

TEST(DCSGTone, EveryLevelAndAmplitudeChangeWritesTheAttenuationOnly) {
  RecordingWriter writer;
  DCSG_tone_sub tone(&writer, kChip, 1);
  tone.noteStart(10, 1.0f);
  tone.setLevel(0.5f);
  tone.setAmplitude(0.5f);  // v = 0.25 x 0.5 = 0.125: w 0.5 of the 8-step octave
  tone.setLevel(0.5f);      // unchanged values are written again: the PSG has no shadow
  EXPECT_EQ(psgBytes(writer), (std::vector<uint8_t>{0xB0, 0xB5, 0xB8, 0xB8}));
}

TEST(DCSGTone, KeyOffRetriggerPatchAndOptionsWriteNothing) {
  RecordingWriter writer;
  DCSG_tone_sub tone(&writer, kChip, 0);
  const int32_t n = 1;
  const float x = 1.0f;
  tone.keyOff();
  tone.retrigger();
  EXPECT_TRUE(tone.syncPatch());
  tone.setOption(0, &n, &x);
  tone.setOption(1, &n, &x);
  EXPECT_TRUE(writer.writes.empty());
}

TEST(DCSGNoise, AttenuationGoesToChannel3AndFrequencyIsIgnored) {
  RecordingWriter writer;
  DCSG_noise_sub noise(&writer, kChip);
  EXPECT_EQ(noise.channel(), 3);
  noise.setFrequency(440.0f);
  noise.noteStart(60, 0.5f);
  noise.keyOff();
  EXPECT_EQ(psgBytes(writer), (std::vector<uint8_t>{0xF5}));
}

struct NoiseCase {
  std::vector<std::pair<int32_t, int32_t>> options;  // (which, value) in order
  uint8_t lastByte;
};

class DCSGNoiseControl : public testing::TestWithParam<NoiseCase> {};

TEST_P(DCSGNoiseControl, EveryOptionWritesTheControlByte) {
  const NoiseCase& c = GetParam();
  RecordingWriter writer;
  DCSG_noise_sub noise(&writer, kChip);
  const float unused = 0.0f;
  for (const auto& [which, value] : c.options) noise.setOption(which, &value, &unused);
  const std::vector<uint8_t> bytes = psgBytes(writer);
  ASSERT_EQ(bytes.size(), c.options.size());
  EXPECT_EQ(bytes.back(), c.lastByte);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DCSGNoiseControl,
    testing::Values(NoiseCase{{{0, 0}, {1, 2}}, 0xE6},  // white noise, low rate
                    NoiseCase{{{0, 1}, {1, 3}}, 0xE3},  // periodic, clocked by tone 3
                    NoiseCase{{{0, 2}, {1, 0}}, 0xE4},  // even types are white
                    NoiseCase{{{1, 7}}, 0xE7},          // the rate keeps its two low bits
                    // An unknown which stores nothing but still writes the byte.
                    NoiseCase{{{0, 1}, {1, 1}, {7, 0}}, 0xE1},
                    NoiseCase{{{7, 3}}, 0xE4}));

TEST(DCSGNoise, UnknownOptionKeepsTheSettings) {
  RecordingWriter writer;
  DCSG_noise_sub noise(&writer, kChip);
  const int32_t three = 3;
  noise.setOption(DCSG_noise_sub::kNoiseRate, &three, nullptr);
  noise.setOption(7, &three, nullptr);
  EXPECT_EQ(noise.noiseRate(), 3);
  EXPECT_EQ(noise.noiseType(), 0);
}

// Counts its own deletion, to see that a replaced writer is freed.
class CountedTone : public DCSG_tone_sub {
 public:
  explicit CountedTone(int& deleted) : DCSG_tone_sub(nullptr, 0, 0), deleted_(deleted) {}
  ~CountedTone() override { ++deleted_; }

 private:
  int& deleted_;
};

TEST(CreateDCSGSubs, FillsThreeTonesAndTheNoiseReplacingOldWriters) {
  RecordingWriter writer;
  int deleted = 0;
  std::unique_ptr<DCSG_tone_sub> slots[4];
  slots[1] = std::make_unique<CountedTone>(deleted);
  slots[3] = std::make_unique<CountedTone>(deleted);
  EXPECT_TRUE(createDCSGSubs(slots, &writer, kChip));
  EXPECT_EQ(deleted, 2);
  for (uint8_t i = 0; i < 4; ++i) {
    ASSERT_NE(slots[i], nullptr);
    EXPECT_EQ(slots[i]->channel(), i);
    EXPECT_EQ(slots[i]->chip(), kChip);
    EXPECT_EQ(dynamic_cast<DCSG_noise_sub*>(slots[i].get()) != nullptr, i == 3);
  }
  // The new writers write through the writer they were given.
  slots[2]->setFrequency(440.0f);
  EXPECT_EQ(psgBytes(writer), (std::vector<uint8_t>{0xCE, 0x0F}));
}

// A real console played through a tone writer: a square wave at the note's frequency,
// silent again at level 0.
TEST(DCSGToneConsole, TheWrittenNoteSoundsAtItsFrequency) {
  MD_Emu console;
  ASSERT_EQ(console.init(4096, nullptr, 0), 1);
  ChipEmu* chips[1] = {&console};
  ConsoleRegisterWriter consoleWriter(chips, 1);
  DCSG_tone_sub tone(&consoleWriter, 0, 1);
  tone.setClock(kNtscPsgClock);
  tone.setFrequency(440.0f);
  tone.noteStart(69, 1.0f);

  constexpr double kChipRate = 1118607.8125;
  const auto render = [&console](size_t samples) {
    std::vector<int32_t> left(samples), right(samples);
    for (size_t done = 0; done < samples; done += 4096) {
      int32_t* out[2] = {left.data() + done, right.data() + done};
      console.render(out, std::min<size_t>(4096, samples - done));
    }
    return left;
  };
  const std::vector<int32_t> sound = render(static_cast<size_t>(kChipRate / 10));
  const auto [low, high] = std::minmax_element(sound.begin(), sound.end());
  ASSERT_LT(*low, *high);
  const double middle = (static_cast<double>(*low) + *high) / 2.0;
  int edges = 0;
  for (size_t i = 1; i < sound.size(); ++i) {
    if ((sound[i - 1] < middle) != (sound[i] < middle)) ++edges;
  }
  // Period 254 gives 440.4 Hz: two edges per cycle, 88 in a tenth of a second.
  EXPECT_NEAR(edges, 88, 2);

  tone.setLevel(0.0f);
  const std::vector<int32_t> quiet = render(4096);
  const auto [quietLow, quietHigh] = std::minmax_element(quiet.begin() + 64, quiet.end());
  EXPECT_LT(*quietHigh - *quietLow, (*high - *low) / 100);
}

}  // namespace
