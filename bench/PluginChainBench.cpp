// One second of a whole instrument instance at 48 kHz in 256-frame blocks with six voices
// sounding: consoles, channel gain, profile filter, low-pass, rate conversion and the
// host-rate filters. The instance uses the console controller that the library builds;
// while the library has none, a stand-in keys one FM voice on each of six consoles. The
// "audio" counter is seconds of audio per second of CPU.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

void BM_InstanceOneSecond(benchmark::State& state) {
  const std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  auto wrap = std::make_unique<acme::ChipWrap>(nullptr, "MD");
  if (!wrap->controller()) wrap = std::make_unique<acme::ChipWrap>(nullptr, "MD", &makeStandIn);
  const OvkaAudioConfig config = makeOvkaAudioConfig(kRate, kBlock);
  wrap->setAudioConfig(&config);
  wrap->activate(folder.c_str(), 0, kOvkaInterfaceVersion);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  auto output = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  const OvkaEventBuffer<kVoices> notes = sixNotes();
  OvkaEventBuffer<1> none{};
  wrap->process(outputs, kBlock, notes.list(), output->list(), nullptr);
  const int blocks = static_cast<int>(kRate) / kBlock;
  for (auto _ : state) {
    for (int b = 0; b < blocks; ++b) wrap->process(outputs, kBlock, none.list(), output->list(), nullptr);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["audio"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blocks * kBlock / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InstanceOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
