// A music file's chips play at the clocks the file gives, on the media console of an
// instrument whose consoles run at the NTSC chip rate: a generated file holding one
// tone per case is loaded, played, and the tone's frequency measured against clock /
// divider. Live playing keeps the consoles' own division. The SSG tone reaches the SSG
// only through the SSG's own port.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "MediaInstrumentRig.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "ZeroCrossings.h"
#include "media/VGMX.h"

namespace {

using instrument_test::cents;
using instrument_test::MediaInstrument;
using instrument_test::smoothed;
using testing_support::le32;
using testing_support::vgmBytes;

// ---- generated files: one tone each ----

std::string vgmFile(const std::vector<std::pair<size_t, uint32_t>>& clocks, const std::string& writes) {
  testing_support::VGMBuilder builder(0x171);
  for (const auto& [offset, clock] : clocks) builder.set32(offset, clock);
  std::string commands = writes;
  for (int i = 0; i < 20; ++i) commands += vgmBytes({0x61, 0x44, 0xAC});  // 20 x 1 s
  commands += vgmBytes({0x66});
  return builder.totalSamples(20 * 44100).commands(commands).bytes();
}

// Tone A of an AY at period 256, through the write command given (0xA0 for the AY8910,
// 0x55, 0x56 and 0x58 for the SSG part of the YM2203, YM2608 and YM2610).
std::string ayTone(int command) {
  std::string writes;
  for (auto [reg, value] : {std::pair{0, 0x00}, {1, 0x01}, {7, 0x3E}, {8, 0x0F}})
    writes += vgmBytes({command, reg, value});
  return writes;
}

// FM channel 1 of an OPN: a sine on operator 4 at F-number 618, block 4.
std::string fmTone(int command) {
  std::string writes;
  auto fm = [&](int reg, int value) { writes += vgmBytes({command, reg, value}); };
  for (int slot = 0; slot < 4; ++slot) {
    fm(0x30 + slot * 4, 0x01);
    fm(0x40 + slot * 4, slot == 3 ? 0 : 127);
    fm(0x50 + slot * 4, 0x1F);
    fm(0x60 + slot * 4, 0);
    fm(0x70 + slot * 4, 0);
    fm(0x80 + slot * 4, 0x0F);
  }
  fm(0xB0, 0x07);
  fm(0xB4, 0xC0);
  fm(0xA4, 0x22);
  fm(0xA0, 0x6A);
  fm(0x28, 0xF0);
  return writes;
}

constexpr double kFmTicks = 618.0 * 16.0 / (144.0 * 2097152.0);  // Hz per clock Hz

// The YM capture of the Atari ST: "YM3!" frames, without header, held in a gzip. Tone
// A at period 256 from a frame on; mixer 0x3F holds the channel at its level instead.
std::string ym3Tone(int silentFrames, int toneFrames, int mixer = 0x3E) {
  const int frames = silentFrames + toneFrames;
  std::string registers(14 * size_t(frames), '\0');
  auto set = [&](int reg, int frame, int value) { registers[size_t(reg * frames + frame)] = char(value); };
  for (int frame = silentFrames; frame < frames; ++frame) {
    set(1, frame, 0x01);
    set(7, frame, mixer);
    set(8, frame, 0x0F);
  }
  return testing_support::gzipBytes("YM3!" + registers);
}

std::string be(uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(char(value >> (8 * i)));
  return out;
}

// A "YM6!" capture whose header names its clock and frame rate.
std::string ym6Tone(uint32_t clock, uint16_t rate, int silentFrames, int toneFrames, int mixer = 0x3E) {
  const int frames = silentFrames + toneFrames;
  std::string registers(16 * size_t(frames), '\0');
  auto set = [&](int reg, int frame, int value) { registers[size_t(reg * frames + frame)] = char(value); };
  for (int frame = silentFrames; frame < frames; ++frame) {
    set(1, frame, 0x01);
    set(7, frame, mixer);
    set(8, frame, 0x0F);
  }
  const std::string header = std::string("YM6!LeOnArD!") + be(uint32_t(frames), 4) + be(1, 4) + be(0, 2) +
                             be(clock, 4) + be(rate, 2) + be(0, 4) + be(0, 2);
  return testing_support::gzipBytes(header + std::string("Tone\0Us\0\0", 9) + registers + "End!");
}

struct ClockCase {
  const char* name;
  const char* file;
  std::string bytes;
  double hz;
};

void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.name; }

class MediaClocks : public testing::TestWithParam<ClockCase> {};

TEST_P(MediaClocks, TheToneSoundsAtClockOverDivider) {
  const ClockCase& c = GetParam();
  testing_support::TempDir folder;
  MediaInstrument rig;
  ASSERT_TRUE(rig.play(folder.write(c.file, c.bytes)));
  const std::vector<float> samples = rig.render(0.15);
  const std::vector<float> wave = smoothed(samples, samples.size() / 5);
  const double hz = testing_support::zeroCrossingFrequency(wave, 0, wave.size(), rig.md->rate());
  RecordProperty("measuredHz", std::to_string(hz));
  EXPECT_NEAR(cents(hz, c.hz), 0.0, 1.0) << c.name << ": " << hz << " Hz, expected " << c.hz;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MediaClocks,
    testing::Values(
        ClockCase{"AY8910AtItsHeaderClock", "ay.vgm", vgmFile({{0x74, 1789750}}, ayTone(0xA0)),
                  1789750.0 / 16.0 / 256.0},
        ClockCase{"YM2608SSGAtAQuarterOfItsClock", "opna.vgm", vgmFile({{0x48, 7987200}}, ayTone(0x56)),
                  7987200.0 / 4.0 / 16.0 / 256.0},
        ClockCase{"YM2203SSGAtHalfItsClock", "opn.vgm", vgmFile({{0x44, 3993600}}, ayTone(0x55)),
                  3993600.0 / 2.0 / 16.0 / 256.0},
        ClockCase{"YM2610SSGAtAQuarterOfItsClock", "opnb.vgm", vgmFile({{0x4C, 8000000}}, ayTone(0x58)),
                  8000000.0 / 4.0 / 16.0 / 256.0},
        ClockCase{"YM2608FMAtItsHeaderClock", "opna-fm.vgm", vgmFile({{0x48, 7987200}}, fmTone(0x56)),
                  7987200.0 * kFmTicks},
        ClockCase{"YM2612AtAPalClock", "pal.vgm", vgmFile({{0x2C, 7600489}}, fmTone(0x52)),
                  7600489.0 * kFmTicks},
        ClockCase{"YM2612AtTheConsolesClock", "ntsc.vgm", vgmFile({{0x2C, 7670453}}, fmTone(0x52)),
                  53693175.0 / 7.0 * kFmTicks},
        ClockCase{"SN76489AtFourMegahertz", "psg.vgm",
                  vgmFile({{0x0C, 4000000}}, vgmBytes({0x50, 0x80, 0x50, 0x10, 0x50, 0x90})),
                  4000000.0 / 32.0 / 256.0},
        // Header bytes 0x78-0x7B: the AY's type (0x10 and up: a YM2149) and flags, then
        // the YM2203's and YM2608's SSG flags; bit 4 of a flag byte halves that SSG's clock.
        ClockCase{"YM2149HalvedByItsClockPin", "ym2149.vgm", vgmFile({{0x74, 3579545}, {0x78, 0x1010}}, ayTone(0xA0)),
                  3579545.0 / 2.0 / 16.0 / 256.0},
        ClockCase{"YM2149At4MHzHalvedToTwo", "ym2149-4.vgm", vgmFile({{0x74, 4000000}, {0x78, 0x1010}}, ayTone(0xA0)),
                  2000000.0 / 16.0 / 256.0},
        ClockCase{"AY8910IgnoresTheClockPinFlag", "ay-flag.vgm", vgmFile({{0x74, 1789750}, {0x78, 0x1000}}, ayTone(0xA0)),
                  1789750.0 / 16.0 / 256.0},
        ClockCase{"YM2203SSGHalvedByItsClockPin", "opn-half.vgm", vgmFile({{0x44, 3993600}, {0x78, 0x100000}}, ayTone(0x55)),
                  3993600.0 / 4.0 / 16.0 / 256.0},
        ClockCase{"YM2203FMKeepsItsClockBesideAHalvedSSG", "opn-fm-half.vgm",
                  vgmFile({{0x44, 3993600}, {0x78, 0x100000}}, fmTone(0x55)), 2.0 * 3993600.0 * kFmTicks},
        ClockCase{"YM2608SSGHalvedByItsClockPin", "opna-half.vgm",
                  vgmFile({{0x48, 7987200}, {0x78, 0x10000000}}, ayTone(0x56)), 7987200.0 / 8.0 / 16.0 / 256.0},
        ClockCase{"YM2608FMKeepsItsClockBesideAHalvedSSG", "opna-fm-half.vgm",
                  vgmFile({{0x48, 7987200}, {0x78, 0x10000000}}, fmTone(0x56)), 7987200.0 * kFmTicks},
        ClockCase{"YM3CaptureAtTheAtariClock", "tune.ym", ym3Tone(0, 50), 2000000.0 / 16.0 / 256.0},
        ClockCase{"YM6CaptureAtItsHeaderClock", "tune6.ym", ym6Tone(1000000, 50, 0, 50),
                  1000000.0 / 16.0 / 256.0}),
    [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// A clock halved by the file's clock-pin flag stays halved in the song saved as VGMX: the
// AY's clock is saved halved, the SSG's halving as an attribute of its chip. A VGMX keeps
// no end marker, so a write a second in gives the saved song its length.
TEST(MediaClockPin, AHalvedClockSurvivesAVgmxSave) {
  const auto lasting = [](int command) { return ayTone(command) + vgmBytes({0x61, 0x44, 0xAC, command, 0x08, 0x0F}); };
  const struct Case {
    const char* name;
    std::string bytes;
    double hz;
  } cases[] = {
      {"YM2149", vgmFile({{0x74, 3579545}, {0x78, 0x1010}}, lasting(0xA0)), 3579545.0 / 2.0 / 16.0 / 256.0},
      {"YM2203 SSG", vgmFile({{0x44, 3993600}, {0x78, 0x100000}}, lasting(0x55)), 3993600.0 / 4.0 / 16.0 / 256.0},
      {"YM2608 SSG", vgmFile({{0x48, 7987200}, {0x78, 0x10000000}}, lasting(0x56)), 7987200.0 / 8.0 / 16.0 / 256.0},
  };
  for (const Case& c : cases) {
    testing_support::TempDir folder;
    VGM::VGMX document;
    ASSERT_TRUE(document.loadByExtension(folder.write("song.vgm", c.bytes))) << c.name;
    const std::string saved = folder.file("song.vgmx");
    ASSERT_TRUE(document.writeVGMX(saved)) << c.name;
    MediaInstrument rig;
    ASSERT_TRUE(rig.play(saved)) << c.name;
    const std::vector<float> samples = rig.render(0.15);
    const std::vector<float> wave = smoothed(samples, samples.size() / 5);
    const double hz = testing_support::zeroCrossingFrequency(wave, 0, wave.size(), rig.md->rate());
    EXPECT_NEAR(cents(hz, c.hz), 0.0, 1.0) << c.name << ": " << hz << " Hz, expected " << c.hz;
  }
}

// A capture's frames last one frame of its frame rate: 50 Hz for the header-less
// formats of the Atari ST, the header's rate for YM5 and YM6. Frame n is written one
// frame after frame n - 1, the first one frame after the start.
TEST(MediaFrameRates, ACaptureSoundsAfterItsSilentFrames) {
  struct Case {
    const char* name;
    std::string bytes;
    double seconds;
  };
  const Case cases[] = {
      {"YM3 at 50 Hz", ym3Tone(10, 5, 0x3F), 11.0 / 50.0},
      {"YM6 at 25 Hz", ym6Tone(2000000, 25, 5, 5, 0x3F), 6.0 / 25.0},
  };
  for (const Case& c : cases) {
    testing_support::TempDir folder;
    MediaInstrument rig;
    ASSERT_TRUE(rig.play(folder.write("tune.ym", c.bytes))) << c.name;
    const std::vector<float> samples = rig.render(c.seconds + 0.02);
    const auto onset = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
    ASSERT_NE(onset, samples.end()) << c.name;
    EXPECT_NEAR(double(onset - samples.begin()) / rig.md->rate(), c.seconds, 0.0005) << c.name;
  }
}

// The SSG of the YM2608 and YM2610 answers port 0's registers 0x00-0x0F only: the same
// tone written to port 1, where those chips keep their ADPCM registers, leaves it silent.
TEST(MediaSSGPorts, OnlyPortZerosLowRegistersReachTheSSG) {
  const struct Case {
    const char* name;
    std::string bytes;
    double hz;  // 0: silent
  } cases[] = {
      {"YM2608 port 0", vgmFile({{0x48, 7987200}}, ayTone(0x56)), 7987200.0 / 4.0 / 16.0 / 256.0},
      {"YM2608 port 1", vgmFile({{0x48, 7987200}}, ayTone(0x57)), 0.0},
      {"YM2610 port 0", vgmFile({{0x4C, 8000000}}, ayTone(0x58)), 8000000.0 / 4.0 / 16.0 / 256.0},
      {"YM2610 port 1", vgmFile({{0x4C, 8000000}}, ayTone(0x59)), 0.0},
  };
  for (const Case& c : cases) {
    testing_support::TempDir folder;
    MediaInstrument rig;
    ASSERT_TRUE(rig.play(folder.write("ssg.vgm", c.bytes))) << c.name;
    const std::vector<float> samples = rig.render(0.1);
    const std::vector<float> wave = smoothed(samples, samples.size() / 5);
    const float peak = std::abs(*std::max_element(wave.begin(), wave.end(),
                                                  [](float a, float b) { return std::abs(a) < std::abs(b); }));
    RecordProperty(c.name, std::to_string(peak));
    if (c.hz > 0.0) {
      EXPECT_GT(peak, 100.0f) << c.name;
      const double hz = testing_support::zeroCrossingFrequency(wave, 0, wave.size(), rig.md->rate());
      EXPECT_NEAR(cents(hz, c.hz), 0.0, 1.0) << c.name;
    } else {
      EXPECT_EQ(peak, 0.0f) << c.name;
    }
  }
}

// A chip at a clock the console does not play adds nothing, its DAC and its SSG
// included, and changes nothing of the console: the song sounds as its other chips alone.
TEST(MediaClockLimits, AChipLeftOutForItsClockAddsNothing) {
  const std::string psgTone = vgmBytes({0x50, 0x80, 0x50, 0x10, 0x50, 0x90});
  const std::string dacHeldHigh = vgmBytes({0x52, 0x2B, 0x80, 0x52, 0x2A, 0xFF});
  const struct Case {
    const char* name;
    std::string withChip, alone;
  } cases[] = {
      {"YM2612 at 1 MHz, its DAC held high", vgmFile({{0x0C, 3579545}, {0x2C, 1000000}}, psgTone + dacHeldHigh),
       vgmFile({{0x0C, 3579545}}, psgTone)},
      {"YM2612 at 20 MHz, a tone", vgmFile({{0x0C, 3579545}, {0x2C, 20000000}}, psgTone + fmTone(0x52)),
       vgmFile({{0x0C, 3579545}}, psgTone)},
      {"YM2203 at 8 MHz, its FM and SSG",
       vgmFile({{0x0C, 3579545}, {0x44, 8000000}}, psgTone + fmTone(0x55) + ayTone(0x55)),
       vgmFile({{0x0C, 3579545}}, psgTone)},
      {"AY at 5 MHz beside an FM tone", vgmFile({{0x2C, 7670453}, {0x74, 5000000}}, fmTone(0x52) + ayTone(0xA0)),
       vgmFile({{0x2C, 7670453}}, fmTone(0x52))},
  };
  for (const Case& c : cases) {
    testing_support::TempDir folder;
    MediaInstrument withChip, alone;
    ASSERT_TRUE(withChip.play(folder.write("with.vgm", c.withChip))) << c.name;
    ASSERT_TRUE(alone.play(folder.write("alone.vgm", c.alone))) << c.name;
    const std::vector<float> heard = withChip.render(0.1);
    EXPECT_EQ(heard, alone.render(0.1)) << c.name;
    EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.0f) << c.name;
  }
}

// Only the media console takes a file's clocks: the voice consoles keep the console's
// own division, and a new file starts from it again.
TEST(MediaClockScope, VoiceConsolesKeepTheirOwnDivision) {
  testing_support::TempDir folder;
  MediaInstrument rig;
  ASSERT_TRUE(rig.play(folder.write("ay.vgm", vgmFile({{0x74, 1789750}, {0x0C, 4000000}}, ayTone(0xA0)))));
  const MD_Emu& media = *rig.consoles[MD_ctrl::kMediaConsole];
  EXPECT_FALSE(media.ay()->tickLength() == TickLength::ofSamples(2));
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) {
    EXPECT_EQ(rig.consoles[v]->ay()->tickLength(), TickLength::ofSamples(2)) << v;
    EXPECT_EQ(rig.consoles[v]->dcsg()->tickLength(), TickLength::ofSamples(5)) << v;
    EXPECT_FALSE(rig.consoles[v]->opn2()->ownSpacing()) << v;
  }
  ASSERT_TRUE(rig.play(folder.write("ntsc.vgm", vgmFile({{0x2C, 7670453}}, fmTone(0x52)))));
  EXPECT_EQ(media.ay()->tickLength(), TickLength::ofSamples(2));
  EXPECT_EQ(media.dcsg()->tickLength(), TickLength::ofSamples(5));
  EXPECT_FALSE(media.opn2()->ownSpacing()) << "the console's own clock, to the hertz";
}

}  // namespace
