#include "chips/MD_Emu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChunkBytes.h"
#include "FmTestSupport.h"
#include "ProcessResources.h"
#include "TempDir.h"
#include "chips/ChipProfileBank.h"
#include "media/ChipClocks.h"
#include "media/ChipIds.h"

// Each test case runs in its own process under CTest: the YM2608's rhythm samples are
// loaded once per process, from the folder of the first data path a console is given.

namespace {

using testing_support::chunk;
using testing_support::floatBytes;
using testing_support::group;
using testing_support::kRiffStyle;
using testing_support::TempDir;

constexpr uint64_t kMaxBlock = 1024;
constexpr size_t kPsgTypeParam = MD_Emu::kParamPsgType;

// A fresh SN76489 holds its noise at attenuation 0 with output bit 1; its tones are silent.
const int32_t kFreshNoise = DCSG_Emu::kBuiltInVolumes[0];  // 682
// AY channel A at level 15 on the 32-step table the console selects.
constexpr int32_t kAyLevel15 = 1284;

const int32_t kYm[32] = {0,   6,   12,  12,  12,  18,  18,  24,   30,   36,  42,
                         48,  54,  66,  78,  96,  114, 138, 162,  192,  228, 270,
                         324, 384, 456, 540, 642, 768, 912, 1080, 1284, 1530};

struct Stereo {
  std::vector<int32_t> left, right;
};

// Renders n samples into buffers that start at fill (render adds, never clears).
Stereo render(MD_Emu& md, size_t n, int32_t fill = 0) {
  Stereo s{std::vector<int32_t>(n, fill), std::vector<int32_t>(n, fill)};
  int32_t* outputs[2] = {s.left.data(), s.right.data()};
  EXPECT_EQ(md.render(outputs, n), 0);
  return s;
}

std::vector<int32_t> constant(size_t n, int32_t v) { return std::vector<int32_t>(n, v); }

bool allZero(const std::vector<int32_t>& v) {
  for (int32_t x : v)
    if (x != 0) return false;
  return true;
}

// init with a bank path (empty: none); a missing or bad bank prints nothing, since hosts
// read the standard output.
int initQuietly(MD_Emu& md, const std::string& bankPath = {}, uint64_t maxBlock = kMaxBlock) {
  testing::internal::CaptureStdout();
  const int result = md.init(maxBlock, bankPath.empty() ? nullptr : bankPath.c_str(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  return result;
}

std::unique_ptr<MD_Emu> console(const std::string& bankPath = {}) {
  auto md = std::make_unique<MD_Emu>();
  EXPECT_EQ(initQuietly(*md, bankPath), 1);
  return md;
}

void psg(MD_Emu& md, std::initializer_list<uint32_t> bytes) {
  for (uint32_t b : bytes) md.writeRegister(MD_Emu::kPsgData, b, MD_Emu::kWritePsg);
}

void ayWrites(MD_Emu& md, std::initializer_list<std::pair<uint32_t, uint32_t>> writes) {
  for (auto [reg, value] : writes) md.writeRegister(reg, value, MD_Emu::kWriteAY);
}

// AY channel A plays its noise alone at level 15; the noise holds output bit 1 until a
// noise period is written, so the output is the constant kAyLevel15.
void ayConstantNoise(MD_Emu& md) { ayWrites(md, {{7, 0x37}, {8, 15}}); }

// FM channel 1 plays a sine; the PSG is switched off so that only the FM part sounds.
void fmSineOnly(MD_Emu& md) {
  md.setParameter(kPsgTypeParam, 7);
  fm_test::sinePatch(md, 0);
  md.writeRegister(0x28, fm_test::keyValue(0), MD_Emu::kWriteFmPort0);
}

// ---- Bank files ----

// A DAC transfer table rising by `slope` curve units per entry around the middle entry:
// the curve rises by 32 x slope from entry 0 to entry 32.
std::string mdac(float slope) {
  std::vector<float> m(512);
  for (int i = 0; i < 512; ++i)
    m[static_cast<size_t>(i)] = static_cast<float>(i - 256) * slope / 16384.0f;
  return chunk("Mdac", floatBytes(m), kRiffStyle);
}

std::vector<float> filterTaps(float first) {
  std::vector<float> f(32);
  for (int i = 0; i < 32; ++i) f[static_cast<size_t>(i)] = first + static_cast<float>(i);
  return f;
}

std::string named(const std::string& name) {
  return chunk("Name", name + std::string(1, '\0'), kRiffStyle);
}

// Three profiles: "Soft" (curve rise 500 over 32 entries, so PSG level 205 at
// attenuation 0), "Loud" (rise 1000, level 411) and "Bare" (a name only: a silent curve
// and silent PSG levels).
std::string threeProfileBank() {
  const std::string soft =
      named("Soft") + mdac(15.625f) + chunk("Flpf", floatBytes(filterTaps(100.0f)), kRiffStyle);
  const std::string loud =
      named("Loud") + mdac(31.25f) + chunk("Flpf", floatBytes(filterTaps(200.0f)), kRiffStyle);
  const std::string profiles = group("LIST", "PROF", soft, kRiffStyle) +
                               group("LIST", "PROF", loud, kRiffStyle) +
                               group("LIST", "PROF", named("Bare"), kRiffStyle);
  return group("RIFF", "BANK", profiles, kRiffStyle);
}
constexpr int32_t kSoftLevel = 205;
constexpr int32_t kLoudLevel = 411;

// A mono 16-bit WAV file of the given samples.
std::string wave(const std::vector<int16_t>& samples) {
  std::string data(samples.size() * 2, '\0');
  std::memcpy(data.data(), samples.data(), data.size());
  const std::string fmt("\x01\x00\x01\x00\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00", 16);
  return group("RIFF", "WAVE", chunk("fmt ", fmt, kRiffStyle) + chunk("data", data, kRiffStyle),
               kRiffStyle);
}

// ---- Description ----

TEST(MDEmuDescription, DescribesTheConsole) {
  MD_Emu md;
  const ChipDescription* d = md.getDescription();
  EXPECT_EQ(d->kind, 1);
  EXPECT_EQ(d->inputCount, 0);
  EXPECT_EQ(d->outputCount, 2);
  EXPECT_EQ(d->clockDivider, 1);
  EXPECT_EQ(d->defaultClock, 0);
  EXPECT_STREQ(d->chipName, "");
  EXPECT_STREQ(d->familyName, "");
  EXPECT_EQ(d->clocks,
            (std::vector<double>{1118607.8125, 53203424.0 / 48, 56000000.0 / 48, 499200.0}));
  EXPECT_EQ(d->outputGains[0], 1.0f / 4097);
  EXPECT_EQ(d->outputGains[1], 1.0f / 4097);
  EXPECT_EQ(d->outputGains[2], 1.0f / 256);
  EXPECT_EQ(d->outputGains[3], 1.0f / 256);
  const char* names[16] = {"OPN2 MUTE0",  "OPN2 MUTE1",  "OPN2 MUTE2",   "OPN2 MUTE3",
                           "OPN2 MUTE4",  "OPN2 MUTE5",  "OPN2 VARIANT", "OPN2 FUTURE",
                           "PSG MUTE0",   "PSG MUTE1",   "PSG MUTE2",    "PSG MUTE3",
                           "PSG FUTURE0", "PSG FUTURE1", "PSG FUTURE2",  "PSG TYPE"};
  ASSERT_EQ(d->parameters.size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    const zelvane::ParameterInfo p = d->parameters[i];
    EXPECT_STREQ(p.name, names[i]);
    EXPECT_EQ(p.type, zelvane::ParameterInfo::Boolean);
    EXPECT_EQ(p.minValue, 0.0f);
    EXPECT_EQ(p.maxValue, 1.0f);
    EXPECT_EQ(p.defaultValue, 0.0f);
    EXPECT_EQ(p.factor, 1.0f);
  }
}

TEST(MDEmuDescription, StateAfterConstruction) {
  MD_Emu md;
  EXPECT_EQ(md.clockIndex(), 0u);
  EXPECT_EQ(md.psgType(), 0);
  EXPECT_FALSE(md.usesOPNA());
  EXPECT_EQ(md.ggStereoMask(), 0xFF);
  EXPECT_EQ(md.dacProfile(), 0);
  EXPECT_EQ(md.paramProfile(), 0);
  EXPECT_EQ(md.dacMode(), kDacCurve);
  EXPECT_EQ(md.profileBank(), nullptr);
  EXPECT_EQ(md.opn2(), nullptr);
  EXPECT_EQ(md.dcsg(), nullptr);
  EXPECT_EQ(md.ay(), nullptr);
  EXPECT_EQ(md.opna(), nullptr);
  EXPECT_EQ(md.readRegister(0), 0u);
}

// ---- A fresh console ----

TEST(MDEmuFresh, PlaysTheHeldNoiseOnBothSidesAtEveryClock) {
  for (uint64_t clock : {0, 1, 2, 3}) {
    SCOPED_TRACE(clock);
    auto md = console();
    md->selectClock(clock);
    const Stereo s = render(*md, 500);
    EXPECT_EQ(s.left, constant(500, kFreshNoise));
    EXPECT_EQ(s.right, constant(500, kFreshNoise));
  }
}

TEST(MDEmuFresh, RenderAddsAndCountZeroAddsNothing) {
  auto md = console();
  EXPECT_EQ(render(*md, 40, 1000).left, constant(40, 1000 + kFreshNoise));
  EXPECT_EQ(render(*md, 0).left.size(), 0u);
  int32_t left = 7, right = 9;
  int32_t* outputs[2] = {&left, &right};
  EXPECT_EQ(md->render(outputs, 0), 0);
  EXPECT_EQ(left, 7);
  EXPECT_EQ(right, 9);
}

TEST(MDEmuFresh, RendersBlocksLongerThanItsBuffersInSlices) {
  MD_Emu md;
  ASSERT_EQ(initQuietly(md, {}, 16), 1);
  psg(md, {0x8A, 0x01, 0x90});  // tone 1 period 0x1A, loudest
  MD_Emu reference;
  ASSERT_EQ(initQuietly(reference, {}, 4096), 1);
  psg(reference, {0x8A, 0x01, 0x90});
  EXPECT_EQ(render(md, 1000).left, render(reference, 1000).left);
}

TEST(MDEmuFresh, AConsoleWithoutInitRendersNothingAndTakesCallsSafely) {
  MD_Emu md;
  md.writeRegister(0x28, 0xF0, 0);
  md.writeRegister(0, 0x90, 2);
  md.writeRegister(8, 15, 3);
  for (uint64_t index : {0, 6, 7, 8, 11, 15, 23, 30}) md.setParameter(index, 1.0f);
  md.setDirectOutput(0, 100, 100);
  md.reset();
  EXPECT_EQ(md.getProfileParams()[0], 1.0f);  // pass-through
  const Stereo s = render(md, 64, 3);
  EXPECT_EQ(s.left, constant(64, 3));
  EXPECT_EQ(s.right, constant(64, 3));
}

// ---- Routing of writes ----

TEST(MDEmuRouting, FmWritesReachBothFmChips) {
  auto md = console();
  md->writeRegister(0x1B1, 0x105, MD_Emu::kWriteFmPort1);  // channel 5: algorithm 5
  md->writeRegister(0xB0, 0x3A, MD_Emu::kWriteFmPort0);    // channel 1: feedback 7, algorithm 2
  fm_test::setFrequency(*md, 2, 5, 0x3FF);
  for (OPNX_Emu* chip : {static_cast<OPNX_Emu*>(md->opn2()), md->opna()}) {
    SCOPED_TRACE(chip->description.chipName);
    EXPECT_EQ(chip->channels[4].algorithm, 5);
    EXPECT_EQ(chip->channels[0].algorithm, 2);
    EXPECT_EQ(chip->channels[0].fb, 7);
    EXPECT_EQ(chip->channels[2].fnum[3], 0x3FF);
    EXPECT_EQ(chip->channels[2].block[3], 5);
  }
}

TEST(MDEmuRouting, PsgRegisters) {
  struct Case {
    const char* what;
    uint32_t reg, value;
    int32_t output;  // every sample of a mono render
    uint8_t mask;
  };
  const Case cases[] = {
      {"data byte: noise to attenuation 15", 0, 0xFF, 0, 0xFF},
      {"only the low byte of the value", 0, 0x3FF, 0, 0xFF},
      {"stereo mask only", 1, 0x30, kFreshNoise, 0x30},
      {"stereo mask, low byte", 1, 0x1C3, kFreshNoise, 0xC3},
      {"other register ignored", 5, 0x9F, kFreshNoise, 0xFF},
      {"other register ignored, high bits", 0x10000, 0xFF, kFreshNoise, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto md = console();
    md->writeRegister(c.reg, c.value, MD_Emu::kWritePsg);
    EXPECT_EQ(md->ggStereoMask(), c.mask);
    EXPECT_EQ(render(*md, 50).left, constant(50, c.output));
  }
}

TEST(MDEmuRouting, PsgWritesReachTheirChipWhicheverPsgIsHeard) {
  auto md = console();
  md->setParameter(kPsgTypeParam, 3);  // the AY is heard ...
  psg(*md, {0xFF});                    // ... while the SN76489's noise is silenced
  md->setParameter(kPsgTypeParam, 0);  // the SN76489 is heard ...
  ayConstantNoise(*md);                // ... while the AY is programmed
  EXPECT_EQ(render(*md, 30).left, constant(30, 0));
  md->setParameter(kPsgTypeParam, 3);
  EXPECT_EQ(render(*md, 30).left, constant(30, kAyLevel15));
}

TEST(MDEmuRouting, AYRegistersAreMasked) {
  auto md = console();
  md->writeRegister(8, 0x10F, MD_Emu::kWriteAY);
  EXPECT_EQ(md->ay()->readRegister(8), 0x0Fu);
  md->writeRegister(0x10007, 0x3F, MD_Emu::kWriteAY);  // the register's low 16 bits: 7
  EXPECT_EQ(md->ay()->readRegister(7), 0x3Fu);
}

TEST(MDEmuRouting, OtherWriteTypesAreIgnored) {
  for (uint64_t type : {4ull, 5ull, 255ull, ~0ull}) {
    SCOPED_TRACE(type);
    auto md = console();
    md->writeRegister(0, 0xFF, type);
    md->writeRegister(1, 0x0F, type);
    md->writeRegister(0xB0, 0x07, type);
    md->writeRegister(8, 15, type);
    EXPECT_EQ(md->ggStereoMask(), 0xFF);
    EXPECT_EQ(md->opn2()->channels[0].algorithm, 0);
    EXPECT_EQ(md->opna()->channels[0].algorithm, 0);
    EXPECT_EQ(md->ay()->readRegister(8), 0u);
    EXPECT_EQ(render(*md, 20).left, constant(20, kFreshNoise));
  }
}

// ---- Mutes and solos ----

TEST(MDEmuMutes, SoloOfOneFmChannelMutesEveryOtherChannel) {
  auto md = console();
  md->setParameter(23, 1.0f);  // solo of FM channel 4
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(md->opn2()->channels[c].muted, c == 3 ? 0 : 1) << c;
    EXPECT_EQ(md->opna()->channels[c].muted, c == 3 ? 0 : 1) << c;
  }
  EXPECT_EQ(render(*md, 20).left, constant(20, 0));  // the PSG's noise too

  md->setParameter(23, 0.0f);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(md->opn2()->channels[c].muted, 0) << c;
  EXPECT_EQ(render(*md, 20).left, constant(20, kFreshNoise));
}

TEST(MDEmuMutes, SoloWinsOverMuteAndMutesComeBackAfterIt) {
  auto md = console();
  md->setParameter(2, 1.0f);   // mute FM channel 3
  md->setParameter(22, 1.0f);  // solo FM channel 3
  md->setParameter(29, 1.0f);  // solo the noise
  EXPECT_EQ(md->opn2()->channels[2].muted, 0);
  EXPECT_EQ(md->opn2()->channels[0].muted, 1);
  EXPECT_EQ(render(*md, 20).left, constant(20, kFreshNoise));
  md->setParameter(22, 0.0f);
  md->setParameter(29, 0.0f);
  EXPECT_EQ(md->opn2()->channels[2].muted, 1);  // its own mute again
  EXPECT_EQ(md->opn2()->channels[0].muted, 0);
}

TEST(MDEmuMutes, HalfOrMoreSetsAFlag) {
  struct Case {
    float value;
    uint8_t muted;
  };
  const Case cases[] = {{1.0f, 1},
                        {0.5f, 1},
                        {0.4999f, 0},
                        {0.0f, 0},
                        {-1.0f, 0},
                        {7.0f, 1},
                        {std::numeric_limits<float>::quiet_NaN(), 0}};
  auto md = console();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    md->setParameter(5, c.value);
    EXPECT_EQ(md->opn2()->channels[5].muted, c.muted);
    md->setParameter(25, c.value);  // a solo of channel 6 leaves it audible, mutes channel 1
    EXPECT_EQ(md->opn2()->channels[0].muted, c.muted);
    md->setParameter(25, 0.0f);
  }
}

// The PSG mutes reach only the PSG that psgType selects at the time.
TEST(MDEmuMutes, PsgMutesReachTheSelectedPsg) {
  struct Case {
    int32_t psgTypeWhenMuting;
    int32_t snOutput, ayOutput;  // afterwards, with each PSG heard
  };
  const Case cases[] = {
      {0, 0, kAyLevel15},
      {1, 0, kAyLevel15},
      {2, 0, kAyLevel15},
      {3, kFreshNoise, 0},
      {4, kFreshNoise, 0},
      {7, kFreshNoise, kAyLevel15},
      {-1, kFreshNoise, kAyLevel15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.psgTypeWhenMuting);
    auto md = console();
    ayConstantNoise(*md);
    md->setParameter(kPsgTypeParam, static_cast<float>(c.psgTypeWhenMuting));
    md->setParameter(11, 1.0f);  // mute the noise
    md->setParameter(kPsgTypeParam, 0);
    EXPECT_EQ(render(*md, 30).left, constant(30, c.snOutput));
    md->setParameter(kPsgTypeParam, 3);
    EXPECT_EQ(render(*md, 30).left, constant(30, c.ayOutput));
  }
}

TEST(MDEmuMutes, AYToneMutesFollowTheirChannels) {
  auto md = console();
  md->setParameter(kPsgTypeParam, 3);
  ayWrites(*md, {{7, 0x3F}, {8, 15}, {9, 14}});  // A and B constant, A louder
  md->setParameter(8, 1.0f);                     // mute channel A
  EXPECT_EQ(render(*md, 10).left, constant(10, kYm[28]));
  md->setParameter(8, 0.0f);
  EXPECT_EQ(render(*md, 10).left, constant(10, kYm[30] + kYm[28]));
}

// With the AY as PSG the noise mute silences the AY's noise: a channel mixing tone and
// noise keeps its tone. The envelope stays on the 32 steps that init selects, whether
// the noise is muted or not.
TEST(MDEmuMutes, NoiseMuteOnTheAYSilencesItsNoiseAndLeavesTheEnvelope) {
  auto md = console();
  md->setParameter(kPsgTypeParam, 3);
  // A: tone (half period 8 samples) and noise (shifting every 2 samples) at level 15.
  ayWrites(*md, {{7, 0x36}, {8, 15}, {0, 4}, {6, 1}});
  const std::vector<int32_t> mixed = render(*md, 64).left;
  md->setParameter(11, 1.0f);
  const std::vector<int32_t> toneOnly = render(*md, 64).left;
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(toneOnly[i], ((i / 8) & 1) ? kAyLevel15 : 0) << i;
  EXPECT_NE(mixed, toneOnly);

  // B on the envelope, shape 13 (rise once, then hold), period 1.
  ayWrites(*md, {{8, 0}, {7, 0x3F}, {9, 0x10}, {11, 1}, {12, 0}});
  for (float noiseMute : {1.0f, 0.0f, 1.0f}) {
    SCOPED_TRACE(noiseMute);
    md->setParameter(11, noiseMute);
    md->writeRegister(13, 13, MD_Emu::kWriteAY);
    const std::vector<int32_t> envelope = render(*md, 80).left;
    for (size_t i = 0; i < 80; ++i)  // 32 steps of 2 samples each
      EXPECT_EQ(envelope[i], i < 64 ? kYm[i / 2] : 1530) << i;
  }
}

// ---- Clock presets and FM paths ----

TEST(MDEmuClock, SelectClockStoresTheIndex) {
  MD_Emu md;
  for (uint64_t clock : {3ull, 1ull, 7ull, 0ull}) {
    md.selectClock(clock);
    EXPECT_EQ(md.clockIndex(), clock);
  }
}

// A music file's chip runs at its own clock: each member's tick (or FM spacing) is its
// divider x the console's rate / the clock, the console's own whole number when the
// clock is that of the console to the hertz or not given, and held at what the render
// paths take.
TEST(MDEmuClock, MemberClocksSetEachMembersDivision) {
  constexpr double kNtsc = 53693175.0 / 48.0;
  struct Case {
    const char* name;
    uint64_t parameter;
    float clock;
    uint64_t clockIndex;
    double samples;
  };
  const Case cases[] = {
      {"YM2612 at the console's clock", MD_Emu::kParamFmClock, 7670453.0f, 0, 21.0},
      {"YM2612 at a PAL clock", MD_Emu::kParamFmClock, 7600489.0f, 0, 144.0 * kNtsc / 7600489.0},
      {"YM2612 at 1 GHz", MD_Emu::kParamFmClock, 1e9f, 0, 10.5},
      {"YM2608 at its clock on the nine-slot preset", MD_Emu::kParamOpnaClock, 7987200.0f, 3, 9.0},
      {"YM2608 on the NTSC preset", MD_Emu::kParamOpnaClock, 7987200.0f, 0, 144.0 * kNtsc / 7987200.0},
      {"SN76489 at the console's clock", MD_Emu::kParamPsgClock, 3579545.0f, 0, 5.0},
      {"SN76489 at 4 MHz", MD_Emu::kParamPsgClock, 4000000.0f, 0, 16.0 * kNtsc / 4000000.0},
      {"AY at 1.78975 MHz", MD_Emu::kParamAYClock, 1789750.0f, 0, 8.0 * kNtsc / 1789750.0},
      {"AY at 1 GHz", MD_Emu::kParamAYClock, 1e9f, 0, 1.0},
      {"AY without a clock", MD_Emu::kParamAYClock, 0.0f, 0, 2.0},
      {"AY at a negative clock", MD_Emu::kParamAYClock, -5.0f, 0, 2.0},
      {"AY at NaN", MD_Emu::kParamAYClock, std::numeric_limits<float>::quiet_NaN(), 0, 2.0},
  };
  for (const Case& c : cases) {
    auto md = console();
    md->selectClock(c.clockIndex);
    md->setParameter(c.parameter, c.clock);
    // An FM chip without a spacing of its own takes the group's.
    auto spacing = [&c](const OPNX_Emu& fm) {
      return fm.ownSpacing() ? fm.consoleSpacing().samples() : (c.clockIndex == 3 ? 9.0 : 21.0);
    };
    double samples = 0.0;
    switch (c.parameter) {
      case MD_Emu::kParamFmClock: samples = spacing(*md->opn2()); break;
      case MD_Emu::kParamOpnaClock: samples = spacing(*md->opna()); break;
      case MD_Emu::kParamPsgClock: samples = md->dcsg()->tickLength().samples(); break;
      default: samples = md->ay()->tickLength().samples(); break;
    }
    EXPECT_NEAR(samples, c.samples, 1e-6) << c.name;
  }
}

// Every clock the console takes a music file's chip at keeps its exact tick at every
// preset, the fastest included; just beyond it a preset holds the tick at what its render
// takes, which would change the pitch. The limits, the presets' rates and the chips'
// divisions are written here as figures, so that a wrong constant in the code is caught.
TEST(MDEmuClock, EveryClockTheConsolePlaysKeepsItsTickAtEveryPreset) {
  // Internal samples per second: NTSC, PAL and overclocked masters / 48, and 7,987,200 / 16.
  const double kRates[] = {53693175.0 / 48, 53203424.0 / 48, 56000000.0 / 48, 7987200.0 / 16};
  enum class Tick { kYM2612, kOpna, kPsg, kAY };
  const struct Chip {
    const char* name;
    int32_t id;  // of a song's chip map
    Tick tick;
    double cycles;  // clock cycles per tick: an FM sample, a PSG or AY tone step
    double lowest, highest;
  } chips[] = {
      {"YM2612", chip_ids::kYM2612, Tick::kYM2612, 144.0, 2880000.0, 15200978.0},
      {"YM2608", chip_ids::kYM2608, Tick::kOpna, 144.0, 0.0, 15200978.0},
      {"YM2610", chip_ids::kYM2610, Tick::kOpna, 144.0, 0.0, 15200978.0},
      {"YM2610B", chip_ids::kYM2610B, Tick::kOpna, 144.0, 0.0, 15200978.0},
      {"YM2203", chip_ids::kYM2203, Tick::kOpna, 72.0, 0.0, 7600489.0},
      {"SN76489", chip_ids::kSN76489, Tick::kPsg, 16.0, 0.0, 7987200.0},
      {"AY", chip_ids::kAY8910, Tick::kAY, 8.0, 0.0, 3993600.0},
  };
  const auto tickOf = [](const MD_Emu& md, Tick tick, uint64_t preset) {
    const OPNX_Emu* fm = tick == Tick::kYM2612 ? md.opn2() : tick == Tick::kOpna ? md.opna() : nullptr;
    if (fm) return fm->ownSpacing() ? fm->consoleSpacing().samples() : (preset == 3 ? 9.0 : 21.0);
    return (tick == Tick::kPsg ? md.dcsg()->tickLength() : md.ay()->tickLength()).samples();
  };
  // The console as a music file's chip clocks it.
  const auto clocked = [](int32_t id, double hz, uint64_t preset) {
    auto md = console();
    md->selectClock(preset);
    for (const VGM::MemberClock& member : VGM::memberClocksOf(id, uint64_t(hz)))
      md->setParameter(MD_Emu::kParamFmClock + uint64_t(member.member), float(member.hz));
    return md;
  };
  for (const Chip& chip : chips) {
    SCOPED_TRACE(chip.name);
    EXPECT_TRUE(VGM::consolePlaysClock(chip.id, uint64_t(chip.highest)));
    EXPECT_FALSE(VGM::consolePlaysClock(chip.id, uint64_t(chip.highest) + 1));
    if (chip.lowest > 0.0) {
      EXPECT_TRUE(VGM::consolePlaysClock(chip.id, uint64_t(chip.lowest)));
      EXPECT_FALSE(VGM::consolePlaysClock(chip.id, uint64_t(chip.lowest) - 1));
    }
    const double lowest = std::max(chip.lowest, 1000.0);
    bool heldBeyond = false;
    for (uint64_t preset = 0; preset < std::size(kRates); ++preset) {
      for (double hz : {lowest, 0.5 * (lowest + chip.highest), chip.highest}) {
        auto md = clocked(chip.id, hz, preset);
        // Within what the member's clock loses as a float.
        const double exact = chip.cycles * kRates[preset] / hz;
        EXPECT_NEAR(tickOf(*md, chip.tick, preset), exact, 1e-6 * exact) << hz << " Hz, preset " << preset;
      }
      const double beyond = chip.highest * 1.001;
      auto md = clocked(chip.id, beyond, preset);
      const double exact = chip.cycles * kRates[preset] / beyond;
      heldBeyond |= std::fabs(tickOf(*md, chip.tick, preset) - exact) > 1e-5 * exact;
    }
    EXPECT_TRUE(heldBeyond) << "the limit is not where a preset holds the tick";
  }
}

TEST(MDEmuClock, ResetAndClockChangesKeepTheMembersRight) {
  auto md = console();
  md->setParameter(MD_Emu::kParamFmClock, 7600489.0f);
  md->setParameter(MD_Emu::kParamAYClock, 1789750.0f);
  EXPECT_TRUE(md->opn2()->ownSpacing());
  // Another preset: the same clocks in its samples.
  md->selectClock(3);
  EXPECT_NEAR(md->opn2()->consoleSpacing().samples(), 144.0 * 499200.0 / 7600489.0, 1e-6);
  EXPECT_NEAR(md->ay()->tickLength().samples(), 8.0 * 499200.0 / 1789750.0, 1e-6);
  // A rebuild keeps them; a reset returns to the console's own division.
  md->init(512, nullptr, 0);
  EXPECT_NEAR(md->ay()->tickLength().samples(), 8.0 * 499200.0 / 1789750.0, 1e-6);
  EXPECT_TRUE(md->opn2()->ownSpacing());
  md->reset();
  EXPECT_FALSE(md->opn2()->ownSpacing());
  EXPECT_EQ(md->ay()->tickLength(), TickLength::ofSamples(2));
}

// One FM sample per group of 21 internal samples (9 at clock index 3): the same FM
// sample sequence comes out at both group sizes, each at its own spacing, and nothing
// is heard outside the slots of the sounding channel (YM2612) or the group's first
// position (YM2608).
TEST(MDEmuFmPaths, OneFmSamplePerGroup) {
  struct Path {
    const char* what;
    float useOPNA;
    std::vector<size_t> slots21, slots9;  // positions in a group that may sound
  };
  const Path paths[] = {
      {"YM2612", 0.0f, {0, 1}, {0}},
      {"YM2608", 1.0f, {0}, {0}},
  };
  constexpr size_t kGroups = 300;
  for (const Path& p : paths) {
    SCOPED_TRACE(p.what);
    std::vector<int32_t> sequence[2];
    for (int i = 0; i < 2; ++i) {
      const size_t n = i == 0 ? 21 : 9;
      auto md = console();
      md->selectClock(i == 0 ? 0 : 3);
      md->setParameter(MD_Emu::kParamUseOPNA, p.useOPNA);
      fmSineOnly(*md);
      const Stereo s = render(*md, kGroups * n);
      EXPECT_EQ(s.left, s.right);
      const std::vector<size_t>& slots = i == 0 ? p.slots21 : p.slots9;
      for (size_t k = 0; k < s.left.size(); ++k) {
        bool inSlot = false;
        for (size_t slot : slots) inSlot |= k % n == slot;
        if (!inSlot) {
          EXPECT_EQ(s.left[k], 0) << k;
        }
        if (k % n == 0) sequence[i].push_back(s.left[k]);
      }
    }
    EXPECT_EQ(sequence[0], sequence[1]);
    EXPECT_FALSE(allZero(sequence[0]));
  }
}

TEST(MDEmuFmPaths, UseOPNAChoosesTheChip) {
  auto ym2612 = console();
  auto ym2608 = console();
  ym2608->setParameter(MD_Emu::kParamUseOPNA, 1.0f);
  EXPECT_TRUE(ym2608->usesOPNA());
  fmSineOnly(*ym2612);
  fmSineOnly(*ym2608);
  // The YM2612 sounds in two slots of each group, the YM2608 in one.
  const Stereo a = render(*ym2612, 21 * 50), b = render(*ym2608, 21 * 50);
  EXPECT_NE(a.left, b.left);
  EXPECT_FALSE(allZero(a.left));
  EXPECT_FALSE(allZero(b.left));

  struct Case {
    float value;
    bool opna;
  };
  const Case cases[] = {{0.0f, false},
                        {0.99f, false},
                        {-0.5f, false},
                        {1.0f, true},
                        {-3.0f, true},
                        {1e30f, true},
                        // A NaN chooses nothing: the default chip stays.
                        {std::numeric_limits<float>::quiet_NaN(), false}};
  for (const Case& c : cases) {
    ym2612->setParameter(MD_Emu::kParamUseOPNA, c.value);
    EXPECT_EQ(ym2612->usesOPNA(), c.opna) << c.value;
  }
}

// The YM2608 path includes its rhythm, read from WAV files beside the bank file.
TEST(MDEmuFmPaths, TheYM2608PathPlaysItsRhythm) {
  TempDir dir;
  dir.write("zv_opna_kick.wav", wave(std::vector<int16_t>(400, 1000)));
  auto md = console(dir.file("absent.bank"));
  md->setParameter(kPsgTypeParam, 7);
  md->writeRegister(0x11, 0x3F, 0);                 // rhythm total level
  md->writeRegister(0x18, 0xDF, 0);                 // kick: both sides, full level
  md->writeRegister(0x10, 0x01, 0);                 // key the kick
  EXPECT_TRUE(allZero(render(*md, 21 * 30).left));  // the YM2612 has no rhythm
  md->setParameter(MD_Emu::kParamUseOPNA, 1.0f);
  const Stereo s = render(*md, 21 * 30);
  for (size_t k = 0; k < s.left.size(); ++k) {
    if (k % 21 == 0)
      EXPECT_GT(s.left[k], 0) << k;
    else
      EXPECT_EQ(s.left[k], 0) << k;
  }
  EXPECT_EQ(s.left, s.right);
}

// ---- psgType and the direct output ----

TEST(MDEmuPsgType, WhichPsgIsHeardAndWhere) {
  struct Case {
    const char* what;
    float psgType;
    uint32_t mask;
    bool left, right;  // the SN76489's mono mix heard on that side
    bool ay;
  };
  const Case cases[] = {
      {"type 0: mono", 0, 0x00, true, true, false},
      {"type 2: mono", 2, 0x00, true, true, false},
      {"type 1, mask 0xFF", 1, 0xFF, true, true, false},
      {"type 1, mask 0x0F: right only", 1, 0x0F, false, true, false},
      {"type 1, mask 0xF0: left only", 1, 0xF0, true, false, false},
      {"type 3: the AY", 3, 0xFF, false, false, true},
      {"type 4: the AY", 4.9f, 0xFF, false, false, true},
      {"type 5: none", 5, 0xFF, false, false, false},
      {"type 7: none", 7, 0xFF, false, false, false},
      {"type -1: none", -1, 0xFF, false, false, false},
      {"NaN: the default mono", std::numeric_limits<float>::quiet_NaN(), 0x00, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto reference = console();  // the SN76489's mono mix
    auto md = console();
    for (MD_Emu* m : {reference.get(), md.get()}) {
      psg(*m, {0x8E, 0x01, 0x90, 0xC5, 0x02, 0xD3});  // tones 1 and 3 and the noise
      ayConstantNoise(*m);
    }
    md->writeRegister(MD_Emu::kPsgStereoMask, c.mask, MD_Emu::kWritePsg);
    render(*md, 100);  // heard before as the default mono PSG
    render(*reference, 100);
    md->setParameter(kPsgTypeParam, c.psgType);
    EXPECT_EQ(md->psgType(), std::isnan(c.psgType) ? 0 : static_cast<int32_t>(c.psgType));
    const Stereo s = render(*md, 600);
    const std::vector<int32_t> mono = render(*reference, 600).left;
    const std::vector<int32_t> ay = constant(600, kAyLevel15);
    const std::vector<int32_t> silent = constant(600, 0);
    EXPECT_EQ(s.left, c.left ? mono : c.ay ? ay : silent);
    EXPECT_EQ(s.right, c.right ? mono : c.ay ? ay : silent);
  }
}

TEST(MDEmuDirectOutput, HeldPairIsAddedUntilReset) {
  auto md = console();
  md->setParameter(kPsgTypeParam, 7);
  md->setDirectOutput(5, 1000, -70000);  // the channel is not read; values are held as int16
  EXPECT_TRUE(md->directOutputOn());
  Stereo s = render(*md, 50, 10);
  EXPECT_EQ(s.left, constant(50, 1010));
  EXPECT_EQ(s.right, constant(50, 10 + static_cast<int16_t>(-70000)));
  md->setDirectOutput(0, -5, 32767);
  s = render(*md, 50);
  EXPECT_EQ(s.left, constant(50, -5));
  EXPECT_EQ(s.right, constant(50, 32767));
  md->reset();
  EXPECT_FALSE(md->directOutputOn());
  s = render(*md, 50);
  EXPECT_TRUE(allZero(s.left));
  EXPECT_TRUE(allZero(s.right));
}

// ---- Rest ----

// Renders between the steps of a rest case: whole cycles of the YM2608's rhythm sums
// (three FM samples of 21 internal samples), so that a sum held at a step is held
// alike after them.
constexpr size_t kBetweenSteps = 63 * 16;

// A console says it is at rest exactly when its next renders add nothing, and says so for
// every quiet state it can be left in, whether or not it rendered between the writes
// and changes that led there; what sounds never counts as rest. Asking between the
// steps lets each answer be kept, so that a step that changes the console without a
// register write must wake it.
TEST(MDEmuRest, AtRestOnlyWhenTheNextRenderAddsNothing) {
  using Step = std::function<void(MD_Emu&)>;
  const auto fm = [](MD_Emu& md, uint32_t reg, uint32_t value) { md.writeRegister(reg, value, MD_Emu::kWriteFmPort0); };
  const auto write = [fm](uint32_t reg, uint32_t value) -> Step { return [=](MD_Emu& md) { fm(md, reg, value); }; };
  const auto timerMode = [write](uint32_t value) { return write(0x27, value); };  // 0x80: CSM, 0x01: timer A runs
  const auto dacAt = [fm](uint32_t level) -> Step {
    return [=](MD_Emu& md) {
      fm(md, 0x2A, level);
      fm(md, 0x2B, 0x80);
    };
  };
  const auto dacChoice = [](float value) -> Step {
    return [=](MD_Emu& md) { md.setParameter(MD_Emu::kParamDacProfile, value); };
  };
  const auto dacProfile = [](int32_t index) -> Step { return [=](MD_Emu& md) { md.selectDacProfile(index); }; };
  const Step silentPsg = [](MD_Emu& md) { psg(md, {0x9F, 0xBF, 0xDF, 0xFF}); };
  const Step tone = [](MD_Emu& md) { psg(md, {0x8E, 0x0F, 0x90}); };
  // Channel 3 plays a sine whenever timer A keys it; timer A overflows every 4 samples.
  const Step csmVoice = [fm](MD_Emu& md) {
    fm_test::sinePatch(md, 2);
    fm(md, 0x24, 0xFF);
    fm(md, 0x25, 0x00);
  };
  // The third profile of the bank has a silent DAC curve and silent PSG levels.
  constexpr int32_t kBare = 2;
  // A bank of the default profile alone, for a console pointed at another bank.
  ChipProfileBank defaultBank;
  prepareDefaultBank(defaultBank);
  // A kick of 400 samples for the YM2608's first rhythm voice, whatever the data folder.
  static const std::vector<int16_t> kick(400, 1000);
  // levelPan: register 0x18's value, pan in bits 6 and 7.
  const auto kickAt = [silentPsg, fm](uint32_t levelPan) -> Step {
    return [=](MD_Emu& md) {
      silentPsg(md);
      md.setParameter(MD_Emu::kParamUseOPNA, 1.0f);
      md.opna()->rhythm[0].sample = &kick;
      fm(md, 0x11, 0x3F);
      fm(md, 0x18, levelPan);
      fm(md, 0x10, 0x01);
      render(md, 21);  // one FM sample: the sum is computed and held for two more
    };
  };
  const Step kickHeld = kickAt(0xDF);
  const auto renders = [](int blocks) -> Step {
    return [=](MD_Emu& md) {
      for (int i = 0; i < blocks; ++i) render(md, 1000);
    };
  };
  const Step keyOff = write(0x28, fm_test::keyValue(0, 0));
  const Step releasedLongAgo = [keyOff, renders](MD_Emu& md) {
    render(md, 1000);
    keyOff(md);
    renders(200)(md);
  };
  const auto clockOf = [](uint64_t parameter, float hertz) -> Step {
    return [=](MD_Emu& md) { md.setParameter(parameter, hertz); };
  };
  const Step useOpna = [](MD_Emu& md) { md.setParameter(MD_Emu::kParamUseOPNA, 1.0f); };
  // FM channel 1's sine (S4) under an SSG-EG mode, keyed; fast decays run its cycles.
  const auto ssgNote = [](uint32_t mode) -> Step {
    return [=](MD_Emu& md) {
      md.setParameter(kPsgTypeParam, 7);
      fm_test::sinePatch(md, 0);
      fm_test::writeOperator(md, 0, 3, 0x60, 0x1F);
      fm_test::writeOperator(md, 0, 3, 0x70, 0x1F);
      fm_test::writeOperator(md, 0, 3, 0x90, static_cast<int>(mode));
      md.writeRegister(0x28, fm_test::keyValue(0), MD_Emu::kWriteFmPort0);
    };
  };
  const auto ssgMode = [](uint32_t mode) -> Step {
    return [=](MD_Emu& md) { fm_test::writeOperator(md, 0, 3, 0x90, static_cast<int>(mode)); };
  };
  // Every mode from 8 to 15 on the operators of all six channels, none of them keyed.
  const Step ssgNeverKeyed = [](MD_Emu& md) {
    for (int c = 0; c < 6; ++c)
      for (int slot = 0; slot < 4; ++slot) fm_test::writeOperator(md, c, slot, 0x90, 8 + (4 * c + slot) % 8);
  };
  // FM channel 1's sine at total level 100 (800 of attenuation), releasing at rate 4.
  const Step softNote = [](MD_Emu& md) {
    md.setParameter(kPsgTypeParam, 7);
    fm_test::sinePatch(md, 0);
    fm_test::writeOperator(md, 0, 3, 0x40, 100);
    fm_test::writeOperator(md, 0, 3, 0x80, 0x04);
    md.writeRegister(0x28, fm_test::keyValue(0), MD_Emu::kWriteFmPort0);
    render(md, 2000);
  };
  // Renders until the release has reached level, still short of full attenuation.
  const auto releasedTo = [](int32_t level) -> Step {
    return [=](MD_Emu& md) {
      const OPNXOperator& carrier = md.opn2()->channels[0].operators[3];
      while (carrier.attenuation < level) render(md, 1000);
      EXPECT_LT(carrier.attenuation, level + 8);
    };
  };
  const auto ay = [](std::initializer_list<std::pair<uint32_t, uint32_t>> writes) -> Step {
    const std::vector<std::pair<uint32_t, uint32_t>> list(writes);
    return [=](MD_Emu& md) {
      md.setParameter(kPsgTypeParam, 4);
      for (auto [reg, value] : list) md.writeRegister(reg, value, MD_Emu::kWriteAY);
    };
  };
  // Channel A on the envelope (B and C at level 0), the mixer's signal held at 1; the
  // render puts the console's 32-step envelope in force first.
  const auto ayEnvelope = [](uint32_t periodLow, uint32_t periodHigh, uint32_t shape) -> Step {
    return [=](MD_Emu& md) {
      md.setParameter(kPsgTypeParam, 4);
      render(md, 16);
      ayWrites(md, {{7, 0x3F}, {8, 0x10}, {11, periodLow}, {12, periodHigh}, {13, shape}});
    };
  };
  const auto stereoMask = [](uint32_t mask) -> Step {
    return [=](MD_Emu& md) {
      md.setParameter(kPsgTypeParam, 1);
      md.writeRegister(MD_Emu::kPsgStereoMask, mask, MD_Emu::kWritePsg);
    };
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    bool atRest;
    bool withBank = false;  // the console reads threeProfileBank
  };
  std::vector<Case> cases = {
      {"fresh: the noise is held at full level", {}, false},
      {"every PSG channel silent", {silentPsg}, true},
      {"a PSG tone heard", {silentPsg, tone}, false},
      {"a PSG tone heard but muted",
       {silentPsg, tone, [](MD_Emu& md) { md.setParameter(MD_Emu::kParamPsgMute, 1.0f); }}, true},
      {"an FM note", {silentPsg, fmSineOnly}, false},
      {"an FM note released long ago", {silentPsg, fmSineOnly, releasedLongAgo}, true},
      {"a soft FM note", {softNote}, false},
      {"a soft FM note released, short of the level where no phase sounds", {softNote, keyOff, releasedTo(8)}, false},
      {"a soft FM note released past the level where no phase sounds", {softNote, keyOff, releasedTo(40)}, true},
      {"SSG-EG on operators never keyed", {silentPsg, ssgNeverKeyed}, true},
      {"SSG-EG on the YM2608's operators never keyed", {silentPsg, useOpna, ssgNeverKeyed}, true},
      // Mode 11 holds the inverted level; switched off, a plain key-off keeps the inversion.
      {"SSG-EG back on over the inversion a plain key-off kept",
       {ssgNote(11), renders(5), ssgMode(0), keyOff, renders(20), ssgMode(11)}, false},
      {"the DAC on at its lowest level", {silentPsg, dacAt(0x00)}, false},
      {"the DAC on at its centre", {silentPsg, dacAt(0x80)}, true},
      {"the linear DAC on at its centre", {silentPsg, dacAt(0x80), dacChoice(-1.0f)}, true},
      {"the full-resolution DAC on at its centre", {silentPsg, dacAt(0x80), dacChoice(-2.0f)}, true},
      {"channel 6 keyed under the DAC at its centre",
       {silentPsg, dacAt(0x80),
        [](MD_Emu& md) {
          fm_test::sinePatch(md, 5);
          md.writeRegister(0x28, fm_test::keyValue(5), MD_Emu::kWriteFmPort0);
        }},
       true},
      {"timer A keying channel 3 (CSM)", {silentPsg, csmVoice, timerMode(0x81)}, false},
      {"timer A started and stopped in CSM mode", {silentPsg, csmVoice, timerMode(0x81), timerMode(0x80)}, false},
      {"CSM mode after timer A's last key rang out",
       {silentPsg, csmVoice, timerMode(0x81),
        [fm](MD_Emu& md) {
          render(md, 1000);
          fm(md, 0x27, 0x80);
          for (int i = 0; i < 20; ++i) render(md, 1000);
        }},
       true},
      {"timer A running without CSM", {silentPsg, csmVoice, timerMode(0x01)}, true},
      {"timer A started and stopped without CSM", {silentPsg, csmVoice, timerMode(0x01), timerMode(0x00)}, true},
      {"a rhythm voice dumped while its sum is held", {kickHeld, write(0x10, 0x81)}, false},
      {"a level held on the direct output", {silentPsg, [](MD_Emu& md) { md.setDirectOutput(0, 300, 0); }}, false},
      {"the direct output back at zero",
       {silentPsg, [](MD_Emu& md) { md.setDirectOutput(0, 300, 0); }, [](MD_Emu& md) { md.setDirectOutput(0, 0, 0); }},
       true},
      {"the AY heard at level 0", {[](MD_Emu& md) { md.setParameter(kPsgTypeParam, 4); }}, true},
      {"the AY's noise at level 15", {[](MD_Emu& md) { md.setParameter(kPsgTypeParam, 4); }, ayConstantNoise}, false},
      // Changes without a register write.
      {"the noise silenced by a bare profile, then heard through another", {dacProfile(kBare), dacProfile(0)}, false,
       true},
      {"the DAC at its lowest level through a bare curve, then linear",
       {dacProfile(kBare), dacAt(0x00), [](MD_Emu& md) { md.setDacMode(kDacLinear); }}, false, true},
      {"the DAC at its lowest level through a bare curve, then another bank's",
       {dacProfile(kBare), dacAt(0x00), [&defaultBank](MD_Emu& md) { md.setProfileBank(&defaultBank); }}, false, true},
      {"the YM2612 at the console's own clock, then at a spacing of its own",
       {silentPsg, [](MD_Emu& md) { md.setParameter(MD_Emu::kParamFmClock, 7670453.0f); },
        [](MD_Emu& md) { md.selectClock(1); }},
       true},
      {"an FM note at a clock of its own", {clockOf(MD_Emu::kParamFmClock, 8e6f), fmSineOnly}, false},
      {"an FM note at a clock of its own released long ago",
       {clockOf(MD_Emu::kParamFmClock, 8e6f), fmSineOnly, releasedLongAgo}, true},
      {"an FM note at a clock of its own in groups of 9, released long ago",
       {[](MD_Emu& md) { md.selectClock(MD_Emu::kClockNineSlots); }, clockOf(MD_Emu::kParamFmClock, 8e6f),
        fmSineOnly, releasedLongAgo},
       true},
      {"a YM2608 note at a clock of its own", {clockOf(MD_Emu::kParamOpnaClock, 7e6f), useOpna, fmSineOnly}, false},
      {"a YM2608 note at a clock of its own released long ago",
       {clockOf(MD_Emu::kParamOpnaClock, 7e6f), useOpna, fmSineOnly, releasedLongAgo}, true},
      {"the PSGs at clocks of their own",
       {silentPsg, clockOf(MD_Emu::kParamPsgClock, 3e6f), clockOf(MD_Emu::kParamAYClock, 1.5e6f)}, true},
      {"a rhythm voice playing", {kickAt(0xDF)}, false},
      {"a rhythm voice playing on neither side", {kickAt(0x1F)}, true},
      // The AY's tone stays low until its period is first written.
      {"the AY's tone alone at level 15, its period never written", {ay({{7, 0x3E}, {8, 15}})}, true},
      {"the AY's tone alone at level 15, at period 0", {ay({{7, 0x3E}, {8, 15}, {0, 0}})}, false},
      {"the AY's tone and noise at level 15, the tone's period never written", {ay({{7, 0x36}, {8, 15}})}, true},
      {"the AY's noise alone, muted",
       {ay({}), ayConstantNoise, [](MD_Emu& md) { md.setParameter(MD_Emu::kParamPsgMute + 3, 1.0f); }}, true},
      {"the AY's envelope falling", {ayEnvelope(0x00, 0x10, 0)}, false},
      {"the AY's envelope at the end of a pass down", {ayEnvelope(0x01, 0x00, 0), renders(1)}, true},
      {"the AY's envelope held at its top", {ayEnvelope(0x01, 0x00, 13), renders(1)}, false},
      {"the AY's envelope at period 0 on a silent step", {ayEnvelope(0x00, 0x00, 4)}, true},
      {"the AY's envelope at period 0 on a loud step", {ayEnvelope(0x00, 0x00, 0)}, false},
      {"the AY's envelope ended, then started again",
       {ayEnvelope(0x01, 0x00, 0), renders(1), [](MD_Emu& md) { ayWrites(md, {{13, 0}}); }}, false},
      {"a PSG tone hidden by the Game Gear mask", {silentPsg, tone, stereoMask(0xEE)}, true},
      {"a PSG tone on the left alone", {silentPsg, tone, stereoMask(0x10)}, false},
      {"the fresh noise hidden by the Game Gear mask", {stereoMask(0x77)}, true},
      {"the fresh noise on the right alone", {stereoMask(0x08)}, false},
      {"a PSG tone hidden by the mask, then shown", {silentPsg, tone, stereoMask(0xEE), stereoMask(0xFF)}, false},
      {"a PSG tone hidden by the mask, then heard in mono",
       {silentPsg, tone, stereoMask(0xEE), [](MD_Emu& md) { md.setParameter(kPsgTypeParam, 0); }}, false},
      {"a filter profile chosen", {silentPsg, [](MD_Emu& md) { md.selectParamProfile(1); }}, true, true},
  };
  for (uint32_t mode = 8; mode <= 15; ++mode) {
    const std::string name = "SSG-EG mode " + std::to_string(mode);
    cases.push_back({name + " keyed", {ssgNote(mode)}, false});
    cases.push_back({name + " released to full attenuation", {ssgNote(mode), renders(5), keyOff, renders(20)}, true});
    // Released on the first sample, which inverts the output of modes 12 to 15.
    cases.push_back({name + " released on its first sample",
                     {ssgNote(mode), [](MD_Emu& md) { render(md, 21); }, keyOff, renders(20)}, true});
  }
  TempDir dir;
  const std::string bankPath = dir.write("profiles.bank", threeProfileBank());
  for (const Case& c : cases) {
    for (const bool rendered : {false, true}) {
      SCOPED_TRACE(c.name + (rendered ? ", rendered between the steps" : ""));
      auto md = c.withBank ? console(bankPath) : console();
      for (size_t i = 0; i < c.steps.size(); ++i) {
        if (i > 0) {
          const bool rest = md->atRest();
          if (rendered) {
            const Stereo s = render(*md, kBetweenSteps);
            if (rest) {
              EXPECT_TRUE(allZero(s.left) && allZero(s.right)) << "before step " << i;
            }
          }
        }
        c.steps[i](*md);
      }
      const bool rest = md->atRest();
      EXPECT_EQ(rest, c.atRest);
      // Asked twice, and after renders, the answer holds until something is written.
      EXPECT_EQ(md->atRest(), rest);
      for (int i = 0; i < 5; ++i) {
        const Stereo s = render(*md, kMaxBlock);
        if (rest) {
          EXPECT_TRUE(allZero(s.left) && allZero(s.right));
          EXPECT_TRUE(md->atRest());
        }
      }
    }
  }
}

// A console seen at rest wakes with the write that makes it sound.
TEST(MDEmuRest, AWriteWakesAConsoleSeenAtRest) {
  auto md = console();
  psg(*md, {0x9F, 0xBF, 0xDF, 0xFF});
  ASSERT_TRUE(md->atRest());
  psg(*md, {0x8E, 0x0F, 0x90});
  EXPECT_FALSE(md->atRest());
  psg(*md, {0x9F});
  EXPECT_TRUE(md->atRest());
  md->setDirectOutput(0, 0, 5);
  EXPECT_FALSE(md->atRest());
}

// ---- Profiles and DAC modes (parameters 6 and 7) ----

class MDEmuProfiles : public testing::Test {
 protected:
  void SetUp() override { bankPath = dir.write("profiles.bank", threeProfileBank()); }
  std::unique_ptr<MD_Emu> bankConsole() { return console(bankPath); }
  TempDir dir;
  std::string bankPath;
};

TEST_F(MDEmuProfiles, ConsoleZeroLoadsItsBankAndPlaysProfileZero) {
  auto md = bankConsole();
  ASSERT_EQ(md->profileBank(), &md->ownProfiles());
  ASSERT_EQ(md->ownProfiles().size(), 3u);
  EXPECT_EQ(md->ownProfiles()[1].name, "Loud");
  EXPECT_EQ(md->dacProfile(), 0);
  EXPECT_EQ(md->paramProfile(), 0);
  EXPECT_EQ(md->getProfileParams(), md->ownProfiles()[0].outputFilter.data());
  EXPECT_EQ(render(*md, 20).left, constant(20, kSoftLevel));  // profile 0's PSG levels
}

TEST_F(MDEmuProfiles, FilterProfileSelection) {
  struct Case {
    float value;
    int32_t profile;
  };
  const Case cases[] = {
      {1, 1},    {2.7f, 2}, {0, 0},     {99, -1},
      {3, -1},   {-1, -1},  {-0.5f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},  // the default
      {3e9f, -1}, {-3e9f, -1}};
  auto md = bankConsole();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    md->setParameter(MD_Emu::kParamFilterProfile, c.value);
    EXPECT_EQ(md->paramProfile(), c.profile);
    const float* block = md->getProfileParams();
    if (c.profile < 0) {
      EXPECT_EQ(block[0], 1.0f);
      EXPECT_EQ(block[1], 1.0f);
      for (int i = 2; i < 32; ++i) EXPECT_EQ(block[i], 0.0f) << i;
    } else {
      EXPECT_EQ(block, md->ownProfiles()[static_cast<size_t>(c.profile)].outputFilter.data());
    }
  }
  md->setParameter(MD_Emu::kParamFilterProfile, 1);
  EXPECT_EQ(md->getProfileParams()[0], 200.0f);
}

TEST_F(MDEmuProfiles, DacProfileAndModeSelection) {
  struct Case {
    float value;
    int32_t dacMode, dacProfile, psgLevel;
  };
  // Applied in order on one console: the profile stays while the mode is not 0.
  const Case cases[] = {
      {1, kDacCurve, 1, kLoudLevel},
      {-1, kDacLinear, 1, kLoudLevel},  // the linear curve; the profile is kept
      {-2, kDacFullRes, 1, kLoudLevel},
      {std::numeric_limits<float>::quiet_NaN(), kDacFullRes, 1, kLoudLevel},
      {-0.5f, kDacFullRes, 1, kLoudLevel},
      {0, kDacCurve, 0, kSoftLevel},  // back to profile 0, its PSG table reloaded
      {2.5f, kDacCurve, 2, 0},
      {99, kDacCurve, 0, kSoftLevel},  // outside the bank: profile 0
      {1.0f, kDacCurve, 1, kLoudLevel},
      {3e9f, kDacCurve, 0, kSoftLevel},
  };
  auto md = bankConsole();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    md->setParameter(MD_Emu::kParamDacProfile, c.value);
    EXPECT_EQ(md->dacMode(), c.dacMode);
    EXPECT_EQ(md->dacProfile(), c.dacProfile);
    EXPECT_EQ(render(*md, 10).left, constant(10, c.psgLevel));
  }
}

// The FM part goes through the selected profile's curve, the linear curve or none.
TEST_F(MDEmuProfiles, TheFmPathUsesTheSelectedCurve) {
  struct Case {
    const char* what;
    float value;
    int profile;  // whose curve the reference gets; -1: the linear curve
    int dacMode;
  };
  const Case cases[] = {
      {"profile 0", 0, 0, kDacCurve},           {"profile 1", 1, 1, kDacCurve},
      {"profile 2", 2, 2, kDacCurve},           {"linear", -1, -1, kDacLinear},
      {"full resolution", -4, -1, kDacFullRes},
  };
  constexpr size_t kSamples = 21 * 200;
  std::vector<std::vector<int32_t>> outputs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto md = bankConsole();
    md->setParameter(MD_Emu::kParamDacProfile, c.value);
    fmSineOnly(*md);
    const std::vector<int32_t> got = render(*md, kSamples).left;

    OPN2_Emu reference;
    reference.init(kMaxBlock, nullptr, 0);
    fm_test::sinePatch(reference, 0);
    reference.writeRegister(0x28, fm_test::keyValue(0), 0);
    const int16_t* curve = c.profile < 0
                               ? linearDacCurve().data()
                               : md->ownProfiles()[static_cast<size_t>(c.profile)].dacCurve.data();
    std::vector<int32_t> left(kSamples), right(kSamples);
    int32_t* refOutputs[2] = {left.data(), right.data()};
    reference.renderConsole21(refOutputs, kSamples, curve, c.dacMode);
    EXPECT_EQ(got, left);
    outputs.push_back(got);
  }
  EXPECT_NE(outputs[0], outputs[1]);
  EXPECT_TRUE(allZero(outputs[2]));  // "Bare" has a silent curve
  EXPECT_NE(outputs[3], outputs[4]);
}

TEST_F(MDEmuProfiles, DirectOperationsMatchTheParameters) {
  auto md = bankConsole();
  md->selectDacProfile(1);
  EXPECT_EQ(md->dacProfile(), 1);
  EXPECT_EQ(render(*md, 5).left, constant(5, kLoudLevel));
  md->selectDacProfile(7);
  EXPECT_EQ(md->dacProfile(), 0);
  md->selectParamProfile(2);
  EXPECT_EQ(md->paramProfile(), 2);
  md->selectParamProfile(3);
  EXPECT_EQ(md->paramProfile(), -1);
  md->setDacMode(kDacLinear);
  EXPECT_EQ(md->dacMode(), kDacLinear);
  EXPECT_EQ(MD_Emu::builtInCurve(), linearDacCurve().data());
  int16_t curve[512] = {};
  MD_Emu::fillDefaultCurve(curve);
  EXPECT_TRUE(std::equal(curve, curve + 512, storedDefaultDacCurve().begin()));
}

// Bank files that give no profile leave console 0 with the single default profile
// (stored default curve, pass-through filter) and the PSG on its built-in levels.
TEST_F(MDEmuProfiles, BankFilesWithoutProfilesKeepTheDefault) {
  struct Case {
    const char* what;
    std::string bytes;  // empty: no file at all
  };
  const Case cases[] = {
      {"missing file", ""},
      {"bank without profiles", group("RIFF", "BANK", "", kRiffStyle)},
      {"no top-level chunk", std::string("RIFF", 4)},
      {"wrong magic", "MZ not a bank at all"},
      {"truncated", threeProfileBank().substr(0, 30)},
      {"bank size past the end", chunk("RIFF", "BANK", kRiffStyle, 5000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path =
        c.bytes.empty() ? dir.file("none.bank") : dir.write("bad.bank", c.bytes);
    auto md = console(path);
    ASSERT_EQ(md->ownProfiles().size(), 1u);
    EXPECT_EQ(md->ownProfiles()[0].dacCurve, storedDefaultDacCurve());
    EXPECT_EQ(md->paramProfile(), 0);
    EXPECT_EQ(md->getProfileParams()[0], 1.0f);
    EXPECT_EQ(md->getProfileParams()[2], 0.0f);
    EXPECT_EQ(render(*md, 10).left, constant(10, kFreshNoise));
    md->setParameter(MD_Emu::kParamDacProfile, 0);  // the default profile's levels
    EXPECT_EQ(render(*md, 10).left, constant(10, ChipProfile().psgLevels[0]));
    md->setParameter(MD_Emu::kParamDacProfile, 1);
    EXPECT_EQ(md->dacProfile(), 0);
  }
}

// ---- Bank sharing ----

TEST_F(MDEmuProfiles, OtherConsolesReadConsoleZerosBank) {
  MD_Emu zero, one, two;
  one.setProfileBank(&zero.ownProfiles());
  two.setProfileBank(&zero.ownProfiles());
  ASSERT_EQ(initQuietly(zero, bankPath), 1);
  ASSERT_EQ(initQuietly(one, bankPath), 1);
  // A sharing console never loads a bank, even from another file.
  TempDir other;
  ASSERT_EQ(initQuietly(
                two, other.write("other.bank",
                                 group("RIFF", "BANK",
                                       group("LIST", "PROF", named("X"), kRiffStyle), kRiffStyle))),
            1);
  EXPECT_EQ(zero.ownProfiles().size(), 3u);
  EXPECT_TRUE(one.ownProfiles().empty());
  EXPECT_TRUE(two.ownProfiles().empty());
  EXPECT_EQ(one.profileBank(), &zero.ownProfiles());

  EXPECT_EQ(render(zero, 10).left, constant(10, kSoftLevel));
  EXPECT_EQ(render(one, 10).left, constant(10, kFreshNoise));  // built-in levels until index 7
  one.setParameter(MD_Emu::kParamDacProfile, 1);
  EXPECT_EQ(render(one, 10).left, constant(10, kLoudLevel));
  one.setParameter(MD_Emu::kParamFilterProfile, 1);
  EXPECT_EQ(one.getProfileParams(), zero.ownProfiles()[1].outputFilter.data());  // not a copy

  // Console 0's next init cuts its bank back and reloads it; here the file is gone.
  std::remove(bankPath.c_str());
  ASSERT_EQ(initQuietly(zero, bankPath), 1);
  ASSERT_EQ(zero.ownProfiles().size(), 1u);
  ASSERT_EQ(initQuietly(one, bankPath), 1);
  EXPECT_EQ(one.paramProfile(), 0);
  EXPECT_EQ(one.getProfileParams(), zero.ownProfiles()[0].outputFilter.data());
}

// A console pointed at a bank that is still empty (its owner not initialised yet) reads
// nothing from it: no filter, the PSG keeps its built-in levels, and the FM part sounds
// through the default profile's stored curve.
TEST_F(MDEmuProfiles, ASharedBankThatIsStillEmpty) {
  MD_Emu zero, one;
  one.setProfileBank(&zero.ownProfiles());
  ASSERT_EQ(initQuietly(one, bankPath), 1);
  EXPECT_TRUE(zero.ownProfiles().empty());
  EXPECT_EQ(one.paramProfile(), -1);
  EXPECT_EQ(one.getProfileParams()[0], 1.0f);
  one.setParameter(MD_Emu::kParamFilterProfile, 0);
  EXPECT_EQ(one.paramProfile(), -1);
  one.setParameter(MD_Emu::kParamDacProfile, 0);
  EXPECT_EQ(one.dacProfile(), 0);
  EXPECT_EQ(one.dacMode(), kDacCurve);
  EXPECT_EQ(render(one, 10).left, constant(10, kFreshNoise));

  auto ownDefault = console();  // its own single default profile
  render(*ownDefault, 10);      // the same place in the FM groups as `one`
  fmSineOnly(one);
  fmSineOnly(*ownDefault);
  const std::vector<int32_t> shared = render(one, 21 * 100).left;
  EXPECT_EQ(shared, render(*ownDefault, 21 * 100).left);
  EXPECT_FALSE(allZero(shared));
}

// ---- Reset ----

TEST_F(MDEmuProfiles, ResetRestoresTheChipsAndKeepsTheChoices) {
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hardReset" : "reset");
    auto md = bankConsole();
    md->setParameter(MD_Emu::kParamUseOPNA, 1);
    md->setDirectOutput(0, 50, 60);
    md->writeRegister(MD_Emu::kPsgStereoMask, 0x0F, MD_Emu::kWritePsg);
    md->selectClock(3);
    md->setParameter(MD_Emu::kParamDacProfile, 1);
    md->setParameter(MD_Emu::kParamDacProfile, -1);
    md->setParameter(MD_Emu::kParamFilterProfile, 2);
    md->setParameter(1, 1.0f);  // mute FM channel 2
    md->setParameter(kPsgTypeParam, 1);
    psg(*md, {0xFF, 0x90});  // noise silent, tone 1 loud
    fm_test::sinePatch(*md, 0);
    ayWrites(*md, {{8, 15}});

    hard ? md->hardReset() : md->reset();
    EXPECT_FALSE(md->usesOPNA());
    EXPECT_FALSE(md->directOutputOn());
    EXPECT_EQ(md->ggStereoMask(), 0xFF);
    EXPECT_EQ(md->clockIndex(), 3u);
    EXPECT_EQ(md->psgType(), 1);
    EXPECT_EQ(md->dacMode(), kDacLinear);
    EXPECT_EQ(md->dacProfile(), 1);
    EXPECT_EQ(md->paramProfile(), 2);
    EXPECT_EQ(md->opn2()->channels[1].muted, 1);
    EXPECT_EQ(md->opn2()->channels[1].pan, 0);  // a muted channel stays silent
    EXPECT_EQ(md->opn2()->channels[0].algorithm, 0);
    EXPECT_EQ(md->opna()->channels[0].algorithm, 0);
    EXPECT_EQ(md->ay()->readRegister(8), 15u);  // the AY is not reset
    // The SN76489's tones are silenced and its noise is back at attenuation 0.
    const Stereo s = render(*md, 30);
    EXPECT_EQ(s.left, constant(30, kLoudLevel));
    EXPECT_EQ(s.right, constant(30, kLoudLevel));
  }
}

// ---- init ----

TEST(MDEmuInit, ARepeatedInitRebuildsTheChipsAndKeepsMutesAndSolos) {
  auto md = console();
  md->setParameter(0, 1.0f);   // mute FM channel 1
  md->setParameter(28, 1.0f);  // solo tone 3
  psg(*md, {0xDF});            // tone 3 silent as well
  md->selectClock(3);
  ASSERT_EQ(initQuietly(*md), 1);
  EXPECT_EQ(md->clockIndex(), 3u);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(md->opn2()->channels[c].muted, 1) << c;
  EXPECT_EQ(render(*md, 10).left, constant(10, 0));  // the noise stays muted by the solo
  md->setParameter(28, 0.0f);
  EXPECT_EQ(md->opn2()->channels[0].muted, 1);
  EXPECT_EQ(md->opn2()->channels[1].muted, 0);
  EXPECT_EQ(render(*md, 10).left, constant(10, kFreshNoise));
}

bool gFailAllocations = false;
void* failingCalloc(size_t bytes) {
  return gFailAllocations ? nullptr : zelvane::defaultCalloc(bytes);
}

TEST(MDEmuInit, FailureIsReportedAndNothingIsRendered) {
  const zelvane::Allocator failing{failingCalloc, zelvane::defaultFree, zelvane::defaultRealloc};
  struct Case {
    const char* what;
    uint64_t maxBlock;
    bool failBuffers;
  };
  const Case cases[] = {
      {"no memory for the buffers", kMaxBlock, true},
      {"no memory for the buffers of a huge block", 1ull << 62, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MD_Emu md(&failing);
    gFailAllocations = c.failBuffers;
    EXPECT_EQ(initQuietly(md, {}, c.maxBlock), 0);
    md.writeRegister(0x28, 0xF0, 0);
    md.writeRegister(0, 0x90, 2);
    md.setParameter(23, 1.0f);
    md.setParameter(23, 0.0f);
    md.reset();
    const Stereo s = render(md, 256, 5);
    EXPECT_EQ(s.left, constant(256, 5));
    EXPECT_EQ(s.right, constant(256, 5));

    gFailAllocations = false;  // a later init that succeeds brings the console back
    ASSERT_EQ(initQuietly(md), 1);
    EXPECT_EQ(render(md, 20).left, constant(20, kFreshNoise));
  }
}

using testing_support::heapBytesInUse;

TEST(MDEmuInit, MemoryStaysBoundedWhateverTheBlockSize) {
  console();  // builds the process-wide tables first
  for (uint64_t maxBlock : {uint64_t{1024}, uint64_t{204816}, uint64_t{1} << 62}) {
    const int64_t before = heapBytesInUse();
    auto md = std::make_unique<MD_Emu>();
    ASSERT_EQ(initQuietly(*md, {}, maxBlock), 1) << maxBlock;
    EXPECT_LT(heapBytesInUse() - before, 300 * 1024) << maxBlock;
  }
}

TEST(MDEmuInit, ALongRequestIsRenderedInSlices) {
  // One request far longer than the buffers sounds as the same request in short calls.
  auto md = console();
  MD_Emu reference;
  ASSERT_EQ(initQuietly(reference), 1);
  for (MD_Emu* m : {md.get(), &reference}) {
    psg(*m, {0x8E, 0x0F, 0x90, 0xE4, 0xF3});
    ayConstantNoise(*m);
    fm_test::sinePatch(*m, 0);
    m->writeRegister(0x28, fm_test::keyValue(0), MD_Emu::kWriteFmPort0);
  }
  for (int psgType : {0, 1, 3}) {
    md->setParameter(kPsgTypeParam, static_cast<float>(psgType));
    reference.setParameter(kPsgTypeParam, static_cast<float>(psgType));
    const size_t n = 3 * MD_Emu::kRenderSlice + 77;
    const Stereo whole = render(*md, n);
    Stereo pieces{std::vector<int32_t>(n), std::vector<int32_t>(n)};
    for (size_t at = 0; at < n; at += 1000) {
      int32_t* outputs[2] = {pieces.left.data() + at, pieces.right.data() + at};
      reference.render(outputs, std::min<size_t>(1000, n - at));
    }
    EXPECT_EQ(whole.left, pieces.left) << psgType;
    EXPECT_EQ(whole.right, pieces.right) << psgType;
  }
}

TEST(MDEmuInit, ABlockSizeOfZeroStillGivesUsableBuffers) {
  MD_Emu md;
  ASSERT_EQ(initQuietly(md, {}, 0), 1);
  EXPECT_EQ(render(md, 3).left, constant(3, kFreshNoise));
}

}  // namespace
