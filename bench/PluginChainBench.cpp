// A whole instrument instance at 48 kHz in 256-frame blocks, one second per iteration:
// consoles, channel gain, profile filter, low-pass, rate conversion and the host-rate
// filters. Six voices sounding, and the same instance idle (no note since activation),
// also with an SSG-EG shape set.
// The "audio" counter is seconds of audio per second of CPU. The heap figure is what
// one instance holds once it is built, activated and has processed a second, for the
// host rate and block size given.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/QuietStdout.h"
#include "chips/MD_Emu.h"
#include "plugin/ChipWrap.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;
constexpr int kVoices = 6;

// Channel 0 of a console: four operators with feedback on a held note.
void keyOneVoice(ChipEmu& chip, uint32_t pitch) {
  constexpr uint64_t port = MD_Emu::kWriteFmPort0;
  chip.writeRegister(0xB0, 0x3C, port);
  chip.writeRegister(0xB4, 0xC0, port);
  for (uint32_t slot = 0; slot < 4; ++slot) {
    const uint32_t op = slot * 4;
    chip.writeRegister(0x30 + op, 0x10 + slot + 1, port);
    chip.writeRegister(0x40 + op, slot >= 2 ? 0x04 : 0x20, port);
    chip.writeRegister(0x50 + op, 0x1C, port);
    chip.writeRegister(0x60 + op, 0x04, port);
    chip.writeRegister(0x70 + op, 0x02, port);
    chip.writeRegister(0x80 + op, 0x27, port);
  }
  chip.writeRegister(0xA4, 0x22, port);
  chip.writeRegister(0xA0, pitch, port);
  chip.writeRegister(0x28, 0xF0, port);
}

class SixVoiceStandIn : public InstrumentController {
 public:
  using InstrumentController::InstrumentController;
  int32_t activate(const char* /*dataPath*/, int32_t /*version*/) override {
    for (int v = 0; v < kVoices; ++v) {
      setChipEnabled(static_cast<size_t>(v), true);
      keyOneVoice(*chip(static_cast<size_t>(v)), 0x40 + static_cast<uint32_t>(v) * 17);
    }
    return 1;
  }
};

std::unique_ptr<InstrumentController> makeStandIn(ChipEmu* const* chips, size_t count,
                                                  ChipControllerListener* listener) {
  return std::make_unique<SixVoiceStandIn>(chips, count, listener);
}

// Instrument A's OP4 SSG-EG shape, set to its first shape (mode 8) with no note.
OvkaEventBuffer<1> ssgShape() {
  constexpr int32_t kSsgShapeParameter = 768 + 9;
  OvkaEventBuffer<1> events{};
  events.count = 1;
  OvkaEvent& e = events.events[0];
  e.kind = OVKA_EVENT_PARAMETER;
  e.index = kSsgShapeParameter;
  e.value = 1.0f;
  e.tuning = kOvkaNoRawMidi;
  return events;
}

// Six note-ons, a fifth apart, at the start of the first block.
OvkaEventBuffer<kVoices> sixNotes() {
  OvkaEventBuffer<kVoices> notes{};
  notes.count = kVoices;
  for (int v = 0; v < kVoices; ++v) {
    OvkaEvent& e = notes.events[v];
    e.kind = OVKA_EVENT_NOTE_ON;
    e.index = 48 + 7 * v;
    e.value = 0.8f;
    e.noteId = static_cast<uint32_t>(v + 1);
  }
  return notes;
}

std::string dataFolder() { return std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp"); }

std::unique_ptr<acme::ChipWrap> activatedInstance(double rate, int32_t block) {
  QuietStdout quiet;
  auto wrap = std::make_unique<acme::ChipWrap>(nullptr, "MD");
  if (!wrap->controller()) wrap = std::make_unique<acme::ChipWrap>(nullptr, "MD", &makeStandIn);
  const OvkaAudioConfig config = makeOvkaAudioConfig(rate, block);
  wrap->setAudioConfig(&config);
  wrap->activate(dataFolder().c_str(), 0, kOvkaInterfaceVersion);
  return wrap;
}

// One second per iteration, after a first block that holds the notes or the SSG-EG
// shape (if any).
enum class FirstBlock { Nothing, SixNotes, SsgShape };

void runSeconds(benchmark::State& state, FirstBlock first) {
  auto wrap = activatedInstance(kRate, kBlock);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  auto output = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  const OvkaEventBuffer<kVoices> notes = sixNotes();
  const OvkaEventBuffer<1> shape = ssgShape();
  OvkaEventBuffer<1> none{};
  const OvkaEventList* firstEvents = first == FirstBlock::SixNotes   ? notes.list()
                                     : first == FirstBlock::SsgShape ? shape.list()
                                                                     : none.list();
  wrap->process(outputs, kBlock, firstEvents, output->list(), nullptr);
  const int blocks = static_cast<int>(kRate) / kBlock;
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) wrap->process(outputs, kBlock, none.list(), output->list(), nullptr);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["audio"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blocks * kBlock / kRate, benchmark::Counter::kIsRate);
}

void BM_InstanceOneSecond(benchmark::State& state) { runSeconds(state, FirstBlock::SixNotes); }
BENCHMARK(BM_InstanceOneSecond)->Unit(benchmark::kMillisecond);

void BM_IdleInstanceOneSecond(benchmark::State& state) { runSeconds(state, FirstBlock::Nothing); }
BENCHMARK(BM_IdleInstanceOneSecond)->Unit(benchmark::kMillisecond);

// Idle with an SSG-EG patch: operators never keyed rest as plain ones do.
void BM_IdleSsgInstanceOneSecond(benchmark::State& state) { runSeconds(state, FirstBlock::SsgShape); }
BENCHMARK(BM_IdleSsgInstanceOneSecond)->Unit(benchmark::kMillisecond);

size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Args: host rate in Hz, block size in frames.
void BM_InstanceHeap(benchmark::State& state) {
  const auto rate = static_cast<double>(state.range(0));
  const auto block = static_cast<int32_t>(state.range(1));
  size_t held = 0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    auto wrap = activatedInstance(rate, block);
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* outputs[2] = {left.data(), right.data()};
    OvkaEventBuffer<1> none{};
    for (int64_t done = 0; done < static_cast<int64_t>(rate); done += block)
      wrap->process(outputs, block, none.list(), nullptr, nullptr);
    held = heapInUse() - before - 2 * left.size() * sizeof(float);
  }
  state.counters["heap_MB"] = static_cast<double>(held) / 1.0e6;
}
BENCHMARK(BM_InstanceHeap)
    ->Args({48000, 256})
    ->Args({48000, 4096})
    ->Args({44100, 8192})
    ->Args({8000, 8192})
    ->Args({384000, 8192})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
