// VGM DAC streams heard on the media console: a data block of a 500 Hz sine at 8 kHz
// played by the stream commands into the YM2612's DAC comes out at 500 Hz and at the
// level the same samples reach through the file's own DAC writes (0x8n).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "MediaInstrumentRig.h"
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

std::string sineBlock() {
  std::string pcm;
  for (int i = 0; i < kSamples; ++i)
    pcm.push_back(char(int(128 + 100 * std::sin(2.0 * 3.14159265358979323846 * kTone * i / kRate))));
  return vgmBytes({0x67, 0x66, 0x00}) + le32(uint32_t(pcm.size())) + pcm;
}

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

}  // namespace
