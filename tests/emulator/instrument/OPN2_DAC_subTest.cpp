/*
 * Exercises the DAC voice, which streams 16-bit bank samples to the FM chip's DAC data register,
 * one byte each time it fires. Banks are built so every written byte names the sample index it
 * came from, and the tests read region choice, loop modes and bounds from the write list. fire
 * returns the delay in chip samples to the next firing, and tests sum these to check pacing and
 * jitter. noteStart picks a region by key. With a timer list attached it writes the first sample
 * at once and registers one timer; without one the first byte comes from the first fire. The last
 * test runs the voice through an emulated console and checks that the rendered output follows the
 * bytes.
 */
#include "instrument/OPN2_DAC_sub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RecordingChips.h"
#include "ZVK/PlatformTools.h"
#include "chips/MD_Emu.h"
#include "instrument/ConsoleRegisterWriter.h"

namespace {

using instrument_test::RecordingWriter;

// Chip index every recorded DAC write must carry.
constexpr uint64_t kChip = 2;
// Chip samples per second passed to fire; at the default bank rate 15734 one DAC sample lasts
// 1118607.8125 / 15734 ≈ 71.1 chip samples.
constexpr double kNtscChipRate = 1118607.8125;
constexpr uint32_t kBankRate = 15734;

using Regions = std::vector<std::pair<int, uint32_t>>;  // (key, first sample)

// Sample i holds (i mod 128) x 256, so at unit gain its DAC byte is 128 + i mod 128 and
// every write tells which sample was played.
std::unique_ptr<SampleDataBlock> makeBank(uint32_t count, const Regions& regions,
                                          uint32_t rate = kBankRate) {
  auto bank = std::make_unique<SampleDataBlock>();
  bank->header.id = SampleDataBlock::kId;
  bank->sampleCount = count;
  bank->sampleRate = rate;
  // Filled up to usableSamples rather than sampleCount, since the 0xFFFFFFFF cases give a count
  // far above the block's room.
  for (uint32_t i = 0; i < bank->usableSamples(); ++i) {
    bank->samples[i] = static_cast<int16_t>((i % 128) * 256);
  }
  for (const auto& [key, start] : regions) {
    bank->regionStart[key] = start;
    bank->keyMarker[key] = SampleDataBlock::kRegionStart;
  }
  return bank;
}

// Three regions on keys 0, 1 and 2: samples 0-9, 10-19 and 20-29.
std::unique_ptr<SampleDataBlock> threeRegionBank() {
  return makeBank(30, {{0, 0}, {1, 10}, {2, 20}});
}

class DACVoiceTest : public testing::Test {
 protected:
  // Playing at the bank's own rate gives one write per sample, so consecutive writes step one
  // index.
  void use(std::unique_ptr<SampleDataBlock> newBank) {
    bank = std::move(newBank);
    dac.setSampleBank(bank.get());
    dac.setFrequency(dac.bankSampleRate());
  }
  // Jitter amount and gain read the float; the other options read the integer.
  void setOption(int32_t which, int32_t n, float x = 0.0f) { dac.setOption(which, &n, &x); }
  int64_t indexOf(const int16_t* sample) const { return sample - bank->samples; }
  // The sample index each DAC write played.
  std::vector<int> playedIndices() const {
    std::vector<int> played;
    for (const auto& w : writer.writes) {
      EXPECT_EQ(w.chip, kChip);
      EXPECT_EQ(w.reg, OPN2_DAC_sub::kDataRegister);
      EXPECT_EQ(w.port, ChipSubWriter::kPortFm0);
      // value - 128 is the index mod 128 at unit gain; every bank read this way holds fewer than
      // 128 samples.
      played.push_back(w.value - 128);
    }
    return played;
  }
  // Clears the record, then returns the indices written by that many firings.
  std::vector<int> fire(int times) {
    writer.writes.clear();
    for (int i = 0; i < times; ++i) dac.fire(kNtscChipRate);
    return playedIndices();
  }
  // Collects each firing's return, the chip samples until the next firing.
  std::vector<int64_t> delays(int times) {
    std::vector<int64_t> found;
    for (int i = 0; i < times; ++i) found.push_back(dac.fire(kNtscChipRate));
    return found;
  }

  RecordingWriter writer;
  OPN2_shadow shadow;
  // The timer list noteStart registers with once a test attaches it through setTimerList.
  zelvane::QuantumManager timers{4};
  zelvane::RandomSource random;
  // The voice uses the fixture's generator, so reseeding random repeats its jitter.
  OPN2_DAC_sub dac{&writer, kChip, &shadow, random};
  std::unique_ptr<SampleDataBlock> bank;
};

// With no bank every call writes nothing; lastNote 255 means no note has played.
TEST_F(DACVoiceTest, StartsIdle) {
  EXPECT_EQ(dac.channel(), OPN2_DAC_sub::kChannel);
  EXPECT_EQ(dac.bank(), nullptr);
  EXPECT_EQ(dac.midiOffset(), 36);
  EXPECT_EQ(dac.lastNote(), 255);
  EXPECT_EQ(dac.loopMode(), OPN2_DAC_sub::kRegion);
  EXPECT_FLOAT_EQ(dac.bankSampleRate(), 15734.0f);
  EXPECT_TRUE(dac.syncPatch());
  dac.noteStart(40, 1.0f);
  dac.retrigger();
  dac.keyOff();
  EXPECT_TRUE(writer.writes.empty());
}

struct RegionCase {
  int key;
  int first;  // -1: the note plays nothing
  int last;
};

class DACRegionSelection : public DACVoiceTest,
                           public testing::WithParamInterface<RegionCase> {};

TEST_P(DACRegionSelection, KeysAboveTheOffsetRepeatTheRegions) {
  const RegionCase& c = GetParam();
  use(threeRegionBank());
  dac.setTimerList(&timers);
  dac.noteStart(static_cast<uint8_t>(c.key), 1.0f);
  if (c.first < 0) {
    EXPECT_TRUE(writer.writes.empty());
    EXPECT_TRUE(timers.entries().empty());
    EXPECT_EQ(dac.lastNote(), 255);
    return;
  }
  // The first sample goes out at once.
  EXPECT_EQ(playedIndices(), std::vector<int>{c.first});
  // The region runs from its start to one before the next region's start, or to count - 1 for the
  // last region.
  EXPECT_EQ(indexOf(dac.loopStart()), c.first);
  EXPECT_EQ(indexOf(dac.loopEnd()), c.last);
  EXPECT_EQ(dac.lastNote(), c.key);
  // With the timer list attached, exactly one timer is due, and the voice owns it.
  ASSERT_EQ(timers.entries().size(), 1u);
  EXPECT_EQ(timers.entries()[0].timer, &dac);
}

// k = key - 36 picks region k mod 3: 39 gives 3, region 0; 41 gives 5, region 2; 163 gives 127,
// region 1. Keys below 36, or with k of 128 or more, play nothing and leave lastNote at 255.
INSTANTIATE_TEST_SUITE_P(Cases, DACRegionSelection,
                         testing::Values(RegionCase{36, 0, 9}, RegionCase{37, 10, 19},
                                         RegionCase{38, 20, 29},  // ends at count - 1
                                         RegionCase{39, 0, 9}, RegionCase{41, 20, 29},
                                         RegionCase{35, -1, 0},   // below the offset
                                         RegionCase{163, 10, 19},  // k 127
                                         RegionCase{164, -1, 0})); // k 128 leaves the keys

TEST_F(DACVoiceTest, MidiOffsetMovesTheFirstRegion) {
  use(threeRegionBank());
  setOption(OPN2_DAC_sub::kOptionMidiOffset, 0);
  // With offset 0, note 1 is region 1; no timer list is attached, so noteStart only places the
  // cursor at 10 and writes nothing.
  dac.noteStart(1, 1.0f);
  EXPECT_EQ(indexOf(dac.cursor()), 10);
  // 304 & 0xFF = 48.
  setOption(OPN2_DAC_sub::kOptionMidiOffset, 256 + 48);  // low 8 bits
  EXPECT_EQ(dac.midiOffset(), 48);
}

// Region starts come from music files and saved state: whatever they say, the voice
// stays inside the bank's samples.
struct BadRegionCase {
  const char* name;
  uint32_t count;
  Regions regions;
  int key;
  int64_t first;  // -1: nothing plays
  int64_t last;
};

class DACBadRegions : public DACVoiceTest, public testing::WithParamInterface<BadRegionCase> {};

TEST_P(DACBadRegions, PlaybackStaysInsideTheBank) {
  const BadRegionCase& c = GetParam();
  use(makeBank(c.count, c.regions));
  // Each loop mode is tried in turn on the same voice; lastNote and the note level are set even
  // when nothing plays.
  for (int32_t mode : {OPN2_DAC_sub::kRegion, OPN2_DAC_sub::kLoop, OPN2_DAC_sub::kContinue}) {
    SCOPED_TRACE(mode);
    setOption(OPN2_DAC_sub::kOptionLoopMode, mode);
    const int16_t* before = dac.cursor();
    dac.noteStart(static_cast<uint8_t>(c.key), 0.5f);
    EXPECT_EQ(dac.lastNote(), c.key);
    EXPECT_FLOAT_EQ(dac.noteLevel(), 0.5f);
    if (c.first < 0) {
      EXPECT_EQ(dac.cursor(), before) << "a region outside the bank plays nothing";
      continue;
    }
    EXPECT_EQ(indexOf(dac.loopStart()), c.first);
    EXPECT_EQ(indexOf(dac.loopEnd()), c.last);
    // Continue may run past the region to the bank end, so its bound is the later of the two.
    const int64_t top = std::max<int64_t>(c.last, indexOf(dac.bankEnd()));
    for (int i = 0; i < 300; ++i) {
      dac.fire(kNtscChipRate);
      ASSERT_GE(indexOf(dac.cursor()), c.first);
      ASSERT_LE(indexOf(dac.cursor()), mode == OPN2_DAC_sub::kContinue ? top : c.last);
      // In every mode the cursor stays below usableSamples.
      ASSERT_LT(indexOf(dac.cursor()), int64_t{bank->usableSamples()});
    }
  }
}

// A region ends one before the next start, clipped to no less than its own start and no more than
// count - 1; a start at or past count plays nothing. With count 0xFFFFFFFF the count is clipped to
// the block's room: end 261791 is accepted and start 261792 refused, so that room is 261792
// samples.
INSTANTIATE_TEST_SUITE_P(
    Cases, DACBadRegions,
    testing::Values(
        BadRegionCase{"UnsortedStartsGiveOneSample", 30, {{0, 20}, {1, 5}}, 36, 20, 20},
        BadRegionCase{"NextStartZeroGivesOneSample", 30, {{0, 10}, {1, 0}}, 36, 10, 10},
        BadRegionCase{"NextStartBeyondCountEndsAtLastSample", 30, {{0, 5}, {1, 1000}}, 36, 5, 29},
        BadRegionCase{"LastSampleAlone", 30, {{0, 0}, {1, 29}}, 37, 29, 29},
        BadRegionCase{"StartAtCountPlaysNothing", 30, {{0, 30}}, 36, -1, 0},
        BadRegionCase{"StartFarBeyondCountPlaysNothing", 30, {{0, 0}, {1, 4000000000u}}, 37, -1,
                      0},
        BadRegionCase{"CountAboveTheBlockCountsAsItsRoom", 0xFFFFFFFFu, {{0, 261790}}, 36,
                      261790, 261791},
        BadRegionCase{"StartBeyondTheRoomPlaysNothing", 0xFFFFFFFFu, {{0, 261792}}, 36, -1, 0}),
    [](const testing::TestParamInfo<BadRegionCase>& info) { return std::string(info.param.name); });

struct LoopCase {
  int32_t mode;
  std::vector<int> played;
};

// Sample indices from..to.
std::vector<int> span(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}
std::vector<int> repeat(int index, size_t times) { return std::vector<int>(times, index); }
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

class DACLoopModes : public DACVoiceTest, public testing::WithParamInterface<LoopCase> {};

TEST_P(DACLoopModes, PlayRegionOne) {
  // Note 37 picks region 10-19; with no timer list the first of the 25 firings writes sample 10.
  use(threeRegionBank());
  setOption(OPN2_DAC_sub::kOptionLoopMode, GetParam().mode);
  dac.noteStart(37, 1.0f);
  EXPECT_EQ(fire(25), GetParam().played);
}

// Each list has 25 entries, one per firing: Region 10 + 15, Continue 20 + 5, Loop 10 + 10 + 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, DACLoopModes,
    testing::Values(
        // Region holds its last sample.
        LoopCase{OPN2_DAC_sub::kRegion, join({span(10, 19), repeat(19, 15)})},
        // Continue runs on to the bank's end and holds it.
        LoopCase{OPN2_DAC_sub::kContinue, join({span(10, 29), repeat(29, 5)})},
        // Loop wraps from the last sample to the first.
        LoopCase{OPN2_DAC_sub::kLoop, join({span(10, 19), span(10, 19), span(10, 14)})},
        // Future, and anything unknown, repeats the first sample.
        LoopCase{OPN2_DAC_sub::kFuture, repeat(10, 25)}, LoopCase{7, repeat(10, 25)}));

TEST_F(DACVoiceTest, ACursorPastTheRegionEndStopsOrWraps) {
  use(threeRegionBank());
  setOption(OPN2_DAC_sub::kOptionLoopMode, OPN2_DAC_sub::kContinue);
  dac.noteStart(36, 1.0f);  // region 0-9
  // Continue carries the cursor past region 0's end at 9; after 15 firings it points at 15.
  EXPECT_EQ(fire(15), span(0, 14));
  // The cursor is now beyond the region's end: Region holds it there...
  setOption(OPN2_DAC_sub::kOptionLoopMode, OPN2_DAC_sub::kRegion);
  // Region writes the sample under the cursor and no longer moves it once it is past the end.
  EXPECT_EQ(fire(3), repeat(15, 3));
  // ...and Loop brings it back to the region's start.
  setOption(OPN2_DAC_sub::kOptionLoopMode, OPN2_DAC_sub::kLoop);
  // Loop writes 15, then finds the cursor past the end and wraps it to the region start 0.
  EXPECT_EQ(fire(3), (std::vector<int>{15, 0, 1}));
}

TEST_F(DACVoiceTest, ContinueHoldsARegionThatLiesBeyondTheBankEnd) {
  auto b = threeRegionBank();
  // A default-end marker on key 5 puts the bank end at 12, before region 2 starts at 20.
  b->keyMarker[5] = SampleDataBlock::kDefaultEndKey;
  b->regionStart[5] = 12;
  use(std::move(b));
  EXPECT_EQ(indexOf(dac.bankEnd()), 12);
  setOption(OPN2_DAC_sub::kOptionLoopMode, OPN2_DAC_sub::kContinue);
  dac.noteStart(38, 1.0f);  // region 20-29
  // Already past the bank end, Continue holds the first sample 20.
  EXPECT_EQ(fire(4), repeat(20, 4));
}

struct DefaultRegionCase {
  const char* name;
  uint32_t count;
  std::vector<std::pair<int, uint32_t>> starts;  // (key, start), marked 1
  std::vector<std::pair<int, uint32_t>> ends;    // (key, start), marked 2
  int64_t first;
  int64_t last;
};

class DACDefaultRegion : public DACVoiceTest,
                         public testing::WithParamInterface<DefaultRegionCase> {};

TEST_P(DACDefaultRegion, SetSampleBankPointsAtIt) {
  const DefaultRegionCase& c = GetParam();
  // Regions sit on keys 0-2 at 0, 4 and 8; default markers on keys 10 and up add no region, since
  // regionCount stays 3. setSampleBank puts the cursor and loop start at the default start, and
  // the loop end and bank end at the default end.
  auto b = makeBank(c.count, {{0, 0}, {1, 4}, {2, 8}});
  for (const auto& [key, start] : c.starts) {
    b->keyMarker[key] = SampleDataBlock::kDefaultStartKey;
    b->regionStart[key] = start;
  }
  for (const auto& [key, start] : c.ends) {
    b->keyMarker[key] = SampleDataBlock::kDefaultEndKey;
    b->regionStart[key] = start;
  }
  use(std::move(b));
  EXPECT_EQ(dac.regionCount(), 3);
  EXPECT_EQ(indexOf(dac.cursor()), c.first);
  EXPECT_EQ(indexOf(dac.loopStart()), c.first);
  EXPECT_EQ(indexOf(dac.loopEnd()), c.last);
  EXPECT_EQ(indexOf(dac.bankEnd()), c.last);
}

// Among marked keys the lowest wins (10 over 11, 12 over 13). A start or an end past count clips
// to 29. An end before its start collapses to the start. With no samples everything points at slot
// 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DACDefaultRegion,
    testing::Values(
        DefaultRegionCase{"WholeBankWithoutMarkers", 30, {}, {}, 0, 29},
        DefaultRegionCase{"FirstMarkedKeysWin", 30, {{10, 5}, {11, 7}}, {{12, 12}, {13, 20}}, 5,
                          12},
        DefaultRegionCase{"StartBeyondCountIsTheLastSample", 30, {{10, 100}}, {}, 29, 29},
        DefaultRegionCase{"EndBeforeStartGivesOneSample", 30, {{10, 5}}, {{11, 3}}, 5, 5},
        DefaultRegionCase{"EndBeyondCountIsTheLastSample", 30, {}, {{11, 90}}, 0, 29},
        DefaultRegionCase{"EmptyBankPointsAtTheFirstSlot", 0, {}, {}, 0, 0}),
    [](const testing::TestParamInfo<DefaultRegionCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(DACVoiceTest, ANewBankKeepsTheTiming) {
  use(threeRegionBank());
  dac.noteStart(36, 1.0f);
  dac.fire(kNtscChipRate);
  const double fraction = dac.fraction();
  const float step = dac.step();
  // Setting a bank again keeps the sub-sample fraction and the step. A null bank clears the
  // cursor, and fire then returns kNever.
  dac.setSampleBank(bank.get());
  EXPECT_EQ(dac.fraction(), fraction);
  EXPECT_EQ(dac.step(), step);
  dac.setSampleBank(nullptr);
  EXPECT_EQ(dac.cursor(), nullptr);
  EXPECT_EQ(dac.fire(kNtscChipRate), zelvane::QuantumTimer::kNever) << "nothing left to play";
}

TEST_F(DACVoiceTest, BankRateZeroPlaysAtTheDefaultRate) {
  // Rate 0 falls back to 15734, and the step stays finite.
  use(makeBank(30, {{0, 0}}, 0));
  EXPECT_FLOAT_EQ(dac.bankSampleRate(), 15734.0f);
  EXPECT_TRUE(std::isfinite(dac.step()));
  use(makeBank(30, {{0, 0}}, 22050));
  EXPECT_FLOAT_EQ(dac.bankSampleRate(), 22050.0f);
}

TEST_F(DACVoiceTest, NtscDelaysAre71WithA72AboutEveryTenAndAHalf) {
  use(threeRegionBank());
  dac.noteStart(36, 1.0f);
  // Each delay is 71 or 72, and the fraction carries over between them. 0.0952 x 1050 ≈ 100 long
  // delays, one about every 1 / 0.0952 ≈ 10.5 firings, so the gaps are 10 or 11.
  const std::vector<int64_t> found = delays(1050);
  int64_t total = 0;
  std::vector<size_t> longOnes;
  for (size_t i = 0; i < found.size(); ++i) {
    ASSERT_TRUE(found[i] == 71 || found[i] == 72) << i << ": " << found[i];
    total += found[i];
    if (found[i] == 72) longOnes.push_back(i);
  }
  // 71.0952... chip samples per DAC sample, nothing lost to rounding.
  const double exact = 1050 * static_cast<double>(1.0f / 15734.0f) * kNtscChipRate;
  EXPECT_NEAR(static_cast<double>(total), exact, 1.0);
  EXPECT_NEAR(static_cast<double>(longOnes.size()), 100.0, 1.0);
  for (size_t i = 1; i < longOnes.size(); ++i) {
    const size_t gap = longOnes[i] - longOnes[i - 1];
    EXPECT_TRUE(gap == 10 || gap == 11) << gap;
  }
}

// A bank whose rate is far above what the DAC takes (a file may give any rate) must not
// stall the render loop: the voice writes at most kMaxSampleRate samples a second and
// moves through the bank at the asked pace.
TEST_F(DACVoiceTest, NotesFasterThanTheDacTakesSkipSamplesAndKeepTheirPace) {
  struct Case {
    const char* name;
    uint32_t rate;
  };
  // For the all-bits rate the asked position runs past the bank, and Continue holds the last
  // sample 199999.
  const Case cases[] = {{"four times the DAC's rate", 224000}, {"every bit set", 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    use(makeBank(200000, {{0, 0}}, c.rate));
    setOption(OPN2_DAC_sub::kOptionLoopMode, OPN2_DAC_sub::kContinue);
    dac.noteStart(36, 1.0f);
    int64_t elapsed = 0;
    for (int i = 0; i < 1000; ++i) {
      const int64_t delay = dac.fire(kNtscChipRate);
      // No firing is shorter than the chip rate over kMaxSampleRate, truncated.
      ASSERT_GE(delay, int64_t(kNtscChipRate / OPN2_DAC_sub::kMaxSampleRate)) << c.name;
      elapsed += delay;
    }
    // Elapsed chip samples times bank rate over chip rate is how far the bank should have
    // advanced.
    const double asked = double(elapsed) / kNtscChipRate * dac.bankSampleRate();
    EXPECT_NEAR(double(indexOf(dac.cursor())), std::min(asked, 199999.0), 3.0) << c.name;
  }
}

TEST_F(DACVoiceTest, AFastLoopWrapsAsSingleStepsWould) {
  use(threeRegionBank());
  setOption(OPN2_DAC_sub::kOptionLoopMode, OPN2_DAC_sub::kLoop);
  dac.setFrequency(float(OPN2_DAC_sub::kMaxSampleRate * 3));
  dac.noteStart(37, 1.0f);  // region 10-19, three samples a write
  // Steps of three: 10, 13, 16, 19. Then 22 lies three past the end and wraps by the region length
  // 10 to 12; later 21 wraps to 11, as single steps would.
  EXPECT_EQ(fire(8), (std::vector<int>{10, 13, 16, 19, 12, 15, 18, 11}));
}

TEST_F(DACVoiceTest, JitterAmountSetsTheStallLines) {
  // All four pairs fit round(262 x amount²): 0.5 gives 65.5, so 66; 0.1 gives 2.62, so 3.
  for (const auto& [amount, lines] : {std::pair{1.0f, 262}, {0.5f, 66}, {0.1f, 3}, {0.0f, 0}}) {
    setOption(OPN2_DAC_sub::kOptionJitterAmount, 0, amount);
    EXPECT_EQ(dac.jitterLines(), lines) << amount;
    EXPECT_FLOAT_EQ(dac.jitterAmount(), amount);
  }
}

TEST_F(DACVoiceTest, VsyncJitterStallsOncePerVideoFrame) {
  use(threeRegionBank());
  setOption(OPN2_DAC_sub::kOptionJitterMode, OPN2_DAC_sub::kJitterVsync);
  setOption(OPN2_DAC_sub::kOptionJitterAmount, 0, 1.0f);
  dac.noteStart(36, 1.0f);
  const std::vector<int64_t> found = delays(1000);
  // 262 lines of 63.695 microseconds, on top of the ordinary delay.
  const double stall = 262 * 6.369524980215809e-05 * kNtscChipRate;
  std::vector<size_t> stalls;
  for (size_t i = 0; i < found.size(); ++i) {
    // Ordinary firings keep 71 or 72; any other is a stall of about 262 lines added to 71.1.
    if (found[i] == 71 || found[i] == 72) continue;
    EXPECT_NEAR(static_cast<double>(found[i]), 71.1 + stall, 1.5) << i;
    stalls.push_back(i);
  }
  // A frame is 18667.6 chip samples, 262.6 DAC samples.
  ASSERT_EQ(stalls.size(), 3u);
  // The first stall comes near firing 262 and the next about 262.6 firings later, three within
  // 1000.
  EXPECT_NEAR(static_cast<double>(stalls[0]), 262.0, 1.0);
  EXPECT_NEAR(static_cast<double>(stalls[1] - stalls[0]), 262.6, 1.0);
}

TEST_F(DACVoiceTest, RandomJitterSpreadsTheDelaysAroundTheRate) {
  use(threeRegionBank());
  setOption(OPN2_DAC_sub::kOptionJitterMode, OPN2_DAC_sub::kJitterRandom);
  dac.noteStart(36, 1.0f);
  // Amount 0 keeps the plain timing.
  for (int64_t delay : delays(100)) EXPECT_TRUE(delay == 71 || delay == 72) << delay;

  setOption(OPN2_DAC_sub::kOptionJitterAmount, 0, 1.0f);
  // With amount 1 each delay is scaled by a factor between 0.5 and 1.5, so 71.1 gives bounds 35
  // and 107; extremes near them show the whole range is used.
  random.reseed(17);
  const std::vector<int64_t> found = delays(2000);
  const auto [shortest, longest] = std::minmax_element(found.begin(), found.end());
  EXPECT_GE(*shortest, 35);   // 71.1 x (1 - 0.5), rounded
  EXPECT_LE(*longest, 107);   // 71.1 x (1 + 0.5)
  EXPECT_LT(*shortest, 45);
  EXPECT_GT(*longest, 97);
  double total = 0.0;
  for (int64_t delay : found) total += static_cast<double>(delay);
  // The mean stays near the plain delay.
  EXPECT_NEAR(total / found.size(), 71.1, 1.5);

  // The jitter draws from the instance's generator alone: its seed repeats the delays,
  // whatever the C library's generator does meanwhile.
  auto seededRun = [&](unsigned otherSeed) {
    std::srand(otherSeed);
    random.reseed(17);
    dac.noteStart(36, 1.0f);
    std::vector<int64_t> run;
    for (int i = 0; i < 200; ++i) {
      // Draws from rand between firings; equal runs for seeds 1 and 2 show the delays don't depend
      // on it.
      static_cast<void>(std::rand());
      run.push_back(dac.fire(kNtscChipRate));
    }
    return run;
  };
  EXPECT_EQ(seededRun(1), seededRun(2));
}

struct ByteCase {
  int16_t sample;
  float amplitude, level, gain;
  int32_t resolution;
  uint8_t byte;
};

class DACBytes : public DACVoiceTest, public testing::WithParamInterface<ByteCase> {};

TEST_P(DACBytes, SampleScaledSaturatedAndReduced) {
  const ByteCase& c = GetParam();
  auto b = makeBank(1, {{0, 0}});
  b->samples[0] = c.sample;
  use(std::move(b));
  dac.setAmplitude(c.amplitude);
  setOption(OPN2_DAC_sub::kOptionGain, 0, c.gain);
  setOption(OPN2_DAC_sub::kOptionResolution, c.resolution);
  dac.noteStart(36, c.level);
  writer.writes.clear();
  dac.fire(kNtscChipRate);
  ASSERT_EQ(writer.writes.size(), 1u);
  EXPECT_EQ(writer.writes[0].value, c.byte);
  EXPECT_EQ(shadow.regs[0][OPN2_DAC_sub::kDataRegister], c.byte);
}

// Every case fits byte = 128 + sample / 256 x amplitude x level x gain, held to 0-255, then only
// the top resolution bits kept. 55 x 256 gives 183 = 0xB7, 0xB0 with 4 bits, 0x80 with 1. 40 x 256
// at 0.5 x 0.5 x 4 gives 128 + 40 = 168. Gain 0 gives the centre 128. The shadow register holds
// the same byte.
INSTANTIATE_TEST_SUITE_P(Cases, DACBytes,
                         testing::Values(ByteCase{55 * 256, 1, 1, 1, 8, 0xB7},
                                         ByteCase{55 * 256, 1, 1, 1, 4, 0xB0},
                                         ByteCase{55 * 256, 1, 1, 1, 1, 0x80},
                                         ByteCase{32767, 1, 1, 4, 8, 255},
                                         ByteCase{32767, 1, 1, 1, 8, 255},
                                         ByteCase{-32768, 1, 1, 1, 8, 0},
                                         ByteCase{-32768, 1, 1, 4, 8, 0},
                                         ByteCase{40 * 256, 1, 0.5f, 1, 8, 148},
                                         ByteCase{40 * 256, 0.5f, 0.5f, 4, 8, 168},
                                         ByteCase{-40 * 256, 1, 1, 1, 8, 88},
                                         ByteCase{0, 1, 1, 0, 8, 128}));

TEST_F(DACVoiceTest, RetriggerBeforeAnyNotePlaysNothing) {
  use(threeRegionBank());
  dac.setTimerList(&timers);
  // No note yet (lastNote 255): retrigger writes nothing and schedules no timer.
  dac.retrigger();
  EXPECT_TRUE(writer.writes.empty());
  EXPECT_TRUE(timers.entries().empty());
}

TEST_F(DACVoiceTest, RetriggerRestartsTheLastNoteAtTheCurrentLevel) {
  use(threeRegionBank());
  dac.setTimerList(&timers);
  timers.setRate(kNtscChipRate);
  dac.noteStart(37, 1.0f);
  fire(5);
  dac.setLevel(0.5f);
  writer.writes.clear();
  // Restarts note 37 at its region start 10 with the level set since, writing 128 + 10 x 0.5 = 133
  // at once and moving to 11.
  dac.retrigger();
  ASSERT_EQ(writer.writes.size(), 1u);
  EXPECT_EQ(writer.writes[0].value, 128 + 5);  // sample 10 at half level
  EXPECT_EQ(indexOf(dac.cursor()), 11);
  EXPECT_EQ(timers.entries().size(), 1u);
}

TEST_F(DACVoiceTest, NoteStartSchedulesOneTimerAndKeyOffRemovesIt) {
  use(threeRegionBank());
  dac.setTimerList(&timers);
  timers.setRate(kNtscChipRate);
  dac.noteStart(36, 1.0f);
  // The second note's timer replaces the first, and its due time of 71 is the first whole delay.
  dac.noteStart(37, 1.0f);
  ASSERT_EQ(timers.entries().size(), 1u) << "a new note replaces the running one";
  EXPECT_EQ(timers.entries()[0].due, 71u);
  EXPECT_EQ(timers.entries()[0].id, OPN2_DAC_sub::kTimerId);
  // A note that plays nothing leaves the running one alone.
  dac.noteStart(35, 1.0f);
  EXPECT_EQ(timers.entries().size(), 1u);
  EXPECT_EQ(indexOf(dac.cursor()), 11);
  writer.writes.clear();
  dac.keyOff();
  EXPECT_TRUE(timers.entries().empty());
  EXPECT_TRUE(writer.writes.empty()) << "the DAC keeps its last value";
  EXPECT_EQ(shadow.regs[0][OPN2_DAC_sub::kDataRegister], 128 + 10);
}

TEST_F(DACVoiceTest, LevelAmplitudeAndFrequencyOnlyStore) {
  use(threeRegionBank());
  dac.setTimerList(&timers);
  dac.setLevel(0.25f);
  dac.setAmplitude(0.5f);
  dac.setFrequency(8000.0f);
  EXPECT_TRUE(writer.writes.empty());
  EXPECT_TRUE(timers.entries().empty());
  // step is seconds per sample, 1 / frequency.
  EXPECT_FLOAT_EQ(dac.step(), 1.0f / 8000.0f);
}

TEST_F(DACVoiceTest, UnknownOptionsChangeNothing) {
  const int32_t n = 3;
  const float x = 0.75f;
  // Options -1, 6, 7 and 100 leave every setting checked below at its starting value.
  for (int32_t which : {-1, 6, 7, 100}) dac.setOption(which, &n, &x);
  EXPECT_EQ(dac.jitterMode(), 0);
  EXPECT_EQ(dac.jitterLines(), 0);
  EXPECT_EQ(dac.resolutionShift(), 0);
  EXPECT_FLOAT_EQ(dac.gain(), 1.0f);
  EXPECT_EQ(dac.loopMode(), 0);
  EXPECT_EQ(dac.midiOffset(), 36);
}

// A bank played through a real console in DAC mode: after each write, the console's
// output follows the written byte.
TEST(DACVoiceConsole, TheSamplesSoundInTheRenderedOutput) {
  MD_Emu console;
  ASSERT_EQ(console.init(4096, nullptr, 0), 1);
  console.setParameter(MD_Emu::kParamDacProfile, -1.0f);  // linear DAC
  ChipEmu* chips[1] = {&console};
  ConsoleRegisterWriter consoleWriter(chips, 1);
  consoleWriter.write(0, 0xB6, 0xC0, ChipSubWriter::kPortFm1);  // channel 6 to both sides
  consoleWriter.write(0, 0x2B, 0x80, ChipSubWriter::kPortFm0);  // DAC on

  // A bank of 40 samples stepping up and down through the range.
  constexpr int kSamples = 40;
  const int16_t levels[] = {-24000, -8000, 8000, 24000, 0};
  auto bank = makeBank(kSamples, {{0, 0}});
  // (i x 3) mod 5 walks the table in the order 0, 3, 1, 4, 2, so neighbouring samples differ.
  for (int i = 0; i < kSamples; ++i) bank->samples[i] = levels[(i * 3) % 5];

  zelvane::QuantumManager timers(4);
  timers.setRate(kNtscChipRate);
  zelvane::RandomSource random;
  // Writes go straight to the console through its writer, with the writer's own shadow for chip 0.
  OPN2_DAC_sub dac(&consoleWriter, 0, &consoleWriter.shadow(0), random);
  dac.setSampleBank(bank.get());
  dac.setFrequency(dac.bankSampleRate());
  dac.setTimerList(&timers);
  dac.noteStart(36, 1.0f);

  // Render the way the chip controller does, noting where each sample began.
  std::vector<int32_t> left(kSamples * 72 + 4096), right(left.size());
  // starts[i] is the output index where sample i began; the timer list is attached, so noteStart
  // writes sample 0 before index 0.
  std::vector<size_t> starts{0};
  size_t done = 0;
  // Stops while at least 4096 slots remain, so a render of up to 4096 fits; 72 slots per sample
  // covers the longer delay.
  while (done + 4096 < left.size()) {
    const uint64_t count = timers.advance(4096);
    int32_t* out[2] = {left.data() + done, right.data() + done};
    if (count > 0) console.render(out, count);
    done += count;
    if (timers.isDue()) starts.push_back(done);  // the next advance runs the voice
  }
  ASSERT_GE(starts.size(), static_cast<size_t>(kSamples));

  // Two whole 21-sample FM groups well inside each sample's 71 chip samples hold its
  // DAC value twice, whatever the slot phase.
  std::vector<double> heard;
  for (int i = 0; i < kSamples; ++i) {
    double sum = 0.0;
    // Sums indices 21 to 62 after each start, 42 samples inside the 71 each sample lasts.
    for (size_t j = starts[i] + 21; j < starts[i] + 63; ++j) sum += left[j];
    heard.push_back(sum);
  }
  // Heard level against written byte is one straight line (the console adds a constant
  // offset of its own): sample 3 is the centre byte, sample 1 the byte 221.
  const auto byteOf = [&](int i) {
    // The byte's distance from the centre: sample / 256 + 128, truncated, minus 128; 24000 gives
    // 221 - 128 = 93.
    return static_cast<int>(bank->samples[i] * 0.00390625f + 128.0f) - 128;
  };
  ASSERT_EQ(byteOf(3), 0);
  ASSERT_EQ(byteOf(1), 93);
  const double centre = heard[3];
  // The heard change per byte step, scaled from sample 1; every sample must sit within one step of
  // the line through sample 3.
  const double perStep = (heard[1] - centre) / byteOf(1);
  ASSERT_GT(perStep, 0.0);
  for (int i = 0; i < kSamples; ++i) {
    EXPECT_NEAR(heard[i], centre + perStep * byteOf(i), perStep) << "sample " << i;
  }
}

}  // namespace
