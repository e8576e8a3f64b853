// A music file played by a whole instance, as the engine drives it: the media data
// block names a generated VGM, the activated instance loads it into its console
// instrument, and the blocks it processes at 44.1 kHz carry the song from the seventh
// console through the render chain and the rate converter. The same writes played
// straight into a console at the chip rate must sound the same: the converter changes
// the samples, so each part of the song is compared by its levels per frequency band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "HeldLevelSongs.h"
#include "MediaBlock.h"
#include "ParameterEvent.h"
#include "TempDir.h"
#include "TimedSong.h"
#include "VGMBytes.h"
#include "media/VGMReader.h"
#include "media/VGMVisualizer.h"
#include "plugin/ChipWrap.h"

namespace {

constexpr double kHostRate = 44100.0;
constexpr int32_t kBlock = 512;
constexpr double kPi = 3.14159265358979323846;

// Magnitudes at 100 Hz steps from 100 Hz to 12 kHz of a Hann-windowed stretch of a
// signal, scaled to unit length so that two outputs of different gain compare.
std::vector<double> bandLevels(const std::vector<double>& signal, double rate, double fromSeconds, double toSeconds) {
  const auto first = size_t(fromSeconds * rate);
  const auto count = size_t(toSeconds * rate) - first;
  std::vector<double> magnitudes;
  double total = 0.0;
  for (double frequency = 100.0; frequency <= 12000.0; frequency += 100.0) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i) {
      const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(count - 1));
      const double phase = 2.0 * kPi * frequency * double(i) / rate;
      re += signal[first + i] * window * std::cos(phase);
      im -= signal[first + i] * window * std::sin(phase);
    }
    magnitudes.push_back(std::hypot(re, im));
    total += re * re + im * im;
  }
  for (double& m : magnitudes) m /= std::sqrt(total);
  return magnitudes;
}

double similarity(const std::vector<double>& a, const std::vector<double>& b) {
  double dot = 0.0;
  for (size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
  return dot;
}

TEST(ChipWrapMedia, APlayedFileSoundsLikeItsWritesPlayedStraight) {
  const testing_support::TimedSong song;
  testing_support::TempDir folder;
  const std::string path = folder.write("song.vgm", song.bytes());

  acme::ChipWrap wrap(nullptr, "MD");
  ASSERT_NE(wrap.controller(), nullptr);
  const OvkaAudioConfig config = makeOvkaAudioConfig(kHostRate, kBlock);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  OvkaEntry* entry = wrap.entry();

  std::vector<uint8_t> block = plugin_test::mediaBlock(path);
  ASSERT_EQ(plugin_test::applyMediaBlock(wrap, block), 0);
  ASSERT_TRUE(wrap.controller()->mediaPlaying());

  const double songSeconds = double(song.tick) / 44100.0;
  const auto hostFrames = size_t(std::ceil(songSeconds * kHostRate)) + kBlock;
  std::vector<double> played;
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  while (played.size() < hostFrames) {
    entry->process(entry, outputs, kBlock, nullptr, nullptr, nullptr);
    played.insert(played.end(), left.begin(), left.end());
  }

  const double chipRate = wrap.chipRate();
  const auto chipFrames = uint64_t(std::ceil(songSeconds * chipRate));
  const auto straightSides = testing_support::playStraight(song, chipRate, chipFrames);
  const std::vector<double> straight(straightSides[0].begin(), straightSides[0].end());

  // The parts of the song, in 44100 Hz ticks, kept clear of the writes that end them
  // so that the converter's delay does not matter: the first FM note with a PSG tone,
  // the DAC samples, the second FM note with two PSG tones, the release with one tone.
  struct Part {
    const char* name;
    uint64_t from, to;
  };
  const Part parts[] = {
      {"first note", 150, 950},
      {"DAC", 1100, 1450},
      {"second note", 1700, 4400},
      {"release", 4700, 6400},
  };
  const auto levelsOfParts = [&parts](const std::vector<double>& signal, double rate) {
    std::vector<std::vector<double>> result;
    for (const Part& part : parts)
      result.push_back(bandLevels(signal, rate, double(part.from) / 44100.0, double(part.to) / 44100.0));
    return result;
  };
  const auto heard = levelsOfParts(played, kHostRate);
  const auto expected = levelsOfParts(straight, chipRate);
  // Each part sounds like its own part of the straight playback, and clearly less like
  // any other: a song played late, early, at another speed or pitch fails here.
  for (size_t i = 0; i < heard.size(); ++i) {
    const double own = similarity(heard[i], expected[i]);
    EXPECT_GT(own, 0.98) << parts[i].name;
    for (size_t j = 0; j < expected.size(); ++j) {
      if (j == i) continue;
      EXPECT_LT(similarity(heard[i], expected[j]), own - 0.2) << parts[i].name << " against " << parts[j].name;
    }
  }
}

// Counts what the instance posts to the engine, as the engine's driver sees it.
struct PostCounter {
  OvkaHost host{&PostCounter::callback};
  const void* canvas = nullptr;
  int canvasPosts = 0;
  static int64_t callback(OvkaHost* host, int32_t operation, int64_t /*index*/, void* data) {
    auto* self = reinterpret_cast<PostCounter*>(host);
    if (operation == OVKA_HOST_BLOCK_CHANGED && data == self->canvas) ++self->canvasPosts;
    return 0;
  }
};

// A DAC changes its register at every tick: with the register page shown, each block
// posts the canvas to the engine once, and the canvas holds the page as drawn.
TEST(ChipWrapMedia, TheRegisterPageReachesTheCanvasOncePerBlock) {
  std::string commands = testing_support::vgmBytes({0x52, 0x2B, 0x80});
  for (int tick = 0; tick < 44100; ++tick) commands += testing_support::vgmBytes({0x52, 0x2A, tick & 0xFF, 0x70});
  commands += testing_support::vgmBytes({0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x2C, 7670453).totalSamples(44100);
  testing_support::TempDir folder;
  const std::string path = folder.write("dac.vgm", builder.commands(commands).bytes());

  PostCounter host;
  acme::ChipWrap wrap(&host.host, "MD");
  const OvkaAudioConfig config = makeOvkaAudioConfig(kHostRate, kBlock);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  std::vector<uint8_t> canvas(812 + 640 * 480, 0);
  const uint32_t canvasId = OVKA_BLOCK_CANVAS;
  std::memcpy(canvas.data(), &canvasId, sizeof(canvasId));
  host.canvas = canvas.data();
  OvkaMessage message{};
  message.block = reinterpret_cast<OvkaDataBlock*>(canvas.data());
  message.action = OVKA_BLOCK_INIT;
  int32_t answer = 0;
  OvkaEntry* entry = wrap.entry();
  entry->dispatcher(entry, OVKA_OP_MESSAGE, &message, &answer);
  std::vector<uint8_t> media = plugin_test::mediaBlock(path);
  ASSERT_EQ(plugin_test::applyMediaBlock(wrap, media), 0);

  // The register page, chosen as the engine sends it: playback setting 10.
  OvkaEventBuffer<1> page{};
  page.count = 1;
  page.events[0] = plugin_test::parameterEvent(384 + ChipController::kPage, 1.0f);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  entry->process(entry, outputs, kBlock, page.list(), nullptr, nullptr);
  for (int block = 1; block < 40; ++block) {
    const int before = host.canvasPosts;
    entry->process(entry, outputs, kBlock, nullptr, nullptr, nullptr);
    ASSERT_EQ(host.canvasPosts, before + 1) << block;
  }
  auto* reader = dynamic_cast<VGM::Reader*>(wrap.controller()->reader());
  ASSERT_TRUE(reader && reader->display());
  const EmuScreen& shown = *reader->display()->page(VGM::Visualizer::kRegisterPage);
  EXPECT_TRUE(std::equal(shown.pixels.get(), shown.pixels.get() + shown.size, canvas.begin() + 812));
}

// A PSG tone for a fifth of a second; then, when asked, the YM2612's DAC switched on at
// its top level for a third of a second more, which the output's high-pass takes away
// while it is held.
std::string toneThenHeldDac(bool dacAtTheEnd) {
  using testing_support::vgmBytes;
  constexpr int kFifth = 8820;
  constexpr int kThird = 14700;
  std::string commands = vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90, 0x61}) + testing_support::le16(kFifth);
  commands += vgmBytes({0x50, 0x9F});
  int ticks = kFifth;
  if (dacAtTheEnd) {
    commands += vgmBytes({0x52, 0x2B, 0x80, 0x52, 0x2A, 0xFF, 0x61}) + testing_support::le16(kThird);
    ticks += kThird;
  }
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).set32(0x2C, 7670453).totalSamples(uint32_t(ticks));
  return builder.commands(commands + vgmBytes({0x66})).bytes();
}

// A raw MIDI message in an event list of one, at the start of the block.
void midiEvent(OvkaEventBuffer<kOvkaMaxEvents>& list, uint8_t status, uint8_t key, uint8_t velocity,
               int32_t frame = 0) {
  list.count = 1;
  OvkaEvent& event = list.events[0];
  event = OvkaEvent{};
  event.frameOffset = frame;
  event.kind = status;
  event.flags = 1;
  event.midi[0] = status;
  event.midi[1] = key;
  event.midi[2] = velocity;
}

// The left output of a whole instance playing the file, for seconds at 48 kHz; with a
// short note of its own (A4 for the first 3988 frames, where an event lands alike in
// blocks of 256 and 997: events are placed four frames apart) when asked.
std::vector<float> playedThroughTheChain(const std::string& path, double seconds, int32_t block, bool note = false) {
  constexpr double kRate = 48000.0;
  acme::ChipWrap wrap(nullptr, "MD");
  EXPECT_EQ(plugin_test::activateAndOpen(wrap, path, kRate, block), 0);
  auto input = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  auto output = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block)), played;
  float* outputs[2] = {left.data(), right.data()};
  constexpr size_t noteEnd = 3988;
  while (double(played.size()) < seconds * kRate) {
    input->count = 0;
    if (note && played.empty()) midiEvent(*input, 0x90, 69, 100);
    if (note && played.size() <= noteEnd && noteEnd < played.size() + size_t(block))
      midiEvent(*input, 0x80, 69, 0, int32_t(noteEnd - played.size()));
    wrap.process(outputs, block, input->list(), output->list(), nullptr);
    played.insert(played.end(), left.begin(), left.end());
  }
  played.resize(size_t(seconds * kRate));
  return played;
}

// A song that follows one which left the DAC held off its centre starts as it does
// alone, the output chain included: the drop of the held level at the song's start
// reaches no filter that still remembers it, so there is no low pulse under the tone.
// So it does after a sample chip's held level, and when a note of the instrument
// sounded long before.
TEST(ChipWrapMedia, ASongStartsAsAloneAfterOneThatLeftALevelHeld) {
  constexpr double kRate = 48000.0;
  testing_support::TempDir folder;
  const std::vector<float> alone = playedThroughTheChain(folder.write("tone.vgm", toneThenHeldDac(false)), 0.1, 256);
  float alonePeak = 0.0f;
  for (float v : alone) alonePeak = std::max(alonePeak, std::fabs(v));
  ASSERT_GT(alonePeak, 0.05f) << "the tone is heard";

  const double firstSongSeconds = (8820.0 + 14700.0) / 44100.0;
  const std::string again = folder.write("again.vgm", toneThenHeldDac(true));
  const struct Case {
    const char* name;
    std::string path;
    bool note;
  } cases[] = {
      {"after a song that held the DAC at its top",
       folder.write("pack.zip", testing_support::zipBytes({{"a.vgm", toneThenHeldDac(true)},
                                                           {"b.vgm", toneThenHeldDac(false)}})),
       false},
      {"its own repeat", again, false},
      {"its own repeat, a note played and ended 0.45 s before", again, true},
      {"after an OKIM6258 song that held its last level",
       folder.write("oki.zip", testing_support::zipBytes({{"a.vgm", held_level_songs::okimHeldLevel()},
                                                          {"b.vgm", toneThenHeldDac(false)}})),
       false},
  };
  for (const Case& c : cases) {
    std::vector<float> first;
    for (const int32_t block : {256, 997}) {
      SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block));
      const std::vector<float> played = playedThroughTheChain(c.path, firstSongSeconds + 0.1, block, c.note);
      if (first.empty()) first = played;
      EXPECT_TRUE(played == first) << "the same samples whatever the blocks";
      // From just before the first song's end: its held level has long been filtered
      // away, so only the next song's start can be heard here.
      const auto from = size_t((firstSongSeconds - 0.002) * kRate);
      float low = 0.0f, high = 0.0f;
      for (size_t i = from; i < played.size(); ++i) {
        low = std::min(low, played[i]);
        high = std::max(high, played[i]);
      }
      EXPECT_GE(low, -alonePeak * 1.05f) << "peak alone " << alonePeak;
      EXPECT_LE(high, alonePeak * 1.05f) << "peak alone " << alonePeak;
      EXPECT_GE(high, alonePeak * 0.9f) << "the song is heard";
    }
  }
}

// The left output of an instance holding a note of its own (A4 from the start), at
// 48 kHz in blocks of 256; a music file opened at the start of block `openAt` (none when
// negative).
std::vector<float> heldNoteWhileAFileOpens(const std::string& path, int openAt) {
  acme::ChipWrap wrap(nullptr, "MD");
  const OvkaAudioConfig config = makeOvkaAudioConfig(48000.0, 256);
  wrap.setAudioConfig(&config);
  wrap.activate(nullptr, 0, kOvkaInterfaceVersion);
  auto input = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  auto output = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  midiEvent(*input, 0x90, 69, 100);
  std::vector<float> left(256), right(256), played;
  float* outputs[2] = {left.data(), right.data()};
  for (int block = 0; block < 60; ++block) {
    if (block == openAt) {
      std::vector<uint8_t> media = plugin_test::mediaBlock(path);
      EXPECT_EQ(plugin_test::applyMediaBlock(wrap, media), 0);
    }
    wrap.process(outputs, 256, input->list(), output->list(), nullptr);
    input->count = 0;
    played.insert(played.end(), left.begin(), left.end());
  }
  return played;
}

// A song's start leaves the chain alone while a note of the instrument sounds: letting go
// of what the chain remembers would change the note.
TEST(ChipWrapMedia, ASongStartingUnderAHeldNoteLeavesTheNoteWhole) {
  testing_support::TempDir folder;
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(44100);
  const std::string silentSong =
      folder.write("rest.vgm", builder.commands(testing_support::vgmBytes({0x50, 0x9F, 0x61, 0x44, 0xAC, 0x66})).bytes());
  const std::vector<float> alone = heldNoteWhileAFileOpens(silentSong, -1);
  const std::vector<float> opened = heldNoteWhileAFileOpens(silentSong, 40);
  float peak = 0.0f;
  for (float v : alone) peak = std::max(peak, std::fabs(v));
  ASSERT_GT(peak, 0.05f) << "the note is heard";
  for (size_t i = 0; i < alone.size(); ++i) ASSERT_EQ(opened[i], alone[i]) << "frame " << i;
}

}  // namespace
