#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ArchiveBytes.h"
#include "InstrumentHooksRig.h"
#include "MediaInstrumentRig.h"
#include "TempDir.h"
#include "ToneEnergy.h"
#include "VGMBytes.h"
#include "media/VGMX.h"
#include "plugin/PixelCanvas.h"

using instrument_test::InstrumentHooksRig;
using testing_support::TempDir;
using instrument_test::RecordingListener;
using Write = instrument_test::RecordingChip::Write;

namespace {

TEST(MD_ctrlMedia, WritesReachTheMediaConsoleAndSwitchItOn) {
  InstrumentHooksRig rig;
  EXPECT_FALSE(rig.md->chipEnabled(6));
  rig.md->writeRegister(19, 0, 0, 0x28, 0xF1);
  EXPECT_TRUE(rig.md->chipEnabled(6));
  rig.md->writeRegister(7, 0, 0, 0xB4, 0x05);
  EXPECT_EQ(rig.media().writes, (std::vector<Write>{{0x28, 0xF5, 0}, {0xB4, 0xC5, 0}}));
  EXPECT_EQ(rig.mediaShadow().regs[0][0x28], 0xF5);
  for (size_t v = 0; v < 6; ++v) EXPECT_TRUE(rig.consoles[v]->writes.empty());
}

TEST(MD_ctrlMedia, AnnouncedDacStreamsMixIntoTheDac) {
  InstrumentHooksRig rig;
  rig.md->setChipEnabled(6, false);
  rig.md->chipAnnounced(90, 0, 44100);
  EXPECT_TRUE(rig.md->chipEnabled(6));
  EXPECT_EQ(rig.md->media.dacStreams(), 7);
  rig.md->chipAnnounced(85, 0, 44100);
  EXPECT_EQ(rig.md->media.dacStreams(), 7);

  InstrumentHooksRig two;
  ChipPlay intoTheDac;
  intoTheDac.heard = true;
  intoTheDac.heardTargets.set(2);
  for (int32_t stream : {84, 85}) two.md->chipPlayed(stream, intoTheDac);
  two.md->chipAnnounced(85, 0, 44100);
  two.md->dacSample(84, 2, 0x90, 0);
  two.md->dacSample(85, 2, 0x70, 0);
  EXPECT_EQ(two.mediaShadow().regs[0][0x2A], 0x80);
}

TEST(MD_ctrlMedia, PlaybackSwitchesTheMediaConsole) {
  InstrumentHooksRig rig;
  rig.md->playbackStarted();
  EXPECT_TRUE(rig.md->chipEnabled(6));
  rig.md->playbackStopped();
  EXPECT_FALSE(rig.md->chipEnabled(6));
  for (size_t v = 0; v < 6; ++v) EXPECT_TRUE(rig.md->chipEnabled(v));
}

TEST(MD_ctrlMedia, PrepareResetsTheMediaConsoleOnly) {
  InstrumentHooksRig rig;
  rig.md->chipAnnounced(99, 0, 0);
  rig.md->prepareMedia(0);
  EXPECT_EQ(rig.media().resets, 1);
  EXPECT_EQ(rig.consoles[0]->resets, 0);
  EXPECT_EQ(rig.md->media.dacStreams(), 1);
  EXPECT_TRUE(rig.md->chipEnabled(6));
  EXPECT_EQ(rig.media().writes.size(), 4u + 14u) << "the PSG silenced, the AY's registers cleared";
}

TEST(MD_ctrlMedia, SilenceKeysOffTheMediaConsole) {
  InstrumentHooksRig rig;
  rig.md->silenceChip(5);
  ASSERT_EQ(rig.media().writes.size(), 6u);
  EXPECT_EQ(rig.media().writes.back(), (Write{0x28, 6, 0}));
}

// The engine's canvas memory: three palette planes and a pixel area of 640 x 480.
struct CanvasMemory {
  CanvasMemory() {
    canvas.red = red.data();
    canvas.green = green.data();
    canvas.blue = blue.data();
    pixels.assign(640 * 480, 9);
    canvas.pixels = pixels.data();
  }
  std::vector<uint8_t> red = std::vector<uint8_t>(256, 1), green = std::vector<uint8_t>(256, 1),
                       blue = std::vector<uint8_t>(256, 1), pixels;
  PixelCanvas canvas;
};

TEST(MD_ctrlMedia, FirstCanvasIsSizedAndPainted) {
  InstrumentHooksRig rig;
  CanvasMemory first;
  rig.md->attachCanvas(&first.canvas);
  EXPECT_EQ(rig.md->canvas(), &first.canvas);
  EXPECT_EQ(first.canvas.width, 320);
  EXPECT_EQ(first.canvas.height, 224);
  EXPECT_EQ(first.canvas.paletteSize, 16);
  const uint8_t expected[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},     {0, 170, 170},
                                   {175, 0, 23},  {170, 0, 170},  {170, 85, 0},    {170, 170, 170},
                                   {85, 85, 85},  {85, 85, 255},  {92, 144, 131},  {85, 255, 255},
                                   {255, 85, 85}, {255, 85, 255}, {255, 242, 117}, {255, 255, 255}};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(first.red[i], expected[i][0]) << i;
    EXPECT_EQ(first.green[i], expected[i][1]) << i;
    EXPECT_EQ(first.blue[i], expected[i][2]) << i;
  }
  EXPECT_EQ(first.red[16], 1) << "entries past the palette stay";
  EXPECT_EQ(first.pixels[320 * 224 - 1], 0);
  EXPECT_EQ(first.pixels[320 * 224], 9) << "only the canvas's own pixels are cleared";
}

TEST(MD_ctrlMedia, LaterCanvasesAreNotTakenButTheFirstIsRepainted) {
  InstrumentHooksRig rig;
  CanvasMemory first, second;
  rig.md->attachCanvas(&first.canvas);
  first.pixels[5] = 3;
  rig.md->attachCanvas(&second.canvas);
  EXPECT_EQ(rig.md->canvas(), &first.canvas);
  EXPECT_EQ(first.pixels[5], 0);
  EXPECT_EQ(second.canvas.width, 0);
  EXPECT_EQ(second.pixels[0], 9);
  rig.md->attachCanvas(nullptr);
  EXPECT_EQ(rig.md->canvas(), &first.canvas);
}

VGMXDataBlock pcm(std::vector<int16_t> samples) {
  VGMXDataBlock b;
  b.type = 0;
  b.samples = std::move(samples);
  b.rate = 15734.0f;
  return b;
}

TEST(MD_ctrlMedia, SongSamplesFillBankZeroForTheDacVoices) {
  InstrumentHooksRig rig;
  auto bank = std::make_unique<SampleDataBlock>();
  rig.md->onDataBlockAttached(bank.get(), 0, 0);
  rig.md->setDataBlocks({pcm({128, 129}), pcm({127})});
  EXPECT_EQ(bank->sampleCount, 3u);
  EXPECT_EQ(bank->samples[1], 256);
  for (const auto& dac : rig.md->dacSubs) EXPECT_EQ(dac->bank(), bank.get());
  EXPECT_EQ(rig.listener.posted, (std::vector<void*>{bank.get()}));
  EXPECT_EQ(rig.listener.only("post"), (std::vector<RecordingListener::Report>{{"post", 1, 0, 0, 0.0f}}));
}

TEST(MD_ctrlMedia, SongSamplesNeedBankZero) {
  InstrumentHooksRig rig;
  rig.md->setDataBlocks({pcm({128})});
  EXPECT_TRUE(rig.listener.posted.empty());
  auto bank = std::make_unique<SampleDataBlock>();
  rig.md->onDataBlockAttached(bank.get(), 2, 0);
  rig.md->setDataBlocks({pcm({128})});
  EXPECT_EQ(bank->sampleCount, 0u);
  EXPECT_TRUE(rig.listener.posted.empty());
  rig.md->onDataBlockAttached(bank.get(), 0, 0);
  rig.md->setDataBlocks({});
  EXPECT_TRUE(rig.listener.posted.empty());
}

}  // namespace

namespace {

// A song of FM writes on channel 2 (port 0) and channel 5 (port 1) with a PSG write,
// ending after 100 ticks of 44100 Hz.
std::string channelSong() {
  using testing_support::vgmBytes;
  std::string commands = vgmBytes({0x52, 0xB1, 0x3A, 0x52, 0x41, 0x20, 0x53, 0xB1, 0x05,
                                   0x50, 0x9F, 0x61, 100, 0x00, 0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).set32(0x2C, 7670453).totalSamples(100);
  return builder.commands(commands).bytes();
}

TEST(MD_ctrlMedia, AMusicFilePlaysOnTheMediaConsoleAndCanBeCaptured) {
  InstrumentHooksRig rig;
  TempDir dir;
  MD_ctrl& md = *rig.md;
  md.setRate(0, 1118607.8125, 1118607.8125 * 48.0);
  ASSERT_TRUE(md.loadMedia(0, dir.write("song.vgm", channelSong()).c_str()));
  EXPECT_EQ(rig.media().resets, 2) << "loading prepares the media console, and so does its song's start";
  md.setSetting(ChipController::kPlay, 1.0);

  std::vector<int32_t> left(4096), right(4096);
  int32_t* channels[2] = {left.data(), right.data()};
  md.render(channels, 2, 4096);

  const auto& writes = rig.media().writes;
  auto wrote = [&](Write w) { return std::find(writes.begin(), writes.end(), w) != writes.end(); };
  EXPECT_TRUE(wrote({0xB1, 0x3A, 0}));
  EXPECT_TRUE(wrote({0x41, 0x20, 0}));
  EXPECT_TRUE(wrote({0xB1, 0x05, 1}));
  EXPECT_TRUE(wrote({0, 0x9F, 2}));
  // The voice consoles play on (their layers' timers write), but none of the song.
  for (size_t v = 0; v < 6; ++v) {
    const auto& own = rig.consoles[v]->writes;
    EXPECT_EQ(std::find(own.begin(), own.end(), Write{0xB1, 0x3A, 0}), own.end()) << "console " << v;
  }

  md.instrumentSettingB(17, rig.mutex, 1.0);  // media channel 2 into A
  EXPECT_EQ(md.master.patches[0].algorithm, 2);
  EXPECT_EQ(md.master.patches[0].feedback, 7);
  md.instrumentSettingB(26, rig.mutex, 1.0);  // media channel 5 into B
  EXPECT_EQ(md.master.patches[1].algorithm, 5);
}

}  // namespace

namespace {

using testing_support::vgmBytes;

constexpr uint32_t kSongTicks = 4410;  // a tenth of a second

// A YM2612 song of a tenth of a second: FM channel 6 (port 1's third channel) holds a
// sine on its last operator; the DAC, which would take the channel's place, is switched
// on at its end when asked. Without such a song before it, channel 6 plays FM.
std::string fmChannelSixSong(bool dacOnAtTheEnd) {
  std::string commands;
  const auto port1 = [&commands](int reg, int value) { commands += vgmBytes({0x53, reg, value}); };
  for (int slot = 0; slot < 4; ++slot) {
    const int offset = slot * 4 + 2;
    port1(0x30 + offset, 0x01);
    port1(0x40 + offset, slot == 3 ? 0 : 127);
    port1(0x50 + offset, 0x1F);
    port1(0x60 + offset, 0);
    port1(0x70 + offset, 0);
    port1(0x80 + offset, 0x0F);
  }
  port1(0xB2, 0x07);
  port1(0xB6, 0xC0);
  port1(0xA6, 0x22);
  port1(0xA2, 0x69);
  commands += vgmBytes({0x52, 0x28, 0xF6, 0x61}) + testing_support::le16(kSongTicks);
  if (dacOnAtTheEnd) commands += vgmBytes({0x52, 0x2B, 0x80});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x2C, 7670453).totalSamples(kSongTicks);
  return builder.commands(commands + vgmBytes({0x66})).bytes();
}

// A tenth of a second of the YM2612's DAC switched on at its centre.
std::string dacOnSong() {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x2C, 7670453).totalSamples(kSongTicks);
  return builder.commands(vgmBytes({0x52, 0x2B, 0x80, 0x52, 0x2A, 0x80, 0x61}) + testing_support::le16(kSongTicks) +
                          vgmBytes({0x66}))
      .bytes();
}

// Every song, and every repeat of one, starts on the media console as it stood before
// any song: after a song that switched the YM2612's DAC on, in its own second play when
// it switched the DAC on at its end (at once, or after the pause at its end with "stop
// after song" on), and when sought back to its start, an FM song sounds as it does
// alone, the first time.
TEST(MD_ctrlMediaSongs, EverySongStartsFromTheConsoleASongAloneStartsFrom) {
  TempDir folder;
  instrument_test::MediaInstrument alone;
  ASSERT_TRUE(alone.play(folder.write("fm.vgm", fmChannelSixSong(false))));
  const double rate = alone.md->rate();
  const auto songSamples = static_cast<size_t>(std::llround(kSongTicks * rate / 44100.0));
  const std::vector<float> reference = alone.render(double(songSamples) / rate);
  ASSERT_GT(testing_support::rmsOf(reference), 1000.0) << "channel 6 plays its tone";
  // A song without loop waits this long at its end before it is heard again on its own.
  const auto pause = static_cast<size_t>(rate * 0.5);

  const std::string again = folder.write("again.vgm", fmChannelSixSong(true));
  const struct Case {
    const char* name;
    std::string path;
    bool stopAfterSong;
    size_t seekAt;  // samples after which the song is sought back to its start; 0: never
    size_t startsAt;
  } cases[] = {
      {"after a song that switched the DAC on",
       folder.write("pack.zip",
                    testing_support::zipBytes({{"dac.vgm", dacOnSong()}, {"fm.vgm", fmChannelSixSong(false)}})),
       false, 0, songSamples},
      {"its second play, the DAC switched on at its end", again, false, 0, songSamples},
      {"its repeat with stop after song on", again, true, 0, songSamples + pause},
      {"sought back to its start after its end", again, true, songSamples + pause / 2, songSamples + pause / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    instrument_test::MediaInstrument rig;
    rig.md->setSetting(ChipController::kStopAfterSong, c.stopAfterSong ? 1.0 : 0.0);
    ASSERT_TRUE(rig.play(c.path));
    std::vector<float> output;
    if (c.seekAt != 0) {
      output = rig.renderFrames(c.seekAt);
      rig.md->setSetting(ChipController::kSeek, 0.0);
    }
    const std::vector<float> rest = rig.renderFrames(c.startsAt + songSamples - output.size());
    output.insert(output.end(), rest.begin(), rest.end());
    const std::vector<float> later(output.begin() + std::ptrdiff_t(c.startsAt), output.end());
    RecordProperty(c.name, std::to_string(testing_support::rmsOf(later) / testing_support::rmsOf(reference)));
    EXPECT_TRUE(later == reference) << "RMS " << testing_support::rmsOf(later) << " against "
                                    << testing_support::rmsOf(reference) << " alone";
  }
}

}  // namespace
