// One render block of 5.4 ms (6040 chip-rate samples at clock index 0) of a DAC voice
// playing a looped 1000-sample region through the timer list, as the render loop runs
// it: at a bank rate of 15734 Hz and at 0xFFFFFFFF Hz, which a file or the engine may
// give. The writes go to a writer that only counts them. "blocksPerCpuSecond" is render
// blocks per second of CPU (185 a second keep up with the audio).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "instrument/ChipSubWriter.h"
#include "instrument/OPN2_DAC_sub.h"
#include "instrument/QuantumManager.h"
#include "instrument/SampleDataBlock.h"

namespace {

constexpr double kChipRate = 53693175.0 / 48.0;
constexpr uint64_t kBlock = 6040;
constexpr uint64_t kRun = 256;

class CountingWriter : public ChipSubWriter {
 public:
  void write(uint64_t, uint8_t, uint8_t, uint64_t) override { ++writes; }
  uint64_t writes = 0;
};

void BM_DacVoiceBlock(benchmark::State& state) {
  auto bank = std::make_unique<SampleDataBlock>();
  bank->header.id = SampleDataBlock::kId;
  bank->sampleCount = 1000;
  bank->sampleRate = static_cast<uint32_t>(state.range(0));
  for (uint32_t i = 0; i < bank->sampleCount; ++i) bank->samples[i] = static_cast<int16_t>(i * 37);
  bank->keyMarker[0] = SampleDataBlock::kRegionStart;

  CountingWriter writer;
  OPN2_shadow shadow;
  zelvane::QuantumManager timers(8);
  timers.setRate(kChipRate);
  zelvane::RandomSource random;
  OPN2_DAC_sub voice(&writer, 0, &shadow, random);
  voice.setSampleBank(bank.get());
  voice.setFrequency(voice.bankSampleRate());
  int32_t loop = OPN2_DAC_sub::kLoop;
  voice.setOption(OPN2_DAC_sub::kOptionLoopMode, &loop, nullptr);
  voice.setTimerList(&timers);
  voice.noteStart(OPN2_DAC_sub::kDefaultMidiOffset, 1.0f);

  for (auto _ : state) {
    for (uint64_t done = 0; done < kBlock;) {
      uint64_t frames = std::min(kRun, kBlock - done);
      done += frames;
      while (frames > 0) {
        uint64_t samples = 0;
        while (samples == 0) samples = timers.advance(frames);
        frames -= samples;
      }
    }
    benchmark::DoNotOptimize(writer.writes);
  }
  voice.setTimerList(nullptr);
  timers.removeTimer(&voice);
  state.counters["blocksPerCpuSecond"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DacVoiceBlock)->Arg(15734)->Arg(0xFFFFFFFF)->Unit(benchmark::kMicrosecond);

}  // namespace
