#include "chips/DCSG_Emu.h"

#include <gtest/gtest.h>

#include "SampleRuns.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Records the decoder's calls as text.
class RecordingListener : public ChipDecoderListener {
 public:
  void setVolume(int channel, int attenuation) override { add("V", channel, attenuation); }
  void setPeriod(int channel, int value) override { add("P", channel, value); }
  void setNoiseMode(int channel, int, int white) override { add("N", channel, white); }
  std::string calls;

 private:
  void add(const char* kind, int a, int b) {
    calls += std::string(kind) + std::to_string(a) + ":" + std::to_string(b) + " ";
  }
};

TEST(DCSGProtocol, BytesBecomeRegisterCalls) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* calls;
  };
  const Case cases[] = {
      {"latch then data sets a 10-bit period", {0x8A, 0x3F}, "P0:10 P0:1018 "},
      {"a second data byte replaces the high bits", {0x8A, 0x3F, 0x01}, "P0:10 P0:1018 P0:26 "},
      {"latch keeps the high bits", {0x8A, 0x3F, 0x85}, "P0:10 P0:1018 P0:1013 "},
      {"tone 2 and 3 periods", {0xA1, 0x02, 0xCF, 0x3F}, "P1:1 P1:33 P2:15 P2:1023 "},
      {"attenuation of each channel", {0x9F, 0xB3, 0xD0, 0xF7}, "V0:15 V1:3 V2:0 V3:7 "},
      {"data byte after an attenuation latch", {0xB3, 0x0C}, "V1:3 V1:12 "},
      {"data byte before any latch is tone 1", {0x05}, "P0:80 "},
      {"noise control: rates and modes",
       {0xE0, 0xE5, 0xE6, 0xE3},
       "P3:16 N3:0 P3:32 N3:1 P3:64 N3:1 P3:0 N3:0 "},
      {"data byte after a noise latch", {0xE0, 0x05}, "P3:16 N3:0 P3:32 N3:1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingListener listener;
    DCSGDecoder decoder(1);
    decoder.setListener(&listener);
    for (uint8_t b : c.bytes) decoder.decode(b);
    EXPECT_EQ(listener.calls, c.calls);
  }
}

std::vector<int32_t> renderMono(DCSG_Emu& psg, uint64_t count) {
  std::vector<int32_t> out(count, 0);
  int32_t* outputs[] = {out.data()};
  psg.render(outputs, count);
  return out;
}

using testing_support::runLengths;

void write(DCSG_Emu& psg, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) psg.write(0, b);
}

// Tone 1 alone at full volume (the noise silenced).
void toneOne(DCSG_Emu& psg, int period) {
  write(psg, {0xFF, 0x90, static_cast<uint8_t>(0x80 | (period & 0x0F)),
              static_cast<uint8_t>((period >> 4) & 0x3F)});
}

TEST(DCSGTone, PeriodGivesASquareOfTenTimesItsSamples) {
  for (int period : {1, 2, 3, 100, 0x3FF}) {
    SCOPED_TRACE(period);
    DCSG_Emu psg(1, 5);
    ASSERT_EQ(psg.init(4096), 1);
    toneOne(psg, period);
    std::vector<int32_t> out = renderMono(psg, static_cast<uint64_t>(40 * period + 2));
    // The first two samples flip at once (no period yet); the period loads at the first
    // high-to-low transition, then every half period lasts 5 x period samples.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 682);
    std::vector<size_t> runs = runLengths(std::vector<int32_t>(out.begin() + 2, out.end()));
    ASSERT_GE(runs.size(), 8u);
    for (size_t r = 0; r < 8; ++r) EXPECT_EQ(runs[r], static_cast<size_t>(5 * period)) << r;
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[2 + 5 * period], 682);
  }
}

// A chip clock that the console's rate does not divide: half periods of 3 ticks of 2.5
// samples, 7.5 samples each, every change exactly where it falls, in whatever pieces
// the samples are rendered.
TEST(DCSGTone, TicksOfAFractionalLengthPutEveryChangeWhereItFalls) {
  DCSG_Emu whole(1, 5), cut(1, 5);
  std::vector<int32_t> out;
  for (DCSG_Emu* psg : {&whole, &cut}) {
    ASSERT_EQ(psg->init(4096), 1);
    psg->setTickLength(TickLength::ofRatio(2.5));
    toneOne(*psg, 3);
  }
  out = renderMono(whole, 2000);
  std::vector<int32_t> pieces;
  for (uint64_t n : {1, 7, 8, 13, 1971}) {
    const std::vector<int32_t> piece = renderMono(cut, n);
    pieces.insert(pieces.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(pieces, out);
  // The period written takes over at the first falling edge.
  std::vector<double> edges = testing_support::edgeTimes(out, 0, 682);
  edges.erase(edges.begin(), edges.begin() + 2);
  ASSERT_NO_FATAL_FAILURE(testing_support::expectEvenEdges(edges, 7.5, 682));
  // Back to whole ticks: every half period is exact again, and starts on a sample.
  whole.setTickLength(TickLength::ofSamples(5));
  std::vector<size_t> runs = runLengths(renderMono(whole, 1000));
  runs.erase(runs.begin(), runs.begin() + 3);  // the half periods begun before
  runs.pop_back();
  for (size_t run : runs) EXPECT_EQ(run, 15u);
}

// A render of no samples between two renders leaves what the next sample owes a change
// at the end of the first: every cut, one ending on a change among them, gives the
// samples of one render.
TEST(DCSGTone, ARenderOfNoSamplesKeepsWhatTheNextSampleOwes) {
  DCSG_Emu whole(1, 5);
  ASSERT_EQ(whole.init(4096), 1);
  whole.setTickLength(TickLength::ofRatio(2.5));
  toneOne(whole, 3);
  const std::vector<int32_t> out = renderMono(whole, 60);
  bool owedOnce = false;
  for (uint64_t n = 1; n < 40; ++n) {
    DCSG_Emu cut(1, 5);
    ASSERT_EQ(cut.init(4096), 1);
    cut.setTickLength(TickLength::ofRatio(2.5));
    toneOne(cut, 3);
    std::vector<int32_t> pieces = renderMono(cut, n);
    owedOnce |= out[n] != 0 && out[n] != 682;  // a change falls inside sample n
    renderMono(cut, 0);
    const std::vector<int32_t> rest = renderMono(cut, 60 - n);
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    EXPECT_EQ(pieces, out) << "cut after " << n;
  }
  EXPECT_TRUE(owedOnce) << "no render ended on a change";
}

// A change that falls inside the first sample after a render belongs to the next render:
// silenced right after such a change, a tone still owes that sample its share, and the
// PSG rests only once it has been given.
TEST(DCSGTone, AChangeOwedToTheNextRenderKeepsThePsgAwakeUntilItIsHeard) {
  bool owedOnce = false;
  for (uint64_t n = 1; n < 40; ++n) {
    SCOPED_TRACE(n);
    DCSG_Emu psg(1, 5);
    ASSERT_EQ(psg.init(4096), 1);
    psg.setTickLength(TickLength::ofRatio(2.5));
    toneOne(psg, 3);
    renderMono(psg, n);
    write(psg, {0x9F});  // tone 1 silent
    const bool rest = psg.atRest();
    const std::vector<int32_t> next = renderMono(psg, 50);
    EXPECT_TRUE(std::all_of(next.begin() + 1, next.end(), [](int32_t v) { return v == 0; }));
    if (rest) {
      EXPECT_EQ(next[0], 0);
    } else {
      EXPECT_NE(next[0], 0);
      owedOnce = true;
    }
    EXPECT_TRUE(psg.atRest());
  }
  EXPECT_TRUE(owedOnce) << "no render ended on a change";
}

TEST(DCSGTone, PeriodZeroByModel) {
  struct Case {
    int model;
    size_t halfPeriod;
  };
  for (const Case& c : {Case{1, 5}, Case{2, 5}, Case{0, 5120}, Case{4, 5120}}) {
    SCOPED_TRACE(c.model);
    DCSG_Emu psg(c.model, 5);
    ASSERT_EQ(psg.init(12000), 1);
    toneOne(psg, 0);
    std::vector<int32_t> out = renderMono(psg, 2 + 2 * c.halfPeriod + 1);
    std::vector<size_t> runs = runLengths(std::vector<int32_t>(out.begin() + 2, out.end()));
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0], c.halfPeriod);
    EXPECT_EQ(runs[1], c.halfPeriod);
  }
}

TEST(DCSGTone, PeriodChangeWaitsForTheFallingEdge) {
  DCSG_Emu psg(1, 1);
  ASSERT_EQ(psg.init(256), 1);
  toneOne(psg, 4);
  renderMono(psg, 2 + 4 + 2);  // into the high half
  toneOne(psg, 8);
  std::vector<int32_t> out = renderMono(psg, 2 + 4 + 8 + 8);
  std::vector<size_t> runs = runLengths(out);
  EXPECT_EQ(runs[0], 2u);  // the high half keeps the old period
  EXPECT_EQ(runs[1], 8u);
  EXPECT_EQ(runs[2], 8u);
}

TEST(DCSGTone, SilentToneKeepsItsPhase) {
  // A tone at level 0 advances without being computed sample by sample; once audible it
  // must sound exactly as a tone that was audible all along, also across a period change
  // written while it is silent.
  for (uint64_t silentFor : {1u, 3u, 7u, 40u, 41u, 1000u, 4099u}) {
    SCOPED_TRACE(silentFor);
    DCSG_Emu quiet(1, 5), heard(1, 5);
    ASSERT_EQ(quiet.init(512), 1);
    ASSERT_EQ(heard.init(512), 1);
    toneOne(quiet, 3);
    toneOne(heard, 3);
    write(quiet, {0x9F});  // tone 1 at level 0
    renderMono(quiet, silentFor / 2);
    renderMono(heard, silentFor / 2);
    toneOne(quiet, 7);
    toneOne(heard, 7);
    write(quiet, {0x9F});
    renderMono(quiet, silentFor - silentFor / 2);
    renderMono(heard, silentFor - silentFor / 2);
    write(quiet, {0x90});
    EXPECT_EQ(renderMono(quiet, 300), renderMono(heard, 300));
  }
}

// The noise's output bit for each shift, read from a noise-only render whose shift
// period is `shiftSamples`: sample j x shiftSamples shows the bit of shift j.
std::vector<int> noiseBits(DCSG_Emu& psg, uint64_t shiftSamples, int shifts) {
  std::vector<int32_t> out = renderMono(psg, shiftSamples * static_cast<uint64_t>(shifts + 1));
  std::vector<int> bits;
  for (int j = 1; j <= shifts; ++j) bits.push_back(out[static_cast<size_t>(j) * shiftSamples] != 0);
  return bits;
}

TEST(DCSGNoise, WhiteNoiseAfterRestartOnBothRegisterWidths) {
  for (int model : {0, 1}) {
    SCOPED_TRACE(model);
    DCSG_Emu psg(model, 1);
    ASSERT_EQ(psg.init(1024), 1);
    write(psg, {0xE4});  // white, rate 16: a shift every 32 samples
    std::vector<int> bits = noiseBits(psg, 32, 15);
    for (int j = 0; j < 14; ++j) EXPECT_EQ(bits[static_cast<size_t>(j)], 0) << j;
    EXPECT_EQ(bits[14], 1);
  }
}

TEST(DCSGNoise, PeriodicNoiseRepeatsWithTheRegisterWidth) {
  struct Case {
    int model;
    int cycle;
  };
  for (const Case& c : {Case{0, 15}, Case{1, 16}}) {
    SCOPED_TRACE(c.model);
    DCSG_Emu psg(c.model, 1);
    ASSERT_EQ(psg.init(4096), 1);
    write(psg, {0xE0});
    std::vector<int> bits = noiseBits(psg, 32, 4 * c.cycle);
    // The restarted bit first comes out at shift 15, then once per cycle.
    for (int j = 1; j <= 4 * c.cycle; ++j)
      EXPECT_EQ(bits[static_cast<size_t>(j - 1)], j >= 15 && (j - 15) % c.cycle == 0) << j;
  }
}

TEST(DCSGNoise, WhiteNoiseOfTheFifteenBitRegisterIsMaximal) {
  DCSG_Emu psg(0, 1);
  ASSERT_EQ(psg.init(4096), 1);
  write(psg, {0xE4});
  const int period = 32767;
  std::vector<int> bits = noiseBits(psg, 32, 2 * period);
  int ones = 0;
  for (int j = 0; j < period; ++j) {
    ones += bits[static_cast<size_t>(j)];
    ASSERT_EQ(bits[static_cast<size_t>(j)], bits[static_cast<size_t>(j + period)]) << j;
  }
  EXPECT_EQ(ones, 16384);
}

// The console PSG's 16-bit register (taps of bits 15 and 12, output bit 14), restarted at
// 1: its first 320 output bits, four to a hexadecimal digit, first bit highest.
TEST(DCSGNoise, ConsoleWhiteNoiseSequence) {
  const std::string expected =
      "00020012008204922003201a20cb26921202821692a207b23a23eb3cb2d924100490201120982459";
  for (int model : {1, 2}) {
    SCOPED_TRACE(model);
    DCSG_Emu psg(model, 1);
    ASSERT_EQ(psg.init(16384), 1);
    write(psg, {0xE4});  // white, a shift every 32 samples
    const std::vector<int> bits = noiseBits(psg, 32, 320);
    std::string digits;
    for (size_t i = 0; i < bits.size(); i += 4)
      digits += "0123456789abcdef"[bits[i] * 8 + bits[i + 1] * 4 + bits[i + 2] * 2 + bits[i + 3]];
    EXPECT_EQ(digits, expected);
  }
}

TEST(DCSGNoise, RateThreeFollowsToneThree) {
  DCSG_Emu psg(1, 5);
  ASSERT_EQ(psg.init(8192), 1);
  write(psg, {0xC7, 0x00, 0xE7});  // tone 3 period 7 (silent), white noise from tone 3
  std::vector<int32_t> out = renderMono(psg, 16 * 70);
  // One shift per full period of tone 3 (10 x 7 samples): the held bit, 14 zeros, a one.
  EXPECT_EQ(out[69], 682);
  EXPECT_EQ(out[70], 0);
  EXPECT_EQ(out[15 * 70 - 1], 0);
  EXPECT_EQ(out[15 * 70], 682);
}

TEST(DCSGNoise, RepeatedModeWriteRestartsByModel) {
  struct Case {
    int model;
    bool restarts;
  };
  for (const Case& c : {Case{1, true}, Case{0, true}, Case{4, false}, Case{5, false}}) {
    SCOPED_TRACE(c.model);
    DCSG_Emu psg(c.model, 1);
    ASSERT_EQ(psg.init(1024), 1);
    write(psg, {0xE4});
    noiseBits(psg, 32, 19);
    write(psg, {0xE4});
    std::vector<int> bits = noiseBits(psg, 32, 14);
    int ones = 0;
    for (int b : bits) ones += b;
    if (c.restarts)
      EXPECT_EQ(ones, 0);
    else
      EXPECT_GT(ones, 0);
  }
}

TEST(DCSGMix, FreshPsgPlaysTheNoiseLevelAndResetSilencesTones) {
  DCSG_Emu psg(1, 5);
  EXPECT_EQ(renderMono(psg, 4), std::vector<int32_t>(4, 0));  // nothing before init
  ASSERT_EQ(psg.init(64), 1);
  EXPECT_EQ(renderMono(psg, 64), std::vector<int32_t>(64, 682));
  EXPECT_EQ(renderMono(psg, 0).size(), 0u);

  write(psg, {0x90, 0x81, 0xFF});  // tone 1 loud, noise off
  std::vector<int32_t> before = renderMono(psg, 40);
  EXPECT_NE(runLengths(before).size(), 1u);
  psg.reset();
  EXPECT_EQ(renderMono(psg, 40), std::vector<int32_t>(40, 682));  // tones silent, noise back at 0
}

// The 16 built-in levels, heard through the noise channel, which holds its first output
// bit until a rate is written.
TEST(DCSGMix, BuiltInVolumeLevels) {
  const int32_t expected[16] = {682, 542, 430, 342, 271, 215, 171, 136,
                                108, 85,  68,  54,  43,  34,  27,  0};
  for (int attenuation = 0; attenuation < 16; ++attenuation) {
    DCSG_Emu psg(1, 5);
    ASSERT_EQ(psg.init(16), 1);
    write(psg, {static_cast<uint8_t>(0xF0 | attenuation)});
    EXPECT_EQ(renderMono(psg, 16), std::vector<int32_t>(16, expected[attenuation])) << attenuation;
    EXPECT_EQ(DCSG_Emu::kBuiltInVolumes[attenuation], expected[attenuation]);
  }
}

TEST(DCSGMix, MutedChannelsDoNotAdvanceInMono) {
  DCSG_Emu reference(1, 1), muted(1, 1);
  for (DCSG_Emu* psg : {&reference, &muted}) {
    ASSERT_EQ(psg->init(256), 1);
    toneOne(*psg, 3);
  }
  muted.setMute(0, 1.0f);
  EXPECT_EQ(renderMono(muted, 50), std::vector<int32_t>(50, 0));
  muted.setMute(0, 0.0f);
  EXPECT_EQ(renderMono(muted, 60), renderMono(reference, 60));
}

// Each channel alone, from a fresh PSG: the references the stereo mixes are made of.
struct StereoSetup {
  static void program(DCSG_Emu& psg) {
    ASSERT_EQ(psg.init(512), 1);
    write(psg, {0x83, 0x00, 0x90, 0xA5, 0x00, 0xB2, 0xC7, 0x00, 0xD4, 0xE4, 0xF1});
  }
  static std::vector<int32_t> alone(int channel, uint64_t count) {
    DCSG_Emu psg(1, 1);
    program(psg);
    for (int c = 0; c < 4; ++c) psg.setMute(static_cast<uint64_t>(c), c == channel ? 0.0f : 1.0f);
    return renderMono(psg, count);
  }
};

TEST(DCSGMix, GameGearMaskPlacesEachChannel) {
  const uint64_t n = 500;
  std::vector<int32_t> ref[4];
  for (int c = 0; c < 4; ++c) ref[c] = StereoSetup::alone(c, n);
  for (int mask : {0x11, 0x80, 0x0F, 0xF0, 0xFF, 0x00, 0x24, 0x48}) {
    SCOPED_TRACE(mask);
    DCSG_Emu psg(1, 1);
    StereoSetup::program(psg);
    std::vector<int32_t> left(n, 1), right(n, 2);  // render adds
    psg.renderStereo(left.data(), right.data(), static_cast<uint8_t>(mask), n);
    for (uint64_t i = 0; i < n; ++i) {
      int32_t l = 1, r = 2;
      for (int c = 0; c < 4; ++c) {
        int leftBit = c < 3 ? 4 + c : 7, rightBit = c < 3 ? c : 3;
        if (mask & (1 << leftBit)) l += ref[c][i];
        if (mask & (1 << rightBit)) r += ref[c][i];
      }
      ASSERT_EQ(left[i], l) << i;
      ASSERT_EQ(right[i], r) << i;
    }
  }
}

TEST(DCSGMix, StereoNoiseRunsWhileMuted) {
  const uint64_t n = 400;
  DCSG_Emu psg(1, 1);
  StereoSetup::program(psg);
  psg.setMute(3, 1.0f);
  std::vector<int32_t> left(n, 0), right(n, 0);
  psg.renderStereo(left.data(), right.data(), 0x88, n);
  EXPECT_EQ(left, std::vector<int32_t>(n, 0));
  psg.setMute(3, 0.0f);
  std::vector<int32_t> ref = StereoSetup::alone(3, 2 * n);
  std::fill(left.begin(), left.end(), 0);
  psg.renderStereo(left.data(), right.data(), 0x80, n);
  EXPECT_EQ(left, std::vector<int32_t>(ref.begin() + n, ref.end()));
}

TEST(DCSGMix, Int16WritesTheLowSixteenBits) {
  DCSG_Emu psg(1, 1);
  ASSERT_EQ(psg.init(16), 1);
  int16_t levels[64] = {};
  for (int row = 0; row < 4; ++row) levels[16 * row] = 16384;
  psg.loadVolumeTable(levels);
  write(psg, {0x90});  // tone 1 at attenuation 0, with the noise at 0 too
  std::vector<int16_t> out(4, 99);
  psg.renderInt16(out.data(), nullptr, 4);
  EXPECT_EQ(out[0], 16384);   // tone low, noise high
  EXPECT_EQ(out[1], -32768);  // 32768 wraps
}

TEST(DCSGMix, VolumeTableAveragesTheFourRows) {
  DCSG_Emu psg(1, 1);
  ASSERT_EQ(psg.init(8), 1);
  int16_t levels[64] = {};
  const int16_t firsts[4] = {100, 200, 300, 401};
  for (int row = 0; row < 4; ++row) levels[16 * row] = firsts[row];
  psg.loadVolumeTable(levels);
  EXPECT_EQ(renderMono(psg, 2), std::vector<int32_t>(2, 250));  // 1001 / 4, truncated
  for (int row = 0; row < 4; ++row) levels[16 * row] = row < 3 ? -1 : 0;
  psg.loadVolumeTable(levels);
  EXPECT_EQ(renderMono(psg, 2), std::vector<int32_t>(2, 0));  // -3 / 4 truncates toward zero
  ASSERT_EQ(psg.init(8), 1);  // a new init restores the built-in table
  EXPECT_EQ(renderMono(psg, 2), std::vector<int32_t>(2, 682));
}

TEST(DCSGMix, LongRendersMatchShortOnes) {
  DCSG_Emu small(1, 1), large(1, 1);
  ASSERT_EQ(small.init(16), 1);
  ASSERT_EQ(large.init(1000), 1);
  for (DCSG_Emu* psg : {&small, &large}) write(*psg, {0x85, 0x00, 0x90, 0xE5});
  EXPECT_EQ(renderMono(small, 1000), renderMono(large, 1000));
}

TEST(DCSGRegisters, StereoRegisterIsNotForThePsgAndOnlyTheLowByteCounts) {
  DCSG_Emu psg(1, 1);
  ASSERT_EQ(psg.init(8), 1);
  psg.write(1, 0xFF);  // would silence the noise if decoded
  EXPECT_EQ(renderMono(psg, 2), std::vector<int32_t>(2, 682));
  psg.writeRegister(0, 0x1FF, 0);  // the low byte 0xFF silences the noise
  EXPECT_EQ(renderMono(psg, 2), std::vector<int32_t>(2, 0));
}

TEST(DCSGDescription, ModelsAndParameters) {
  const char* names[7] = {"SN76489", "SegaPSG", "SegaGG", "SN94624", "NCR8496", "PSSJ", "PS1"};
  for (int model = 0; model < 7; ++model)
    EXPECT_STREQ(DCSG_Emu(model, 1).getDescription()->chipName, names[model]);
  DCSG_Emu psg(1, 5);
  const ChipDescription* d = psg.getDescription();
  EXPECT_EQ(d->outputCount, 1);
  EXPECT_EQ(d->clockDivider, 16);
  EXPECT_EQ(d->clocks, (std::vector<double>{2000000.0, 3579545.0, 4000000.0}));
  EXPECT_EQ(d->defaultClock, 1);
  EXPECT_STREQ(d->familyName, "DCSG");
  EXPECT_EQ(d->outputGains[0], 1.0f / 2049);
  ASSERT_EQ(d->parameters.size(), 4u);
  EXPECT_STREQ(d->parameters[3].name, "NOISE");
  EXPECT_EQ(d->parameters[3].type, zelvane::ParameterInfo::Boolean);
  EXPECT_EQ(d->parameters[3].defaultValue, 1.0f);
  EXPECT_EQ(psg.readRegister(0), 0u);
  EXPECT_EQ(psg.getProfileParams(), nullptr);
}

}  // namespace
