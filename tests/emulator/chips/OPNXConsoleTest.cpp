#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "FmTestSupport.h"
#include "chips/OPNXTables.h"
#include "chips/OPNX_Emu.h"
#include "chips/TickLength.h"
#include "media/MemberClocks.h"

namespace {

using fm_test::Stereo;

// The console's linear DAC curve: entry i = 64 x (i - 256).
std::vector<int16_t> linearCurve() {
  std::vector<int16_t> c(512);
  for (int i = 0; i < 512; ++i) c[i] = static_cast<int16_t>(64 * (i - 256));
  return c;
}

// A recognisable curve: entry i = 1000 + i.
std::vector<int16_t> markerCurve() {
  std::vector<int16_t> c(512);
  for (int i = 0; i < 512; ++i) c[i] = static_cast<int16_t>(1000 + i);
  return c;
}

// Every channel holds one constant output, different per channel.
constexpr uint32_t kMarkPhase[6] = {10, 40, 70, 100, 130, 160};

void markChannels(OPN2_Emu& chip) {
  chip.reset();
  for (int c = 0; c < 6; ++c) {
    fm_test::sinePatch(chip, c, 0, 0);  // F-number 0: the phase stands still
    chip.writeRegister(0x28, fm_test::keyValue(c, 0x80), 0);
    chip.channels[c].operators[3].phase = kMarkPhase[c] << 11;
  }
}

// What channel c adds per slot at full resolution (dacMode 2): 4 x (S4 >> 1).
int32_t markValue(int c) { return 4 * (operatorOutput(kMarkPhase[c], 0) >> 1); }

Stereo renderConsole(OPN2_Emu& chip, int group, std::initializer_list<size_t> sizes, int dacMode = 2,
                     const int16_t* curve = nullptr) {
  size_t total = 0;
  for (size_t n : sizes) total += n;
  Stereo s{std::vector<int32_t>(total), std::vector<int32_t>(total)};
  size_t at = 0;
  for (size_t n : sizes) {
    int32_t* outputs[2] = {s.left.data() + at, s.right.data() + at};
    if (group == 21)
      chip.renderConsole21(outputs, n, curve, dacMode);
    else
      chip.renderConsole9(outputs, n, curve, dacMode);
    at += n;
  }
  return s;
}

// Expected output when every internal sample i holds the channel owning its slot
// (slot = (firstSlot + i) mod group), or 0 for an empty slot.
std::vector<int32_t> expectedLayout(int group, size_t firstSlot, size_t count) {
  const int owner21[21] = {0, 0, -1, 4, 4, -1, -1, 2, 2, -1, 1, 1, -1, -1, 5, 5, -1, 3, 3, -1, -1};
  const int owner9[9] = {0, 4, -1, 2, 1, -1, 5, 3, -1};
  std::vector<int32_t> v(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t slot = (firstSlot + i) % group;
    const int c = group == 21 ? owner21[slot] : owner9[slot];
    v[i] = c < 0 ? 0 : markValue(c);
  }
  return v;
}

TEST(ConsoleLayout, TwentyOneSlotsChannelByChannel) {
  OPN2_Emu chip;
  markChannels(chip);
  const Stereo s = renderConsole(chip, 21, {20});
  EXPECT_EQ(s.left, expectedLayout(21, 0, 20));
  EXPECT_EQ(s.right, s.left);
  EXPECT_EQ(chip.slotPhase, 20u);
  EXPECT_EQ(s.left[0], markValue(0));
  EXPECT_EQ(s.left[3], markValue(4));
  EXPECT_EQ(s.left[7], markValue(2));
  EXPECT_EQ(s.left[10], markValue(1));
  EXPECT_EQ(s.left[14], markValue(5));
  EXPECT_EQ(s.left[17], markValue(3));
  const Stereo last = renderConsole(chip, 21, {1});
  EXPECT_EQ(last.left[0], 0);
  EXPECT_EQ(chip.slotPhase, 0u);
}

TEST(ConsoleLayout, ACutGroupIsFinishedFromHeldValues) {
  OPN2_Emu chip;
  markChannels(chip);
  renderConsole(chip, 21, {2});
  ASSERT_EQ(chip.slotPhase, 2u);
  const Stereo s = renderConsole(chip, 21, {25});
  EXPECT_EQ(s.left, expectedLayout(21, 2, 25));
  EXPECT_EQ(s.left[1], markValue(4));
  EXPECT_EQ(s.left[19], markValue(0));
  EXPECT_EQ(s.left[22], markValue(4));
  EXPECT_EQ(chip.slotPhase, 6u);
}

TEST(ConsoleLayout, NineSlots) {
  OPN2_Emu chip;
  markChannels(chip);
  const Stereo s = renderConsole(chip, 9, {8});
  EXPECT_EQ(s.left, expectedLayout(9, 0, 8));
  EXPECT_EQ(chip.slotPhase, 8u);
  const Stereo more = renderConsole(chip, 9, {40});
  EXPECT_EQ(more.left, expectedLayout(9, 8, 40));
}

TEST(ConsoleLayout, NineSlotPathFinishesAGroupBegunAtTwentyOne) {
  OPN2_Emu chip;
  markChannels(chip);
  chip.slotPhase = 15;
  const Stereo s = renderConsole(chip, 9, {10});
  EXPECT_EQ(s.left[0], 0);
  EXPECT_EQ(s.left[1], markValue(0));  // a new group starts at the second sample
  EXPECT_EQ(s.left[2], markValue(4));
}

TEST(ConsoleLayout, WholeGroupsBypassTheHeldValues) {
  OPN2_Emu chip;
  markChannels(chip);
  chip.heldLeft[0] = 12345;
  const Stereo s = renderConsole(chip, 21, {21});
  EXPECT_EQ(s.left, expectedLayout(21, 0, 21));
  EXPECT_EQ(chip.slotPhase, 0u);
  EXPECT_EQ(chip.heldLeft[0], 12345);
  chip.slotPhase = 30;
  renderConsole(chip, 21, {});
  EXPECT_EQ(chip.slotPhase, 30u);  // an empty request changes nothing
}

TEST(ConsoleLayout, AnySplitGivesTheSameBuffers) {
  const std::vector<int16_t> curve = markerCurve();
  for (int group : {21, 9}) {
    for (int dacMode : {0, 1, 2, 7}) {
      OPN2_Emu whole, split;
      for (OPN2_Emu* chip : {&whole, &split}) {
        chip->reset();
        fm_test::busyPatch(*chip);
        chip->writeRegister(0x2A, 0x30, 0);
        chip->writeRegister(0x2B, 0x80, 0);
      }
      const Stereo a = renderConsole(whole, group, {100, 1000}, dacMode, curve.data());
      const Stereo b = renderConsole(split, group, {7, 30, 63, 1, 1, 998}, dacMode, curve.data());
      EXPECT_EQ(a.left, b.left) << group << " / " << dacMode;
      EXPECT_EQ(a.right, b.right) << group << " / " << dacMode;
    }
  }
}

// A chip at a clock of its own: with the group's own length as its spacing the spaced
// path sounds exactly as the console path, and with twice that every slot lasts two
// internal samples, the FM samples coming in the same order.
TEST(ConsoleSpacing, SlotsStretchWithTheSpacing) {
  const std::vector<int16_t> curve = markerCurve();
  for (int group : {21, 9}) {
    OPN2_Emu plain, same, twice;
    for (OPN2_Emu* chip : {&plain, &same, &twice}) {
      chip->reset();
      fm_test::busyPatch(*chip);
      chip->writeRegister(0x2A, 0x30, 0);
      chip->writeRegister(0x2B, 0x80, 0);
    }
    same.setConsoleSpacing(TickLength::ofSamples(uint64_t(group)));
    twice.setConsoleSpacing(TickLength::ofSamples(2 * uint64_t(group)));
    const size_t groups = 300;  // more than one batch of FM samples
    const Stereo a = renderConsole(plain, group, {groups * size_t(group)}, 0, curve.data());
    const Stereo b = renderConsole(same, group, {7, 30, 63, 1, 1, groups * size_t(group) - 102}, 0, curve.data());
    const Stereo c = renderConsole(twice, group, {2 * groups * size_t(group) - 5, 5}, 0, curve.data());
    EXPECT_EQ(a.left, b.left) << group;
    EXPECT_EQ(a.right, b.right) << group;
    for (size_t i = 0; i < a.left.size(); ++i) {
      ASSERT_EQ(c.left[2 * i], a.left[i]) << group << " at " << i;
      ASSERT_EQ(c.left[2 * i + 1], a.left[i]) << group << " at " << i;
    }
  }
}

// A chip at a clock the console's does not divide: each channel sounds as a pulse over
// its slots, a group lasting the spacing, and every internal sample holds each pulse by
// the part of the sample it covers; so each channel keeps its share of every group
// however the groups fall, and any cut of the calls gives the same samples.
TEST(ConsoleSpacing, EachSampleTakesThePartOfEverySlotItCovers) {
  struct Layout {
    int group;
    int width;                  // slots per channel
    std::vector<int> firstSlot;  // by channel
  };
  const Layout layouts[] = {{21, 2, {0, 10, 7, 17, 3, 14}}, {9, 1, {0, 4, 3, 7, 1, 6}}};
  for (const Layout& l : layouts) {
    // Slower and faster than the console's own spacing, one a PAL chip's.
    for (double factor : {0.6, 0.967, 1.0092, 1.75}) {
      const double spacing = l.group * factor;
      SCOPED_TRACE(testing::Message() << l.group << " slots every " << spacing);
      OPN2_Emu whole, cut;
      for (OPN2_Emu* chip : {&whole, &cut}) {
        markChannels(*chip);
        chip->setConsoleSpacing(TickLength::ofRatio(spacing));
      }
      const auto n = size_t(200 * spacing);
      const Stereo a = renderConsole(whole, l.group, {n});
      const Stereo b = renderConsole(cut, l.group, {7, 30, 63, 1, 1, n - 102});
      EXPECT_EQ(a.left, b.left);
      EXPECT_EQ(a.right, b.right);
      std::vector<double> expected(n, 0.0);
      const double slot = TickLength::ofRatio(spacing).samples() / l.group;
      for (size_t g = 0; double(g) * slot * l.group < double(n); ++g) {
        for (int c = 0; c < 6; ++c) {
          const double from = (double(g) * l.group + l.firstSlot[c]) * slot;
          const double to = from + l.width * slot;
          for (auto i = size_t(from); i < n && double(i) < to; ++i)
            expected[i] += markValue(c) * (std::min(to, double(i + 1)) - std::max(from, double(i)));
        }
      }
      for (size_t i = 0; i < n; ++i) ASSERT_NEAR(a.left[i], expected[i], 2.0) << i;
    }
  }
}

// What the YM2608's path at a spacing of its own gives, against what holding each FM
// sample exactly gives: the samples are those the chip makes at the division, an Nth of
// each on every position it covers and a part of one on the positions it starts and
// ends in. Rendered whole and in calls of 13 positions.
struct SpreadCase {
  int group;
  double spacing;
};

struct SpreadHeard {
  std::vector<int32_t> left, right, cutLeft, cutRight;
  std::vector<double> expected, expectedRight;
};

SpreadHeard spreadAgainstHeld(const SpreadCase& c, void (*patch)(OPNX_Emu&), size_t samples) {
  OPNX_Emu plain(kModelYM2608), whole(kModelYM2608), cut(kModelYM2608);
  for (OPNX_Emu* chip : {&plain, &whole, &cut}) {
    chip->reset();
    patch(*chip);
  }
  const TickLength spacing = TickLength::ofRatio(c.spacing);
  whole.setConsoleSpacing(spacing);
  cut.setConsoleSpacing(spacing);
  const auto render = [&c](OPNX_Emu& chip, int32_t** out, size_t n) {
    return c.group == 9 ? chip.renderSpread9(out, n) : chip.renderSpread21(out, n);
  };
  const size_t group = size_t(c.group);
  std::vector<int32_t> a(group * samples), aRight(a.size());
  int32_t* outA[2] = {a.data(), aRight.data()};
  render(plain, outA, a.size());
  SpreadHeard heard;
  const size_t n = size_t(c.spacing * double(samples));
  heard.left.resize(n);
  heard.right.resize(n);
  heard.cutLeft.resize(n);
  heard.cutRight.resize(n);
  int32_t* outB[2] = {heard.left.data(), heard.right.data()};
  render(whole, outB, n);
  for (size_t done = 0; done < n; done += 13) {
    int32_t* outC[2] = {heard.cutLeft.data() + done, heard.cutRight.data() + done};
    render(cut, outC, std::min<size_t>(13, n - done));
  }
  heard.expected.assign(n, 0.0);
  heard.expectedRight.assign(n, 0.0);
  for (size_t k = 0; k < samples; ++k) {
    const double from = spacing.samples() * double(k);
    const double to = from + spacing.samples();
    for (auto i = size_t(from); i < n && double(i) < to; ++i) {
      const double part = (std::min(to, double(i + 1)) - std::max(from, double(i))) / double(c.group);
      heard.expected[i] += a[group * k] * part;
      heard.expectedRight[i] += aRight[group * k] * part;
    }
  }
  return heard;
}

// The YM2608's path at a spacing of its own: each FM sample is held until the next, a
// group's share of it (an Nth) on every position it covers and a part of one on the
// positions it starts and ends in, so its level is the division's whatever the spacing;
// any cut of the calls gives the same.
TEST(ConsoleSpacing, TheSpreadPathHoldsEachSampleForItsTime) {
  // Faster and slower chips than the division's, one far slower.
  const SpreadCase cases[] = {{21, 20.3}, {21, 21.7}, {21, 53.7}, {9, 8.6}, {9, 23.01}, {21, 10.5}};
  for (const SpreadCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.group << " positions a group, a sample every " << c.spacing);
    const SpreadHeard h = spreadAgainstHeld(c, [](OPNX_Emu& chip) { fm_test::busyPatch(chip); }, 60);
    EXPECT_EQ(h.left, h.cutLeft);
    EXPECT_EQ(h.right, h.cutRight);
    bool heard = false;
    for (size_t i = 0; i < h.left.size(); ++i) {
      heard |= h.left[i] != 0;
      ASSERT_NEAR(h.left[i], h.expected[i], 1.5) << i;
      ASSERT_EQ(h.right[i], h.left[i]) << i;  // the patch sounds on both sides
    }
    EXPECT_TRUE(heard);
  }
}

// A quiet sample is not rounded away: what each position leaves over is carried into the
// next, so the positions given so far never stray a whole step from what holding the
// samples exactly gives them, however quiet, on either side, at any spacing (runs laid
// out in lanes or added one by one), through silence and out of it.
TEST(ConsoleSpacing, TheSpreadPathsSharesAddUpToEverySample) {
  struct Patch {
    const char* what;
    void (*apply)(OPNX_Emu&);
  };
  const Patch patches[] = {
      {"a sine 72 dB down",
       [](OPNX_Emu& chip) {
         fm_test::sinePatch(chip, 0);
         fm_test::writeOperator(chip, 0, 3, 0x40, 96);
         chip.writeRegister(0x28, fm_test::keyValue(0), 0);
       }},
      {"one side louder",
       [](OPNX_Emu& chip) {
         for (int c : {0, 1}) {
           fm_test::sinePatch(chip, c, 3 + c, 0x269 + 100 * c);
           fm_test::writeOperator(chip, c, 3, 0x40, 90 + 6 * c);
           chip.writeRegister(0x28, fm_test::keyValue(c), 0);
         }
         fm_test::writeChannel(chip, 1, 0xB4, 0x80);
       }},
      {"a tone released into silence",
       [](OPNX_Emu& chip) {
         fm_test::sinePatch(chip, 0);
         fm_test::writeOperator(chip, 0, 3, 0x40, 80);
         chip.writeRegister(0x28, fm_test::keyValue(0), 0);
         chip.writeRegister(0x28, fm_test::keyValue(0, 0), 0);
       }},
  };
  const SpreadCase cases[] = {{21, 20.3}, {21, 21.7}, {21, 53.7}, {21, 70.25}, {9, 8.6}, {9, 23.01}, {9, 97.5}};
  for (const Patch& patch : patches) {
    for (const SpreadCase& c : cases) {
      SCOPED_TRACE(testing::Message() << patch.what << ", " << c.group << " positions a group, a sample every "
                                      << c.spacing);
      const SpreadHeard h = spreadAgainstHeld(c, patch.apply, 1500);
      EXPECT_EQ(h.left, h.cutLeft);
      EXPECT_EQ(h.right, h.cutRight);
      double owedLeft = 0.0, owedRight = 0.0;
      bool heard = false;
      for (size_t i = 0; i < h.left.size(); ++i) {
        heard |= h.left[i] != 0;
        owedLeft += h.expected[i] - h.left[i];
        owedRight += h.expectedRight[i] - h.right[i];
        ASSERT_NEAR(h.left[i], h.expected[i], 1.0) << i;
        ASSERT_NEAR(h.right[i], h.expectedRight[i], 1.0) << i;
        ASSERT_NEAR(owedLeft, 0.0, 1.0) << i;
        ASSERT_NEAR(owedRight, 0.0, 1.0) << i;
      }
      EXPECT_TRUE(heard);
    }
  }
}

// The YM2608's path at a clock of its own reads and writes only the positions a call
// asks for, whatever the call's length and wherever its FM samples fall: each call goes
// into buffers of exactly its length (so that the sanitizers see any lane past them),
// and every length from 1 to 64 gives what one call gives. Slow clocks add runs of held
// samples in lanes of 8, faster ones lay them out first; both sides alike are worked out
// once.
TEST(ConsoleSpacing, TheSpreadPathKeepsInsideTheCallersBuffersAtEveryCallLength) {
  constexpr double kClocks[] = {500000.0, 1000000.0, 2500000.0, 4000000.0};
  for (uint64_t preset = 0; preset < std::size(member_clocks::kPresetRates); ++preset) {
    const int group = int(member_clocks::groupOf(preset));
    for (double clock : kClocks) {
      const TickLength spacing = TickLength::ofRatio(144.0 * member_clocks::kPresetRates[preset] / clock);
      for (bool alike : {true, false}) {
        SCOPED_TRACE(testing::Message() << "preset " << preset << ", YM2608 at " << clock << " Hz, sides "
                                        << (alike ? "alike" : "unlike"));
        const auto play = [&](OPNX_Emu& chip) {
          chip.reset();
          fm_test::busyPatch(chip);
          if (!alike) {
            fm_test::writeChannel(chip, 0, 0xB4, 0x80);
            fm_test::writeChannel(chip, 1, 0xB4, 0x40);
          }
          chip.setConsoleSpacing(spacing);
        };
        const auto render = [group](OPNX_Emu& chip, int32_t** out, size_t n) {
          return group == 9 ? chip.renderSpread9(out, n) : chip.renderSpread21(out, n);
        };
        const auto n = size_t(32 * spacing.samples());  // 32 FM samples
        OPNX_Emu whole(kModelYM2608);
        play(whole);
        Stereo once{std::vector<int32_t>(n), std::vector<int32_t>(n)};
        int32_t* outOnce[2] = {once.left.data(), once.right.data()};
        render(whole, outOnce, n);
        for (size_t length = 1; length <= 64; ++length) {
          OPNX_Emu cut(kModelYM2608);
          play(cut);
          Stereo calls;
          calls.left.reserve(n);
          calls.right.reserve(n);
          for (size_t done = 0; done < n; done += length) {
            std::vector<int32_t> left(std::min(length, n - done)), right(left.size());
            int32_t* out[2] = {left.data(), right.data()};
            render(cut, out, left.size());
            calls.left.insert(calls.left.end(), left.begin(), left.end());
            calls.right.insert(calls.right.end(), right.begin(), right.end());
          }
          ASSERT_EQ(calls.left, once.left) << "calls of " << length;
          ASSERT_EQ(calls.right, once.right) << "calls of " << length;
        }
        EXPECT_NE(once.left, std::vector<int32_t>(n));
        EXPECT_EQ(once.left == once.right, alike);
      }
    }
  }
}

// The console paths compute the same chip as the chip-rate block path: after the same
// number of FM samples the channels and the timing record (timer A and CSM as channel
// 2 advanced them) are identical, whatever the output stage.
TEST(ConsoleState, AdvancesLikeTheBlockPath) {
  const std::vector<int16_t> curve = markerCurve();
  for (int dacMode : {0, 1, 2}) {
    OPN2_Emu console, blocks;
    for (OPN2_Emu* chip : {&console, &blocks}) {
      chip->reset();
      fm_test::busyPatch(*chip);
      chip->writeRegister(0x25, 0x03, 0);
      chip->writeRegister(0x24, 0xFE, 0);  // reload 1019: overflow every 5 FM samples
      chip->writeRegister(0x27, 0x81, 0);
      chip->writeRegister(0x2B, 0x80, 0);
    }
    renderConsole(console, 21, {21 * 40 + 5, 21 * 60 - 5}, dacMode, curve.data());
    fm_test::renderChip(blocks, 100);
    EXPECT_EQ(console.timing, blocks.timing) << dacMode;
    for (int c = 0; c < 6; ++c) {
      OPNXChannel a = console.channels[c], b = blocks.channels[c];
      a.timing = b.timing = nullptr;
      EXPECT_EQ(a, b) << "channel " << c << ", dacMode " << dacMode;
    }
  }
}

TEST(ConsoleDac, FullResolutionDacFillsTheSixthChannelsSlots) {
  struct Case {
    int group;
    uint8_t data;
    int32_t value;
    std::vector<size_t> slots;
  };
  const Case cases[] = {{21, 255, 16256, {14, 15}}, {21, 128, 0, {14, 15}}, {9, 255, 16256, {6}},
                        {21, 0, -16384, {14, 15}}};
  for (const Case& c : cases) {
    OPN2_Emu chip;
    chip.reset();
    chip.writeRegister(0x2A, c.data, 0);
    chip.writeRegister(0x2B, 0x80, 0);
    const Stereo s = renderConsole(chip, c.group, {static_cast<size_t>(3 * c.group)});
    for (size_t i = 0; i < s.left.size(); ++i) {
      bool dacSlot = false;
      for (size_t slot : c.slots) dacSlot |= i % c.group == slot;
      EXPECT_EQ(s.left[i], dacSlot ? c.value : 0) << i;
      EXPECT_EQ(s.right[i], s.left[i]);
    }
  }
}

TEST(ConsoleDac, ByteThroughEachOutputStage) {
  const std::vector<int16_t> curve = markerCurve();
  struct Case {
    int dacMode;
    uint8_t data;
    int32_t value;
  };
  const Case cases[] = {{0, 128, 1256}, {0, 0, 1000}, {0, 255, 1510},   // curve entry 2 x byte
                        {1, 128, 0},    {1, 0, -16384}, {1, 255, 16256},  // 128 x byte - 16384
                        {2, 3, -16000}, {5, 255, 4064}};                  // (byte - 128) x 128, x 32
  for (const Case& c : cases) {
    OPN2_Emu chip;
    chip.reset();
    chip.writeRegister(0xB6, 0x80, 1);  // the sixth channel on the left only
    chip.writeRegister(0x2A, c.data, 0);
    chip.writeRegister(0x2B, 0x80, 0);
    const Stereo s = renderConsole(chip, 21, {21}, c.dacMode, curve.data());
    EXPECT_EQ(s.left[14], c.value) << c.dacMode << " / " << int(c.data);
    EXPECT_EQ(s.left[15], c.value);
    EXPECT_EQ(s.right[14], 0);
  }
}

TEST(ConsoleCurve, LinearCurveEqualsLinearConversion) {
  const std::vector<int16_t> curve = linearCurve();
  OPN2_Emu throughCurve, linear;
  for (OPN2_Emu* chip : {&throughCurve, &linear}) {
    chip->reset();
    fm_test::busyPatch(*chip);
  }
  const Stereo a = renderConsole(throughCurve, 21, {21 * 200}, 0, curve.data());
  const Stereo b = renderConsole(linear, 21, {21 * 200}, 1, nullptr);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
}

TEST(ConsoleCurve, FullResolutionDiffersFromLinearOnlyByTheQuantisation) {
  OPN2_Emu full, linear;
  for (OPN2_Emu* chip : {&full, &linear}) {
    chip->reset();
    fm_test::busyPatch(*chip);
    for (int c = 0; c < 6; ++c) fm_test::writeChannel(*chip, c, 0xB0, (c << 3) | c % 4);
  }
  const Stereo a = renderConsole(full, 21, {21 * 300}, 2);
  const Stereo b = renderConsole(linear, 21, {21 * 300}, 1);
  bool differ = false;
  for (size_t i = 0; i < a.left.size(); ++i) {
    // One carrier: 4 x v against 64 x (v >> 4), the four low bits of v.
    ASSERT_GE(a.left[i] - b.left[i], 0) << i;
    ASSERT_LE(a.left[i] - b.left[i], 60) << i;
    differ |= a.left[i] != b.left[i];
  }
  EXPECT_TRUE(differ);
}

TEST(ConsoleCurve, SilentChannelsAddNothingSoundingZeroAddsTheMiddleEntry) {
  const std::vector<int16_t> curve = markerCurve();
  OPN2_Emu chip;
  chip.reset();
  for (int slot = 0; slot < 4; ++slot) fm_test::writeOperator(chip, 1, slot, 0x40, 127);
  chip.writeRegister(0x28, fm_test::keyValue(1), 0);  // keyed, but every operator inaudible
  const Stereo s = renderConsole(chip, 9, {18}, 0, curve.data());
  for (size_t i = 0; i < s.left.size(); ++i) EXPECT_EQ(s.left[i], i % 9 == 4 ? 1256 : 0) << i;
}

}  // namespace
