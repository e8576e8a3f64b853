// VGM DAC streams heard on the media console: a data block of a 500 Hz sine at 8 kHz
// played by the stream commands into the YM2612's DAC comes out at 500 Hz and at the
// level the same samples reach through the file's own DAC writes (0x8n); and each form
// of the stream commands sounds when, as long and with the data it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "MediaInstrumentRig.h"
#include "OKIADPCMBytes.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "ZeroCrossings.h"

namespace {

using instrument_test::amplitudeAt;
using instrument_test::cents;
using instrument_test::MediaInstrument;
using instrument_test::smoothed;
using testing_support::le16;
using testing_support::le32;
using testing_support::vgmBytes;

constexpr int kRate = 8000;
constexpr int kSamples = kRate;  // one second
constexpr double kTone = 500.0;

// 8-bit unsigned samples of a sine.
std::string sine(double hz, int rate, int count) {
  std::string pcm;
  for (int i = 0; i < count; ++i)
    pcm.push_back(char(int(128 + 100 * std::sin(2.0 * 3.14159265358979323846 * hz * i / rate))));
  return pcm;
}

std::string dataBlock(const std::string& pcm) { return vgmBytes({0x67, 0x66, 0x00}) + le32(uint32_t(pcm.size())) + pcm; }

std::string sineBlock() { return dataBlock(sine(kTone, kRate, kSamples)); }

std::string waitTicks(uint32_t ticks) {
  std::string out;
  for (; ticks > 0xFFFF; ticks -= 0xFFFF) out += vgmBytes({0x61}) + le16(0xFFFF);
  return out + vgmBytes({0x61}) + le16(ticks);
}

std::string song(const std::string& commands, uint32_t ticks) {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x2C, 7670453).totalSamples(ticks);
  return builder.commands(commands + vgmBytes({0x66})).bytes();
}

// Stream 0 writes YM2612 port 0 register 0x2A from data bank 0, step 1, at 8 kHz; then
// the start given.
std::string streamSong(const std::string& start) {
  std::string commands = sineBlock() + vgmBytes({0x52, 0x2B, 0x80});
  commands += vgmBytes({0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00, 0x92, 0x00}) + le32(kRate);
  return song(commands + start + waitTicks(44100), 44100);
}

// The same samples through the file's own DAC writes, each followed by its wait.
std::string directSong() {
  std::string commands = sineBlock() + vgmBytes({0x52, 0x2B, 0x80});
  uint32_t ticks = 0;
  for (int i = 1; i <= kSamples; ++i) {
    const uint32_t next = uint32_t(std::lround(double(i) * 44100.0 / kRate));
    const uint32_t wait = next - ticks;
    commands += vgmBytes({0x80 | int(wait)});
    ticks = next;
  }
  return song(commands, ticks);
}

struct Heard {
  double hz, level;
};

Heard hear(const std::string& bytes) {
  testing_support::TempDir folder;
  MediaInstrument rig;
  EXPECT_TRUE(rig.play(folder.write("song.vgm", bytes)));
  const std::vector<float> samples = rig.render(0.2);
  const std::vector<float> wave = smoothed(samples, samples.size() / 4);
  return {testing_support::zeroCrossingFrequency(wave, 0, wave.size(), rig.md->rate()),
          amplitudeAt(wave, kTone, rig.md->rate())};
}

TEST(MediaDacStreams, AStreamSoundsAtItsPitchAndAtTheLevelOfTheFilesOwnDacWrites) {
  struct Case {
    const char* name;
    std::string start;
  };
  const Case cases[] = {
      {"start at an offset for a number of samples",
       vgmBytes({0x93, 0x00}) + le32(0) + vgmBytes({0x01}) + le32(kSamples)},
      {"start at an offset to the end of the data", vgmBytes({0x93, 0x00}) + le32(0) + vgmBytes({0x03}) + le32(0)},
      {"start the first block", vgmBytes({0x95, 0x00, 0x00, 0x00, 0x00})},
  };
  const Heard direct = hear(directSong());
  ASSERT_GT(direct.level, 100.0) << "the file's own DAC writes are heard";
  for (const Case& c : cases) {
    const Heard stream = hear(streamSong(c.start));
    RecordProperty(std::string("hz ") + c.name, std::to_string(stream.hz));
    RecordProperty(std::string("level ") + c.name, std::to_string(stream.level / direct.level));
    EXPECT_NEAR(cents(stream.hz, kTone), 0.0, 1.0) << c.name << ": " << stream.hz << " Hz";
    EXPECT_NEAR(stream.level / direct.level, 1.0, 0.02) << c.name;
  }
}

// ---- SegaPCM ----

constexpr uint32_t kSegaPCMClock = 4000000;  // 31250 Hz at frequency byte 256
constexpr int kSegaPCMRate = 15625;          // frequency byte 0x80

// One SegaPCM channel writing register sub-address sub of channel c.
std::string segaPCMWrite(int channel, int sub, int value) {
  const int address = channel << 3 | (sub & 0x07) | (sub & 0x80);
  return vgmBytes({0xC0, address & 0xFF, address >> 8, value});
}

// A SegaPCM song: a ROM of a 500 Hz sine (8-bit, the amplitude the DAC's sine has) for
// each channel named, each channel started at full volume on it, one second long.
std::string segaPCMSong(std::initializer_list<int> channels) {
  const std::string pcm = sine(kTone, kSegaPCMRate, 62 * 256);
  std::string commands = vgmBytes({0x67, 0x66, 0x80}) + le32(uint32_t(pcm.size() + 8)) + le32(0x10000) + le32(0) + pcm;
  for (int c : channels) {
    commands += segaPCMWrite(c, 0x02, 0x7F) + segaPCMWrite(c, 0x03, 0x7F) + segaPCMWrite(c, 0x07, 0x80);
    commands += segaPCMWrite(c, 0x84, 0x00) + segaPCMWrite(c, 0x85, 0x00) + segaPCMWrite(c, 0x06, 61);
  }
  for (int c : channels) commands += segaPCMWrite(c, 0x86, 0x00);  // play
  commands += waitTicks(44100);
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x38, kSegaPCMClock).totalSamples(44100);
  return builder.commands(commands + vgmBytes({0x66})).bytes();
}

// A SegaPCM channel sends the chip's own output, sample x volume, whose full scale is
// 32768: on the console one channel of a sample at full volume stands about where the
// same sample stands written to the YM2612's DAC (a full-scale sample of either chip a
// few decibels from the other), and channels playing together add up.
TEST(MediaSegaPCM, AChannelAtFullVolumeStandsWhereTheDacDoesAndChannelsAddUp) {
  const Heard dac = hear(directSong());
  const Heard one = hear(segaPCMSong({0}));
  const Heard three = hear(segaPCMSong({0, 5, 15}));
  const double oneDb = 20.0 * std::log10(one.level / dac.level);
  const double threeDb = 20.0 * std::log10(three.level / one.level);
  RecordProperty("one channel against the DAC, dB", std::to_string(oneDb));
  RecordProperty("three channels against one, dB", std::to_string(threeDb));
  EXPECT_NEAR(cents(one.hz, kTone), 0.0, 5.0) << one.hz << " Hz";
  EXPECT_NEAR(oneDb, 0.0, 3.0);
  EXPECT_NEAR(threeDb, 20.0 * std::log10(3.0), 0.5);
}

// ---- OKIM6258 ----

constexpr int kOKIAmplitude = 1600;  // of the chip's 12-bit signal

// An OKIM6258 song: an ADPCM block (data type 0x04, the chip's layout) of a sine made
// at 8 kHz, played by stream 0 as the chip takes it, a byte (two samples) at a time at
// 4000 bytes a second, and started as a whole block; the song lasts ticks. No stream
// command sets a volume.
std::string okim6258Song(double hz = kTone, double toneSeconds = 1.0, uint32_t ticks = 44100) {
  std::vector<int> signal;
  for (int i = 0; i < int(toneSeconds * kRate); ++i)
    signal.push_back(int(std::lround(kOKIAmplitude * std::sin(2.0 * 3.14159265358979323846 * hz * i / kRate))));
  const std::string adpcm = testing_support::okiADPCMBytes(signal, -2);
  std::string commands = vgmBytes({0x67, 0x66, 0x04}) + le32(uint32_t(adpcm.size())) + adpcm;
  commands += vgmBytes({0x90, 0x00, 0x17, 0x00, 0x01, 0x91, 0x00, 0x04, 0x01, 0x00, 0x92, 0x00}) + le32(kRate / 2);
  commands += vgmBytes({0x95, 0x00, 0x00, 0x00, 0x00}) + waitTicks(ticks);
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x90, 4000000).totalSamples(ticks);
  return builder.commands(commands + vgmBytes({0x66})).bytes();
}

// The stream commands give no volume: an OKIM6258 stream plays at full volume, where
// the chip's full scale (its 12-bit signal times 16) stands at an eighth on the console,
// as a SegaPCM or OKIM6295 channel's does at full volume.
TEST(MediaOKIM6258, AStreamWithoutVolumeSoundsAtFullVolume) {
  const Heard oki = hear(okim6258Song());
  const Heard dac = hear(directSong());
  RecordProperty("OKIM6258 against the DAC's sine of the same share of full scale, dB",
                 std::to_string(20.0 * std::log10(oki.level / dac.level)));
  EXPECT_NEAR(cents(oki.hz, kTone), 0.0, 5.0) << oki.hz << " Hz";
  EXPECT_NEAR(oki.level / (kOKIAmplitude * 16.0 / 8.0), 1.0, 0.05) << oki.level;
}

// Stream 0 set up to write the YM2612's DAC from data bank 0 at 8 kHz with a step size.
std::string setUp(uint8_t step) {
  return vgmBytes({0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, step, 0x00, 0x92, 0x00}) + le32(kRate);
}

std::string start(uint32_t offset, uint8_t mode, uint32_t length) {
  return vgmBytes({0x93, 0x00}) + le32(offset) + vgmBytes({mode}) + le32(length);
}

constexpr uint32_t kQuarterSecond = 44100 / 4;
const std::string kDacOn = vgmBytes({0x52, 0x2B, 0x80});

struct Span {
  double start, length, hz;  // seconds, seconds, the tone heard
};

// Where the output sounds: runs of 5 ms windows of the smoothed output whose deviation
// from their own mean is above a third of the loudest one's, each with the tone of its
// zero crossings.
std::vector<Span> soundingSpans(const std::vector<float>& output, double rate) {
  const std::vector<float> samples = smoothed(output, 0);
  const auto window = size_t(rate / 200.0);
  std::vector<double> deviations;
  for (size_t first = 0; first + window <= samples.size(); first += window) {
    double mean = 0.0, power = 0.0;
    for (size_t i = first; i < first + window; ++i) mean += samples[i];
    mean /= double(window);
    for (size_t i = first; i < first + window; ++i) power += (samples[i] - mean) * (samples[i] - mean);
    deviations.push_back(std::sqrt(power / double(window)));
  }
  const double loudest = deviations.empty() ? 0.0 : *std::max_element(deviations.begin(), deviations.end());
  std::vector<Span> spans;
  for (size_t w = 0; w < deviations.size();) {
    if (loudest == 0.0 || deviations[w] < loudest / 3.0) {
      ++w;
      continue;
    }
    const size_t from = w;
    while (w < deviations.size() && deviations[w] >= loudest / 3.0) ++w;
    std::vector<float> tone(samples.begin() + std::ptrdiff_t(from * window), samples.begin() + std::ptrdiff_t(w * window));
    double mean = 0.0;
    for (float v : tone) mean += v;
    mean /= double(tone.size());
    for (float& v : tone) v = static_cast<float>(v - mean);
    spans.push_back({double(from * window) / rate, double((w - from) * window) / rate,
                     testing_support::zeroCrossingFrequency(tone, 0, tone.size(), rate)});
  }
  return spans;
}

// Generated files for each form of the stream commands, with what they must sound like.
TEST(MediaDacStreams, EachFormOfTheCommandsSoundsWhenAndAsLongAsItSays) {
  struct Case {
    const char* name;
    std::string commands;
    uint32_t ticks;
    std::vector<Span> heard;
  };
  // 257 blocks of 50 ms: block 0 at 500 Hz, block 256 at 1000 Hz, the others at 250 Hz.
  std::string blocks;
  for (int block = 0; block < 257; ++block)
    blocks += dataBlock(sine(block == 0 ? 500.0 : block == 256 ? 1000.0 : 250.0, kRate, kRate / 20));
  // A 500 Hz tone at 16 kHz: at step size 2 and 8 kHz, every other sample makes it again.
  const std::string doubleRate = dataBlock(sine(kTone, 2 * kRate, 2 * kRate));
  const Case cases[] = {
      {"a fast start of block 256", blocks + kDacOn + setUp(1) + vgmBytes({0x95, 0x00, 0x00, 0x01, 0x00}) +
                                        waitTicks(kQuarterSecond),
       kQuarterSecond, {{0.0, 0.05, 1000.0}}},
      {"1,000 commands at step size 2", doubleRate + kDacOn + setUp(2) + start(0, 1, 1000) + waitTicks(2 * kQuarterSecond),
       2 * kQuarterSecond, {{0.0, 0.125, kTone}}},
      {"250 ms at step size 2", doubleRate + kDacOn + setUp(2) + start(0, 2, 250) + waitTicks(2 * kQuarterSecond),
       2 * kQuarterSecond, {{0.0, 0.25, kTone}}},
      {"mode 0 after a counted start",
       sineBlock() + kDacOn + setUp(1) + start(0, 1, 800) + waitTicks(kQuarterSecond) + start(0, 0, 0) +
           waitTicks(kQuarterSecond) + start(4000, 0, 0) + waitTicks(kQuarterSecond),
       3 * kQuarterSecond, {{0.0, 0.1, kTone}, {0.25, 0.1, kTone}, {0.5, 0.1, kTone}}},
      {"the DAC on, set up and started at 0.5 s, then every 0.25 s",
       sineBlock() + waitTicks(2 * kQuarterSecond) + kDacOn + setUp(1) + start(0, 1, 800) +
           waitTicks(kQuarterSecond) + start(0, 1, 800) + waitTicks(kQuarterSecond) + start(0, 1, 800) +
           waitTicks(kQuarterSecond),
       5 * kQuarterSecond, {{0.5, 0.1, kTone}, {0.75, 0.1, kTone}, {1.0, 0.1, kTone}}},
  };
  for (const Case& c : cases) {
    testing_support::TempDir folder;
    MediaInstrument rig;
    ASSERT_TRUE(rig.play(folder.write("song.vgm", song(c.commands, c.ticks)))) << c.name;
    const std::vector<float> samples = rig.render(double(c.ticks) / 44100.0);
    const std::vector<Span> heard = soundingSpans(samples, rig.md->rate());
    EXPECT_EQ(heard.size(), c.heard.size()) << c.name << ", heard first at " << (heard.empty() ? -1.0 : heard[0].start);
    if (heard.size() != c.heard.size()) continue;
    for (size_t i = 0; i < heard.size(); ++i) {
      RecordProperty(std::string(c.name) + " " + std::to_string(i),
                     std::to_string(heard[i].start) + " s, " + std::to_string(heard[i].length) + " s, " +
                         std::to_string(heard[i].hz) + " Hz");
      EXPECT_NEAR(heard[i].start, c.heard[i].start, 0.01) << c.name << " " << i;
      EXPECT_NEAR(heard[i].length, c.heard[i].length, 0.01) << c.name << " " << i;
      EXPECT_NEAR(cents(heard[i].hz, c.heard[i].hz), 0.0, 25.0) << c.name << " " << i << ": " << heard[i].hz << " Hz";
    }
  }
}

// The OKIM6258 plays both samples of each byte, the low nibble first, at twice the rate
// the stream sends bytes: a tone made in the chip's layout comes out at its own pitch
// and lasts as long as it was made.
TEST(MediaOKIM6258, AToneInTheChipsLayoutPlaysAtItsPitchAndForItsLength) {
  testing_support::TempDir folder;
  MediaInstrument rig;
  ASSERT_TRUE(rig.play(folder.write("tone.vgm", okim6258Song(300.0, 0.5, 44100))));
  const std::vector<Span> heard = soundingSpans(rig.render(0.9), rig.md->rate());
  ASSERT_EQ(heard.size(), 1u);
  RecordProperty("heard", std::to_string(heard[0].start) + " s, " + std::to_string(heard[0].length) + " s, " +
                              std::to_string(heard[0].hz) + " Hz");
  EXPECT_NEAR(heard[0].start, 0.0, 0.01);
  EXPECT_NEAR(heard[0].length, 0.5, 0.01);
  EXPECT_NEAR(cents(heard[0].hz, 300.0), 0.0, 5.0) << heard[0].hz << " Hz";
}

// A song whose only sound is a DAC stream ends where its commands end, as every song
// does: alone it starts again, and in an archive the next song follows it.
TEST(MediaDacStreams, ASongOfStreamsAloneEndsWhereItsCommandsEnd) {
  testing_support::TempDir folder;
  const uint32_t fifth = 44100 / 5;
  const struct Case {
    const char* name;
    std::string path;
    std::vector<Span> heard;
  } cases[] = {
      {"alone", folder.write("tone.vgm", okim6258Song(kTone, 0.1, fifth)),
       {{0.0, 0.1, kTone}, {0.2, 0.1, kTone}, {0.4, 0.1, kTone}}},
      {"followed by another",
       folder.write("pack.zip", testing_support::zipBytes({{"a.vgm", okim6258Song(kTone, 0.1, fifth)},
                                                           {"b.vgm", okim6258Song(300.0, 0.1, fifth)}})),
       {{0.0, 0.1, kTone}, {0.2, 0.1, 300.0}, {0.4, 0.1, kTone}}},
  };
  for (const Case& c : cases) {
    MediaInstrument rig;
    ASSERT_TRUE(rig.play(c.path)) << c.name;
    const std::vector<Span> heard = soundingSpans(rig.render(0.55), rig.md->rate());
    ASSERT_EQ(heard.size(), c.heard.size()) << c.name;
    for (size_t i = 0; i < heard.size(); ++i) {
      EXPECT_NEAR(heard[i].start, c.heard[i].start, 0.01) << c.name << " " << i;
      EXPECT_NEAR(heard[i].length, c.heard[i].length, 0.01) << c.name << " " << i;
      EXPECT_NEAR(cents(heard[i].hz, c.heard[i].hz), 0.0, 25.0) << c.name << " " << i << ": " << heard[i].hz << " Hz";
    }
  }
}

}  // namespace
