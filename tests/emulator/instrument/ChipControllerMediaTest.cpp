// A music file played end to end: the chip controller loads a generated VGM into its
// default reader, whose streamers feed the writes through the controller's media
// callbacks into a console inside the render loop; the same writes played straight into
// another console at the same samples must give the same output.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TempDir.h"
#include "VGMBytes.h"
#include "chips/MD_Emu.h"
#include "instrument/ChipController.h"
#include "media/VGMReader.h"

namespace {

using testing_support::le32;
using testing_support::vgmBytes;

constexpr uint32_t kPSGClock = 3579545;
constexpr uint32_t kFMClock = 7670453;
constexpr double kMasterClock = 53693175.0;
constexpr double kChipRate = kMasterClock / 48.0;  // the console renders at this rate
constexpr uint64_t kMaxBlock = 512;

// The controller of the media console: every media write goes to the console.
class MediaConsole : public ChipController {
 public:
  explicit MediaConsole(ChipEmu* const* chips) : ChipController(chips, 1, nullptr) {}
  int32_t activate(const char*, int32_t) override { return 1; }
  void writeRegister(int32_t chip, uint32_t, uint8_t port, uint8_t reg, uint8_t value) override {
    if (chip == 0) chip_.writeRegister(reg, value, MD_Emu::kWritePsg);
    if (chip == 5) chip_.writeRegister(reg, value, port & 1);
  }

 private:
  ChipEmu& chip_ = *chip(0);
};

// One write of the song at a tick of 44100 Hz.
struct TimedWrite {
  uint64_t tick;
  int32_t chip;
  uint8_t port, reg, value;
};

// A song of FM, PSG and DAC writes as VGM bytes, and the same writes with their ticks.
struct GeneratedSong {
  GeneratedSong() {
    std::string pcm;
    for (int i = 0; i < 200; ++i) pcm.push_back(char(128 + 100 * std::sin(i * 0.3)));
    commands += vgmBytes({0x67, 0x66, 0x00}) + le32(uint32_t(pcm.size())) + pcm;
    // FM channel 1: a sine on its last operator; channel 6 plays the DAC.
    for (int slot = 0; slot < 4; ++slot) {
      const int offset = slot * 4;
      fm(0, 0x30 + offset, 0x01);
      fm(0, 0x40 + offset, slot == 3 ? 0 : 127);
      fm(0, 0x50 + offset, 0x1F);
      fm(0, 0x60 + offset, 0);
      fm(0, 0x70 + offset, 0);
      fm(0, 0x80 + offset, 0x0F);
    }
    fm(0, 0xB0, 0x07);
    fm(0, 0xB4, 0xC0);
    fm(0, 0xA4, 0x22);
    fm(0, 0xA0, 0x69);
    fm(0, 0x28, 0xF0);
    fm(0, 0x2B, 0x80);
    fm(1, 0xB6, 0xC0);
    psg(0x8F);
    psg(0x1A);
    psg(0x92);
    wait(1000);
    for (int i = 0; i < 150; ++i) dac(i % 16 == 0 ? 7 : 3);
    psg(0xAE);
    psg(0x0C);
    psg(0xB4);
    fm(0, 0xA4, 0x1A);
    fm(0, 0xA0, 0x20);
    wait(3000);
    fm(0, 0x28, 0x00);
    psg(0x9F);
    wait(2000);
    commands += vgmBytes({0x66});
  }

  std::string bytes() const {
    testing_support::VGMBuilder builder(0x171);
    builder.set32(0x0C, kPSGClock).set32(0x2C, kFMClock).totalSamples(uint32_t(tick));
    return builder.commands(commands).bytes();
  }

  void fm(uint8_t port, int reg, int value) {
    commands += vgmBytes({port ? 0x53 : 0x52, reg, value});
    writes.push_back({tick, 5, port, uint8_t(reg), uint8_t(value)});
  }
  void psg(int value) {
    commands += vgmBytes({0x50, value});
    writes.push_back({tick, 0, 0, 0, uint8_t(value)});
  }
  void wait(uint16_t ticks) {
    commands += vgmBytes({0x61, ticks & 0xFF, ticks >> 8});
    tick += ticks;
  }
  // Register 0x2A from the PCM data, then a wait.
  void dac(int waitTicks) {
    commands += vgmBytes({0x80 | waitTicks});
    const uint8_t sample = uint8_t(128 + 100 * std::sin(pcmPosition++ * 0.3));
    writes.push_back({tick, 5, 0, 0x2A, sample});
    tick += waitTicks;
  }

  std::string commands;
  std::vector<TimedWrite> writes;
  uint64_t tick = 0;
  int pcmPosition = 0;
};

// The chip-rate sample of a tick: the reader carries its rounding, so every write lands
// on the rounded exact position.
uint64_t sampleOf(uint64_t tick) {
  return uint64_t(std::floor(tick * (kChipRate / 44100.0) + 0.5));
}

TEST(ChipControllerMedia, APlayedFileSoundsLikeItsWritesPlayedStraight) {
  const GeneratedSong song;
  testing_support::TempDir folder;
  const std::string path = folder.write("song.vgm", song.bytes());
  const uint64_t length = sampleOf(song.tick);

  MD_Emu console;
  ASSERT_NE(console.init(kMaxBlock, nullptr, 0), 0);
  ChipEmu* chips[] = {&console};
  MediaConsole controller(chips);
  controller.setRate(0, kChipRate, kMasterClock);
  controller.setChipEnabled(0, true);
  ASSERT_TRUE(controller.loadMedia(0, path.c_str()));
  ASSERT_NE(dynamic_cast<VGM::Reader*>(controller.reader()), nullptr);
  controller.setSetting(ChipController::kPlay, 1.0);
  ASSERT_TRUE(controller.mediaPlaying());

  std::vector<int32_t> played[2] = {std::vector<int32_t>(length), std::vector<int32_t>(length)};
  for (uint64_t done = 0; done < length;) {
    const int32_t frames = int32_t(std::min<uint64_t>(kMaxBlock, length - done));
    int32_t* channels[2] = {played[0].data() + done, played[1].data() + done};
    controller.render(channels, 2, frames);
    done += uint64_t(frames);
  }

  MD_Emu reference;
  ASSERT_NE(reference.init(kMaxBlock, nullptr, 0), 0);
  std::vector<int32_t> straight[2] = {std::vector<int32_t>(length), std::vector<int32_t>(length)};
  uint64_t rendered = 0;
  const auto renderTo = [&](uint64_t sample) {
    while (rendered < sample) {
      const uint64_t n = std::min<uint64_t>(kMaxBlock, sample - rendered);
      int32_t* channels[2] = {straight[0].data() + rendered, straight[1].data() + rendered};
      reference.render(channels, n);
      rendered += n;
    }
  };
  // Writes of different chips at one sample commute; each chip keeps its own order.
  for (const TimedWrite& write : song.writes) {
    renderTo(sampleOf(write.tick));
    reference.writeRegister(write.reg, write.value,
                            write.chip == 0 ? uint64_t(MD_Emu::kWritePsg) : write.port);
  }
  renderTo(length);

  int64_t energy = 0;
  for (uint64_t i = 0; i < length; ++i) energy += std::abs(straight[0][i]);
  EXPECT_GT(energy, 0);  // the song is heard at all
  for (int side = 0; side < 2; ++side)
    for (uint64_t i = 0; i < length; ++i)
      ASSERT_EQ(played[side][i], straight[side][i]) << "side " << side << " sample " << i;
}

}  // namespace
