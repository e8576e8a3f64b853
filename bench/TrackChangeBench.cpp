// What loading a music file and changing tracks in a pack cost, and where. A pack (zip)
// of two generated 10-second YM2612 + SN76489 songs (the costs grow with the length):
// - BM_SelectSongReadingIt: a selection that extracts, parses and builds the song, as a
//   track change on the rendering thread used to (a control call does it now);
// - BM_SwitchToPreparedSong: what the rendering thread does now, switching to a song the
//   reader's worker prepared (the preparation is not timed);
// - BM_ReadMediaWithoutTheLock and BM_InstallMediaUnderTheLock: the two halves of loading
//   a music file into an instance, the second being all that holds the instance lock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "ArchiveBytes.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "media/VGMReader.h"
#include "plugin/ChipWrap.h"

namespace {

using testing_support::vgmBytes;

// Six FM channels and three PSG tones changing every frame for 10 seconds; value tells
// the songs apart.
std::string tenSecondSong(int value) {
  std::string commands;
  for (int channel = 0; channel < 6; ++channel)
    commands += vgmBytes({channel < 3 ? 0x52 : 0x53, 0xB0 + channel % 3, 0x30 + value % 8});
  for (int frame = 0; frame < 10 * 60; ++frame) {
    for (int channel = 0; channel < 6; ++channel) {
      const int note = (frame / 8 + channel * 5 + value) % 24;
      commands += vgmBytes({channel < 3 ? 0x52 : 0x53, 0xA4 + channel % 3, 0x20 | (note >> 3)});
      commands += vgmBytes({channel < 3 ? 0x52 : 0x53, 0xA0 + channel % 3, 0x40 + note * 7});
    }
    for (int tone = 0; tone < 3; ++tone) {
      const int period = 0x100 + ((frame + tone * 40) % 200);
      commands += vgmBytes({0x50, 0x80 | tone << 5 | (period & 0x0F), 0x50, period >> 4});
    }
    commands += vgmBytes({0x62});
  }
  commands += vgmBytes({0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).set32(0x2C, 7670453).totalSamples(10 * 44100);
  return builder.commands(commands).bytes();
}

struct Pack {
  Pack() : path(folder.write("pack.zip", testing_support::zipBytes({{"a.vgm", tenSecondSong(1)}, {"b.vgm", tenSecondSong(2)}}))) {}
  testing_support::TempDir folder;
  std::string path;
};

struct NoClient : MediaCallback {
  void writeRegister(int32_t, uint32_t, uint8_t, uint8_t, uint8_t) override {}
};

void BM_SelectSongReadingIt(benchmark::State& state) {
  Pack pack;
  NoClient client;
  VGM::Reader reader(&client, nullptr, nullptr);
  if (!reader.load(pack.path.c_str())) return state.SkipWithError(reader.failure());
  uint64_t next = 0;
  for (auto _ : state) {
    next ^= 1;
    if (!reader.selectSong(next)) return state.SkipWithError("the song does not select");
  }
}
BENCHMARK(BM_SelectSongReadingIt)->Unit(benchmark::kMillisecond);

void BM_SwitchToPreparedSong(benchmark::State& state) {
  Pack pack;
  NoClient client;
  VGM::Reader reader(&client, nullptr, nullptr);
  if (!reader.load(pack.path.c_str()) || !reader.selectSong(0)) return state.SkipWithError(reader.failure());
  uint64_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    next ^= 1;
    while (!reader.prepared(next)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
    if (reader.switchSong(next) != MediaReader::SongSwitch::kDone) return state.SkipWithError("no switch");
  }
}
// Each switch waits, untimed, for the worker to read the next song: a fixed count keeps
// the run short.
BENCHMARK(BM_SwitchToPreparedSong)->Unit(benchmark::kMicrosecond)->Iterations(3);

struct Instance {
  Instance() : wrap(nullptr, "MD") {
    const OvkaAudioConfig config = makeOvkaAudioConfig(44100.0, 512);
    wrap.setAudioConfig(&config);
    wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  }
  testing_support::TempDir folder;
  acme::ChipWrap wrap;
};

void BM_ReadMediaWithoutTheLock(benchmark::State& state) {
  Pack pack;
  Instance instance;
  std::string failure, notice;
  for (auto _ : state) {
    std::unique_ptr<MediaReader> reader = instance.wrap.controller()->readMedia(pack.path.c_str(), failure, notice);
    if (!reader) return state.SkipWithError(failure.c_str());
    state.PauseTiming();
    reader.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReadMediaWithoutTheLock)->Unit(benchmark::kMillisecond);

void BM_InstallMediaUnderTheLock(benchmark::State& state) {
  Pack pack;
  Instance instance;
  std::string failure, notice;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<MediaReader> reader = instance.wrap.controller()->readMedia(pack.path.c_str(), failure, notice);
    if (!reader) return state.SkipWithError(failure.c_str());
    state.ResumeTiming();
    std::unique_ptr<MediaReader> old = instance.wrap.controller()->installMedia(0, std::move(reader));
    state.PauseTiming();
    old.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InstallMediaUnderTheLock)->Unit(benchmark::kMicrosecond)->Iterations(2);

}  // namespace
