// A generated 60-second YM2612 + SN76489 song at 44.1 kHz played by the music-file
// reader on the chip controller's timer list into the media console: each iteration
// renders one second of the song at the chip rate, register writes and all. The second
// benchmark plays the same song through a whole instrument instance, loaded through its
// media data block and processed in 44.1 kHz blocks through the render chain and the
// rate converter. The argument is the song's YM2612 clock: the console's own (NTSC) or
// a PAL one, which the console plays at a spacing of its own; the same song on a YM2608
// at the console's own clock and at its usual one. The third plays a song of
// 524,288 PSG writes without a wait. The fourth plays a song of DAC samples (a register
// write at every 44.1 kHz tick) through an instance whose playback display is shown on
// the engine's canvas, on the information page or on the register page. The fifth runs
// the command-line renderer on the song file, as a user would, and counts the
// renderer's own CPU time. The sixth plays a YM2608 whose FM is quiet or silent beside
// its SSG, at the console's division, at the chip's usual clock and at one far below
// the division (its samples' runs added one by one), and a YM2203 so at 1 MHz and at
// its usual clock. The seventh plays an SN76489 beside a YM2612 left out for its clock,
// whose DAC writes at every tick, or whose song only waits as long. The eighth plays a
// busy YM2203 song (three voices and the SSG's three tones) at 1, 1.5 and 3.9936 MHz.
// "musicSecondsPerCpuSecond" is seconds of music per second of CPU.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MediaConsoleDouble.h"
#include "MediaBlock.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "support/BusySong.h"
#include "chips/MD_Emu.h"
#include "media/VGMReader.h"
#include "media/VirtualRAMFile.h"
#include "plugin/ChipWrap.h"

extern char** environ;

namespace {

using testing_support::le32;
using testing_support::vgmBytes;

constexpr uint32_t kNtscFMClock = 7670453;
constexpr uint32_t kPalFMClock = 7600489;
constexpr uint32_t kOpnaClock = 7987200;
constexpr double kMasterClock = 53693175.0;
constexpr double kChipRate = kMasterClock / 48.0;  // the console renders at this rate
constexpr uint64_t kBlock = 512;

// Writes of the PSG's attenuation one after another, with no wait at all.
std::string burstSong() {
  std::string commands;
  for (int i = 0; i < 524288; ++i) commands += vgmBytes({0x50, 0x90 | (i & 15)});
  commands += vgmBytes({0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545);
  return builder.commands(commands).bytes();
}

// The media console of the instrument takes the song's clocks, so the double does too.
class ClockedConsoleDouble : public testing_support::MediaConsoleDouble {
 public:
  using MediaConsoleDouble::MediaConsoleDouble;
  void chipPlayed(int32_t chip, const ChipPlay& play) override {
    if (chip == 0) this->chip(0)->setParameter(MD_Emu::kParamPsgClock, float(play.clock));
    if (chip == 5) this->chip(0)->setParameter(MD_Emu::kParamFmClock, float(play.clock));
  }
};

void playOneSecondOf(benchmark::State& state, const std::string& file) {
  auto document = std::make_unique<VGM::VGMX>();
  zelvane::VirtualRAMFile source(file.data(), file.size());
  if (!document->parseVGM(source, true)) {
    state.SkipWithError("the generated song does not parse");
    return;
  }
  MD_Emu console;
  console.init(kBlock, nullptr, 0);
  ChipEmu* chips[] = {&console};
  ClockedConsoleDouble controller(chips);
  controller.setRate(0, kChipRate, kMasterClock);
  controller.setChipEnabled(0, true);
  VGM::Reader reader(&controller, nullptr, nullptr);
  reader.loadDocument(std::move(document));
  reader.selectSong(0);
  reader.attach(&controller);

  std::vector<int32_t> left(kBlock), right(kBlock);
  const uint64_t second = uint64_t(kChipRate);
  for (auto _ : state) {
    for (uint64_t done = 0; done < second; done += kBlock) {
      std::fill(left.begin(), left.end(), 0);
      std::fill(right.begin(), right.end(), 0);
      int32_t* channels[2] = {left.data(), right.data()};
      controller.render(channels, 2, int32_t(std::min(kBlock, second - done)));
    }
    benchmark::DoNotOptimize(left.data());
  }
  reader.detach(&controller);
  state.counters["musicSecondsPerCpuSecond"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PlaySongOneSecond(benchmark::State& state) {
  playOneSecondOf(state, busySong(60, static_cast<uint32_t>(state.range(0))));
}
BENCHMARK(BM_PlaySongOneSecond)->Arg(kNtscFMClock)->Arg(kPalFMClock);

void BM_PlayBurstOneSecond(benchmark::State& state) { playOneSecondOf(state, burstSong()); }
BENCHMARK(BM_PlayBurstOneSecond)->Unit(benchmark::kMillisecond);

void instancePlaysOneSecondOf(benchmark::State& state, const std::string& song) {
  constexpr double kHostRate = 44100.0;
  constexpr int32_t kHostBlock = 512;
  testing_support::TempDir folder;
  const std::string path = folder.write("song.vgm", song);
  acme::ChipWrap wrap(nullptr, "MD");
  const OvkaAudioConfig config = makeOvkaAudioConfig(kHostRate, kHostBlock);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  OvkaEntry* entry = wrap.entry();

  std::vector<uint8_t> block = plugin_test::mediaBlock(path);
  const int32_t answer = plugin_test::applyMediaBlock(wrap, block);
  if (answer != 0 || !wrap.controller() || !wrap.controller()->mediaPlaying()) {
    state.SkipWithError("the instance does not play the generated song");
    return;
  }

  std::vector<float> left(kHostBlock), right(kHostBlock);
  float* outputs[2] = {left.data(), right.data()};
  const int blocks = int(kHostRate) / kHostBlock;
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) entry->process(entry, outputs, kHostBlock, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["musicSecondsPerCpuSecond"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * blocks * kHostBlock / kHostRate, benchmark::Counter::kIsRate);
}

void BM_InstancePlaysSongOneSecond(benchmark::State& state) {
  instancePlaysOneSecondOf(state, busySong(60, static_cast<uint32_t>(state.range(0))));
}
BENCHMARK(BM_InstancePlaysSongOneSecond)->Arg(kNtscFMClock)->Arg(kPalFMClock)->Unit(benchmark::kMillisecond);

// The same voices on a YM2608: at the console's own division, and at its usual clock.
void BM_InstancePlaysOpnaSongOneSecond(benchmark::State& state) {
  instancePlaysOneSecondOf(state, busySong(60, static_cast<uint32_t>(state.range(0)), 0, true));
}
BENCHMARK(BM_InstancePlaysOpnaSongOneSecond)->Arg(kNtscFMClock)->Arg(kOpnaClock)->Unit(benchmark::kMillisecond);

// Sixty seconds of a YM2608 (command 0x56, clock at 0x48) or a YM2203 (0x55, 0x44)
// whose SSG plays a tone (the console never rests) and whose FM plays a sine at a total
// level, or nothing at 127: a quiet or a silent FM.
std::string quietOpnSong(int command, size_t clockOffset, uint32_t clock, int totalLevel) {
  std::string commands = vgmBytes({command, 0x00, 0xC0, command, 0x01, 0x01, command, 0x07, 0x3E, command, 0x08, 0x0F});
  if (totalLevel < 127) {
    std::vector<int> writes = {0xB0, 0x07, 0xB4, 0xC0};
    for (int op = 0; op < 4; ++op)
      writes.insert(writes.end(), {0x30 + op * 4, 0x01, 0x40 + op * 4, op == 3 ? totalLevel : 0x7F, 0x50 + op * 4,
                                   0x1F, 0x80 + op * 4, 0x0F});
    writes.insert(writes.end(), {0xA4, 0x22, 0xA0, 0x69, 0x28, 0xF0});
    for (size_t i = 0; i < writes.size(); i += 2) commands += vgmBytes({command, writes[i], writes[i + 1]});
  }
  for (int frame = 0; frame < 60 * 60; ++frame) commands += vgmBytes({0x62});
  commands += vgmBytes({0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(clockOffset, clock);
  return builder.commands(commands).bytes();
}

void BM_InstancePlaysQuietOpnaOneSecond(benchmark::State& state) {
  instancePlaysOneSecondOf(state,
                           quietOpnSong(0x56, 0x48, static_cast<uint32_t>(state.range(0)), int(state.range(1))));
}
BENCHMARK(BM_InstancePlaysQuietOpnaOneSecond)
    ->ArgNames({"clock", "totalLevel"})
    ->ArgsProduct({{kNtscFMClock, kOpnaClock, 2000000}, {127, 96}})
    ->Unit(benchmark::kMillisecond);

void BM_InstancePlaysQuietYm2203OneSecond(benchmark::State& state) {
  instancePlaysOneSecondOf(state,
                           quietOpnSong(0x55, 0x44, static_cast<uint32_t>(state.range(0)), int(state.range(1))));
}
BENCHMARK(BM_InstancePlaysQuietYm2203OneSecond)
    ->ArgNames({"clock", "totalLevel"})
    ->ArgsProduct({{1000000, 3993600}, {127, 96}})
    ->Unit(benchmark::kMillisecond);

// Sixty seconds of an SN76489 tone beside a YM2612 at a clock the console does not play,
// whose DAC takes a value at every 44.1 kHz tick, or that only waits as long.
std::string leftOutDacSong(bool writes) {
  std::string commands = vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90, 0x52, 0x2B, 0x80});
  for (int tick = 0; tick < 60 * 44100; ++tick)
    commands += writes ? vgmBytes({0x52, 0x2A, tick & 0xFF, 0x70}) : vgmBytes({0x70});
  commands += vgmBytes({0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).set32(0x2C, 1000000);
  return builder.commands(commands).bytes();
}

void BM_InstancePlaysALeftOutChipOneSecond(benchmark::State& state) {
  instancePlaysOneSecondOf(state, leftOutDacSong(state.range(0) != 0));
}
BENCHMARK(BM_InstancePlaysALeftOutChipOneSecond)->ArgName("writes")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_InstancePlaysYm2203SongOneSecond(benchmark::State& state) {
  instancePlaysOneSecondOf(state, busyYm2203Song(60, static_cast<uint32_t>(state.range(0))));
}
BENCHMARK(BM_InstancePlaysYm2203SongOneSecond)
    ->ArgName("clock")
    ->Arg(1000000)
    ->Arg(1500000)
    ->Arg(3993600)
    ->Unit(benchmark::kMillisecond);

// Sixty seconds of a sawtooth on the DAC, one sample per 44.1 kHz tick.
std::string dacSong() {
  std::string commands = vgmBytes({0x52, 0x2B, 0x80});
  for (int tick = 0; tick < 60 * 44100; ++tick) commands += vgmBytes({0x52, 0x2A, tick & 0xFF, 0x70});
  commands += vgmBytes({0x66});
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x2C, kNtscFMClock).totalSamples(60 * 44100);
  return builder.commands(commands).bytes();
}

// Counts the canvas posts as the engine would, and answers nothing else.
struct CountingHost {
  OvkaHost host{&CountingHost::callback};
  uint64_t posts = 0;
  static int64_t callback(OvkaHost* host, int32_t operation, int64_t /*index*/, void* /*data*/) {
    if (operation == OVKA_HOST_BLOCK_CHANGED) ++reinterpret_cast<CountingHost*>(host)->posts;
    return 0;
  }
};

void BM_InstancePlaysDacSongOnADisplayPage(benchmark::State& state) {
  constexpr double kHostRate = 44100.0;
  constexpr int32_t kHostBlock = 512;
  testing_support::TempDir folder;
  const std::string path = folder.write("dac.vgm", dacSong());
  CountingHost host;
  acme::ChipWrap wrap(&host.host, "MD");
  const OvkaAudioConfig config = makeOvkaAudioConfig(kHostRate, kHostBlock);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  OvkaEntry* entry = wrap.entry();
  auto send = [entry](uint32_t id, std::vector<uint8_t>& block, uint64_t action) {
    std::memcpy(block.data(), &id, sizeof(id));
    OvkaMessage message{};
    message.block = reinterpret_cast<OvkaDataBlock*>(block.data());
    message.action = action;
    int32_t answer = -1;
    entry->dispatcher(entry, OVKA_OP_MESSAGE, &message, &answer);
    return answer;
  };
  std::vector<uint8_t> canvas(812 + 640 * 480, 0);
  send(OVKA_BLOCK_CANVAS, canvas, OVKA_BLOCK_INIT);
  std::vector<uint8_t> media(kOvkaMediaPathOffset + kOvkaMediaPathCapacity, 0);
  std::memcpy(media.data() + kOvkaMediaPathOffset, path.c_str(), path.size() + 1);
  if (send(OVKA_BLOCK_MEDIA, media, OVKA_BLOCK_APPLY) != 0 || !wrap.controller()->mediaPlaying()) {
    state.SkipWithError("the instance does not play the generated song");
    return;
  }
  wrap.controller()->setSetting(ChipController::kPage, static_cast<double>(state.range(0)));

  std::vector<float> left(kHostBlock), right(kHostBlock);
  float* outputs[2] = {left.data(), right.data()};
  const int blocks = int(kHostRate) / kHostBlock;
  const uint64_t postsBefore = host.posts;
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) entry->process(entry, outputs, kHostBlock, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(left.data());
  }
  const double seconds = static_cast<double>(state.iterations()) * blocks * kHostBlock / kHostRate;
  state.counters["musicSecondsPerCpuSecond"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["canvasPostsPerSecond"] = static_cast<double>(host.posts - postsBefore) / seconds;
}
BENCHMARK(BM_InstancePlaysDacSongOnADisplayPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#if defined(KORVIX_CADENZO_RENDER) && defined(KORVIX_INSTRUMENT_LIBRARY)
// The whole song through cadenzo-render at 48 kHz in 256-frame blocks (a few seconds of
// it in an unoptimised build, where the figure means nothing anyway).
void BM_RendererPlaysSong(benchmark::State& state) {
#ifdef NDEBUG
  const std::string seconds = "60";
#else
  const std::string seconds = "3";
#endif
  testing_support::TempDir folder;
  const std::string song = folder.write("song.vgm", busySong(60, kNtscFMClock));
  const std::string wave = folder.file("song.wav");
  const std::string library = std::string("CADENZO_INSTRUMENT_LIBRARY=") + KORVIX_INSTRUMENT_LIBRARY;
  std::vector<char*> environment;
  for (char** e = environ; *e; ++e) environment.push_back(*e);
  environment.push_back(const_cast<char*>(library.c_str()));
  environment.push_back(nullptr);
  const char* arguments[] = {KORVIX_CADENZO_RENDER, "--rate", "48000", "--block", "256", "--music", song.c_str(),
                             "--seconds", seconds.c_str(), "--out", wave.c_str(), nullptr};
  double cpuSeconds = 0.0;
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, KORVIX_CADENZO_RENDER, &actions, nullptr,
                                    const_cast<char* const*>(arguments), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return state.SkipWithError("cadenzo-render does not start");
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return state.SkipWithError("cadenzo-render failed on the generated song");
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    state.SetIterationTime(cpu);
    cpuSeconds += cpu;
  }
  state.counters["musicSecondsPerCpuSecond"] =
      std::stod(seconds) * static_cast<double>(state.iterations()) / std::max(cpuSeconds, 1e-9);
}
BENCHMARK(BM_RendererPlaysSong)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace
