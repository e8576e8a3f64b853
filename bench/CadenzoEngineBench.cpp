// The whole instrument through the Cadenzo engine, as a host drives it: six voices of a
// chord on the PSG layers at 48 kHz in 256-frame blocks, for one instance and for 16,
// reported as seconds of audio per second of CPU; and the memory one activated instance
// adds. The instrument library is the one CADENZO_INSTRUMENT_LIBRARY names (in a test
// build the fake library stands in when the variable is not set).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CadenzoProtocol.h"

using namespace zelvane;

namespace {

constexpr int32_t kRate = 48000;
constexpr uint32_t kBlock = 256;
constexpr int32_t kBlocksPerSecond = kRate / static_cast<int32_t>(kBlock);
// Engine parameters: layer l's "active" is 191 + 10 x l; layers 7 to 9 are the PSG tones.
constexpr int32_t kLayerActive = 191;
constexpr int32_t kChord[6] = {48, 55, 60, 64, 67, 72};

class Engine {
 public:
  Engine() {
#ifdef KORVIX_FAKE_INSTRUMENT
    setenv("CADENZO_INSTRUMENT_LIBRARY", KORVIX_FAKE_INSTRUMENT, 0);
#endif
    library_ = dlopen(KORVIX_CADENZO_ENGINE, RTLD_NOW);
    if (library_) entry_ = reinterpret_cast<CadenzoOpcodeFn>(dlsym(library_, kCadenzoEntryName));
  }
  ~Engine() {
    if (library_) dlclose(library_);
  }
  CadenzoOpcodeFn entry() const { return entry_; }

 private:
  void* library_ = nullptr;
  CadenzoOpcodeFn entry_ = nullptr;
};

// One started instance with its chord held.
class Voice {
 public:
  Voice(CadenzoOpcodeFn entry) : entry_(entry), events_(std::make_unique<EngineEventBuffer>()) {
    info_.hostKind = HOST_KIND_CLAP;
    info_.dataFolder = "";
    if (entry_(nullptr, ENGINE_OP_CREATE, &info_, &instance_, nullptr, 0, 0.0f, 0, 0) != 0) instance_ = nullptr;
    if (!instance_) return;
    entry_(instance_, ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, nullptr, kRate, 0.0f, kBlock, 0);
    entry_(instance_, ENGINE_OP_START_PROCESSING, nullptr, nullptr, nullptr, 0, 0.0f, 0, 0);
    for (int32_t layer = 0; layer < 10; ++layer) {
      const bool psgTone = layer >= 6 && layer <= 8;
      add(ENGINE_EVENT_PARAM_VALUE, kLayerActive + 10 * layer, psgTone ? 1.0f : 0.0f);
    }
    for (int32_t key : kChord) add(ENGINE_EVENT_NOTE_ON, key, 0.8f);
  }
  ~Voice() {
    if (instance_) entry_(instance_, ENGINE_OP_DESTROY, nullptr, nullptr, nullptr, 0, 0.0f, 0, 0);
  }
  bool ok() const { return instance_ != nullptr; }
  void block() {
    float* outputs[2] = {left_.data(), right_.data()};
    ProcessBlockRecord record;
    record.events = events_.get();
    record.outputs = outputs;
    record.frames = kBlock;
    entry_(instance_, ENGINE_OP_PROCESS, &record, nullptr, nullptr, 0, 0.0f, 0, 0);
    events_->count = 0;
    benchmark::DoNotOptimize(left_.data());
  }

 private:
  void add(uint32_t kind, int32_t key, float value) {
    EngineEvent& event = events_->events[events_->count++];
    event.kind = kind;
    event.key = key;
    event.value = value;
    event.noteId = -1;  // no ids: each note of the chord takes a voice of its own
  }
  CadenzoOpcodeFn entry_;
  EngineCreateInfo info_;
  void* instance_ = nullptr;
  std::unique_ptr<EngineEventBuffer> events_;
  std::vector<float> left_ = std::vector<float>(kBlock), right_ = std::vector<float>(kBlock);
};

void renderInstances(benchmark::State& state) {
  Engine engine;
  if (!engine.entry()) return state.SkipWithError("the engine library does not load");
  std::vector<std::unique_ptr<Voice>> voices;
  for (int64_t i = 0; i < state.range(0); ++i) {
    voices.push_back(std::make_unique<Voice>(engine.entry()));
    if (!voices.back()->ok()) return state.SkipWithError("no engine instance: is the instrument library built?");
  }
  for (auto _ : state)
    for (int32_t b = 0; b < kBlocksPerSecond; ++b)
      for (auto& voice : voices) voice->block();
  // One iteration is one second of audio per instance; the rate is over CPU time.
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

long residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

void instanceMemory(benchmark::State& state) {
  Engine engine;
  if (!engine.entry()) return state.SkipWithError("the engine library does not load");
  Voice warmUp(engine.entry());  // the libraries' own pages are not the instance's
  if (!warmUp.ok()) return state.SkipWithError("no engine instance: is the instrument library built?");
  long added = 0;
  for (auto _ : state) {
    const long before = residentBytes();
    Voice voice(engine.entry());
    for (int32_t b = 0; b < kBlocksPerSecond; ++b) voice.block();
    added = residentBytes() - before;
  }
  state.counters["rss_bytes_per_instance"] = static_cast<double>(added);
}
BENCHMARK(instanceMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
// Registered after the memory figure: the memory that the 16 instances free would be
// reused by the next instance and hide what it adds.
BENCHMARK(renderInstances)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
