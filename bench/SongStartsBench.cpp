// What an instance costs where songs start often: a pack of songs of 50 ms each (six FM
// notes, three PSG tones and the DAC held at a level to each song's end), played for a
// second per iteration at 48 kHz in host blocks of 256 or 512 frames; and lighter packs
// at 44.1, 96 and 192 kHz in blocks of 256: a start every 50 ms (an FM note and a PSG
// tone) or every 5 ms (the DAC held at one of two levels). Each start lets the output
// high-pass go of the song that ended; the same packs through a chain that never lets go
// are what letting go is weighed against.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "MediaBlock.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "plugin/ChipWrap.h"

namespace {

using testing_support::vgmBytes;

constexpr double kRate = 48000.0;
constexpr int kSongs = 20;
constexpr int kSongTicks = 2205;  // 50 ms

// Six FM channels keyed on a held patch, three PSG tones, and the DAC at a level that
// tells the songs apart, from the first sample to the last.
std::string shortSong(int value) {
  std::string commands;
  for (int channel = 0; channel < 6; ++channel) {
    const int port = channel < 3 ? 0x52 : 0x53;
    const int c = channel % 3;
    commands += vgmBytes({port, 0xB0 + c, 0x32, port, 0xB4 + c, 0xC0});
    for (int op = 0; op < 4; ++op) {
      const int slot = op * 4 + c;
      commands += vgmBytes({port, 0x30 + slot, 0x01, port, 0x40 + slot, op == 3 ? 0x10 : 0x30, port, 0x50 + slot,
                            0x1F, port, 0x80 + slot, 0x0F});
    }
    commands += vgmBytes({port, 0xA4 + c, 0x22, port, 0xA0 + c, 0x40 + 11 * channel + value});
    commands += vgmBytes({0x52, 0x28, channel < 3 ? 0xF0 + c : 0xF4 + c});
  }
  for (int tone = 0; tone < 3; ++tone) {
    const int period = 0x120 + 40 * tone + value;
    commands += vgmBytes({0x50, 0x80 | tone << 5 | (period & 0x0F), 0x50, period >> 4, 0x50, 0x92 | tone << 5});
  }
  commands += vgmBytes({0x52, 0x2B, 0x80, 0x52, 0x2A, 0xA0 + value});
  commands += vgmBytes({0x61}) + testing_support::le16(kSongTicks) + vgmBytes({0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).set32(0x2C, 7670453).totalSamples(kSongTicks);
  return builder.commands(commands).bytes();
}

std::string songOf(const std::string& commands, int ticks) {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).set32(0x2C, 7670453).totalSamples(static_cast<uint32_t>(ticks));
  return builder
      .commands(commands + vgmBytes({0x61}) + testing_support::le16(static_cast<uint32_t>(ticks)) + vgmBytes({0x66}))
      .bytes();
}

// One FM channel's note of four operators and one PSG tone, to the song's end.
std::string noteAndTone(int value) {
  std::string commands = vgmBytes({0x52, 0xB0, 0x32, 0x52, 0xB4, 0xC0});
  for (int op = 0; op < 4; ++op) {
    const int slot = op * 4;
    commands += vgmBytes({0x52, 0x30 + slot, 0x01, 0x52, 0x40 + slot, op == 3 ? 0x10 : 0x30, 0x52, 0x50 + slot, 0x1F,
                          0x52, 0x80 + slot, 0x0F});
  }
  commands += vgmBytes({0x52, 0xA4, 0x22, 0x52, 0xA0, 0x40 + value, 0x52, 0x28, 0xF0});
  const int period = 0x120 + value;
  commands += vgmBytes({0x50, 0x80 | (period & 0x0F), 0x50, period >> 4, 0x50, 0x92});
  return songOf(commands, kSongTicks);
}

// The DAC held at one of two levels from the first sample to the last.
std::string dacLevel(int value) {
  return songOf(vgmBytes({0x52, 0x2B, 0x80, 0x52, 0x2A, value % 2 ? 0xE0 : 0x40}), kSongTicks / 10);
}

// Plays the pack of songs for a second per iteration at the rate, in blocks.
void playPack(benchmark::State& state, std::string (*song)(int), int songs, double rate, int32_t block,
              bool releases = true) {
  testing_support::TempDir folder;
  std::vector<testing_support::ArchiveMember> members;
  for (int i = 0; i < songs; ++i) members.push_back({std::to_string(i) + ".vgm", song(i)});
  const std::string path = folder.write("pack.zip", testing_support::zipBytes(members));
  acme::ChipWrap wrap(nullptr, "MD");
  wrap.setReleasesEndings(releases);
  const OvkaAudioConfig config = makeOvkaAudioConfig(rate, block);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  std::vector<uint8_t> media = plugin_test::mediaBlock(path);
  if (plugin_test::applyMediaBlock(wrap, media) != 0) return state.SkipWithError("the pack does not open");
  std::vector<float> left(static_cast<size_t>(block)), right(left.size());
  float* outputs[2] = {left.data(), right.data()};
  const int blocks = static_cast<int>(rate) / block;
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) wrap.process(outputs, block, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["audio"] = benchmark::Counter(static_cast<double>(state.iterations()) * blocks * block / rate,
                                               benchmark::Counter::kIsRate);
}

void BM_InstancePlaysPackOfShortSongs(benchmark::State& state) {
  playPack(state, shortSong, kSongs, kRate, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_InstancePlaysPackOfShortSongs)->ArgName("block")->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

// Argument 0: milliseconds between starts (50 or 5); argument 1: the host rate.
void BM_SongStartsAtRate(benchmark::State& state) {
  const bool often = state.range(0) == 5;
  playPack(state, often ? dacLevel : noteAndTone, often ? 10 * kSongs : kSongs, static_cast<double>(state.range(1)),
           256);
}
BENCHMARK(BM_SongStartsAtRate)
    ->ArgNames({"ms", "rate"})
    ->ArgsProduct({{50, 5}, {44100, 96000, 192000}})
    ->Unit(benchmark::kMillisecond);

void BM_SongStartsNeverLettingGo(benchmark::State& state) {
  const bool often = state.range(0) == 5;
  playPack(state, often ? dacLevel : noteAndTone, often ? 10 * kSongs : kSongs, static_cast<double>(state.range(1)),
           256, false);
}
BENCHMARK(BM_SongStartsNeverLettingGo)
    ->ArgNames({"ms", "rate"})
    ->ArgsProduct({{50, 5}, {44100, 96000, 192000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
