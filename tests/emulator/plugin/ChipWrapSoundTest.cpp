// What the instance's chain does to the sound: flat to 16 kHz at 44.1 and 48 kHz, mirror
// images of chip-rate tones under -60 dB, a PSG square wave with its own harmonics and
// nothing else, silence skipped without changing a sample, and the whole instrument's
// output pinned by a hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <numbers>
#include <vector>

#include "RenderDoubles.h"
#include "RunTool.h"
#include "SineLevels.h"
#include "TempDir.h"
#include "plugin/ChipWrap.h"
#include "plugin/Filter.h"

namespace {

using testing_support::binAmplitudes;
using testing_support::decibels;
using testing_support::toneAmplitude;

constexpr int32_t kBlock = 256;

// Adds a chip-rate sinusoid to both channels instead of rendering consoles.
class SineController : public InstrumentController {
 public:
  using InstrumentController::InstrumentController;
  int32_t activate(const char* /*dataPath*/, int32_t /*version*/) override { return 1; }
  int32_t setRate(uint64_t preset, double chipRate, double clock) override {
    chipRate_ = chipRate;
    tune();
    return ChipController::setRate(preset, chipRate, clock);
  }
  void render(int32_t** channels, uint64_t count, int32_t frames) override {
    for (int32_t i = 0; i < frames; ++i) {
      const auto sample = static_cast<int32_t>(std::lround(amplitude * phase_.imag()));
      channels[0][i] += sample;
      channels[1][i] += sample;
      phase_ *= turn_;
    }
    phase_ /= std::abs(phase_);
    for (uint64_t c = 0; c < count; ++c) channels[c] += frames;
  }
  void play(double hz, double level) {
    frequency_ = hz;
    amplitude = level;
    tune();
  }

  double amplitude = 0.0;

 private:
  void tune() {
    if (chipRate_ > 0.0) turn_ = std::polar(1.0, 2.0 * std::numbers::pi * frequency_ / chipRate_);
  }
  double chipRate_ = 0.0;
  double frequency_ = 0.0;
  std::complex<double> phase_ = 1.0;
  std::complex<double> turn_ = 1.0;
};

std::unique_ptr<InstrumentController> makeSineController(ChipEmu* const* chips, size_t count,
                                                         ChipControllerListener* listener) {
  return std::make_unique<SineController>(chips, count, listener);
}

// Keys PSG tone 1 of the first console at full volume with the given period.
class SquareController : public InstrumentController {
 public:
  using InstrumentController::InstrumentController;
  int32_t activate(const char* /*dataPath*/, int32_t /*version*/) override {
    setChipEnabled(0, true);
    ChipEmu& console = *chip(0);
    console.writeRegister(MD_Emu::kPsgData, 0x80 | (period & 0x0F), MD_Emu::kWritePsg);
    console.writeRegister(MD_Emu::kPsgData, (period >> 4) & 0x3F, MD_Emu::kWritePsg);
    console.writeRegister(MD_Emu::kPsgData, 0x90, MD_Emu::kWritePsg);
    return 1;
  }
  static inline uint32_t period = 22;
};

std::unique_ptr<InstrumentController> makeSquareController(ChipEmu* const* chips, size_t count,
                                                           ChipControllerListener* listener) {
  return std::make_unique<SquareController>(chips, count, listener);
}

class Instance {
 public:
  Instance(double rate, InstrumentControllerFactory factory) : rate_(rate) {
    wrap_ = std::make_unique<acme::ChipWrap>(nullptr, "MD", factory);
    const OvkaAudioConfig config = makeOvkaAudioConfig(rate, kBlock);
    wrap_->setAudioConfig(&config);
    wrap_->activate(folder_.path().c_str(), 0, kOvkaInterfaceVersion);
  }
  acme::ChipWrap& wrap() { return *wrap_; }
  // frames of the left channel, in blocks of kBlock.
  std::vector<float> render(size_t frames) {
    std::vector<float> all;
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    while (all.size() < frames) {
      wrap_->process(outputs, kBlock, nullptr, nullptr, nullptr);
      all.insert(all.end(), left.begin(), left.end());
    }
    all.resize(frames);
    return all;
  }

 private:
  testing_support::TempDir folder_;
  double rate_;
  std::unique_ptr<acme::ChipWrap> wrap_;
};

constexpr size_t kSettle = 4096;
constexpr size_t kMeasured = 8192;

// The level, relative to what went in, of the tone at `heard` when a chip-rate sine of
// `played` Hz goes through the instance.
double relativeLevel(double rate, double played, double heard) {
  Instance instance(rate, &makeSineController);
  auto& sine = *static_cast<SineController*>(instance.wrap().controller());
  const double input = 0.5;
  sine.play(played, input / instance.wrap().channelGain(0));
  const std::vector<float> out = instance.render(kSettle + kMeasured);
  return toneAmplitude(out, kSettle, kMeasured, heard, rate) / input;
}

class ChipWrapSound : public testing::TestWithParam<double> {};

TEST_P(ChipWrapSound, FlatToSixteenKilohertz) {
  const double rate = GetParam();
  for (double hz : {200.0, 1000.0, 5000.0, 10000.0, 13000.0, 16000.0}) {
    EXPECT_NEAR(decibels(relativeLevel(rate, hz, hz)), 0.0, 0.5) << hz << " Hz at " << rate;
  }
}

// Where a chip-rate frequency lands after the native rate and then the host rate.
double folded(double hz, double rate) {
  const double r = std::fmod(hz, rate);
  return std::min(r, rate - r);
}

TEST_P(ChipWrapSound, MirrorImagesOfChipTonesStayUnderMinus60Decibels) {
  const double rate = GetParam();
  const double native = 53693175.0 / 48 / 21;
  // Above the host's half rate but below the native one, and above the native half rate
  // far up to the chip's.
  for (double hz : {25100.0, 30000.0, 40000.0, 50000.0, 100000.0, 300000.0, 540000.0}) {
    const double image = folded(folded(hz, native), rate);
    EXPECT_LT(decibels(relativeLevel(rate, hz, image)), -60.0) << hz << " Hz at " << rate << ", image at " << image;
  }
}

TEST_P(ChipWrapSound, APsgSquareWaveKeepsItsHarmonicsAndGainsNothingElse) {
  const double rate = GetParam();
  SquareController::period = 22;
  const double fundamental = 53693175.0 / 48 * 3.2 / (32.0 * SquareController::period);
  Instance instance(rate, &makeSquareController);
  constexpr size_t kCount = 16384;
  const std::vector<float> out = instance.render(kSettle + kCount);
  const std::vector<double> bins = binAmplitudes(out, kSettle, kCount);
  const double bin = rate / kCount;
  const double first = toneAmplitude(out, kSettle, kCount, fundamental, rate);
  ASSERT_GT(first, 0.01);
  // A square wave's third harmonic is a third of its fundamental (-9.5 dB).
  const double third = toneAmplitude(out, kSettle, kCount, 3 * fundamental, rate);
  EXPECT_NEAR(decibels(third / first), decibels(1.0 / 3.0), 0.5) << rate;
  double worst = 0.0;
  size_t worstBin = 0;
  for (size_t k = static_cast<size_t>(100.0 / bin); k < bins.size(); ++k) {
    const double harmonic = std::round(k * bin / fundamental);
    if (harmonic >= 1.0 && std::fabs(k * bin - harmonic * fundamental) < 8 * bin) continue;
    if (bins[k] > worst) {
      worst = bins[k];
      worstBin = k;
    }
  }
  EXPECT_LT(decibels(worst / first), -60.0) << "at " << worstBin * bin << " Hz, " << rate;
}

INSTANTIATE_TEST_SUITE_P(Rates, ChipWrapSound, testing::Values(44100.0, 48000.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

// Console music at the chip rate: six FM voices changing chords and three PSG tones
// changing pitch and volume every frame (1/60 s), scaled to a peak of 2048.
std::vector<int32_t> consoleMusic(double seconds) {
  MD_Emu md;
  md.init(2048, nullptr, 0);
  auto fm = [&md](int channel, int reg, int value) {
    md.writeRegister(static_cast<uint32_t>(reg + channel % 3), static_cast<uint32_t>(value),
                     channel < 3 ? MD_Emu::kWriteFmPort0 : MD_Emu::kWriteFmPort1);
  };
  auto psg = [&md](int value) { md.writeRegister(MD_Emu::kPsgData, static_cast<uint32_t>(value), MD_Emu::kWritePsg); };
  for (int channel = 0; channel < 6; ++channel) {
    for (int slot = 0; slot < 4; ++slot) {
      fm(channel, 0x30 + slot * 4, 0x01 + slot);
      fm(channel, 0x40 + slot * 4, slot == 3 ? 0x08 : 0x22 + channel);
      fm(channel, 0x50 + slot * 4, 0x1F);
      fm(channel, 0x60 + slot * 4, 0x08);
      fm(channel, 0x70 + slot * 4, 0x04);
      fm(channel, 0x80 + slot * 4, 0x26);
    }
    fm(channel, 0xB0, 0x32);
    fm(channel, 0xB4, 0xC0);
  }
  const double chipRate = 53693175.0 / 48;
  const auto total = static_cast<size_t>(seconds * chipRate);
  const auto frame = static_cast<size_t>(chipRate / 60);
  std::vector<int32_t> left(total), right(total);
  for (size_t at = 0, step = 0; at < total; at += frame, ++step) {
    if (step % 12 == 0) {
      for (int channel = 0; channel < 6; ++channel) {
        const int note = static_cast<int>(step / 12 * 5 + static_cast<size_t>(channel) * 7) % 24;
        const int key = channel < 3 ? channel : channel + 1;
        md.writeRegister(0x28, static_cast<uint32_t>(key), MD_Emu::kWriteFmPort0);
        fm(channel, 0xA4, 0x20 | (note >> 3));
        fm(channel, 0xA0, 0x40 + note * 9);
        md.writeRegister(0x28, static_cast<uint32_t>(0xF0 | key), MD_Emu::kWriteFmPort0);
      }
    }
    for (int tone = 0; tone < 3; ++tone) {
      const int period = 0x80 + static_cast<int>((step * 3 + static_cast<size_t>(tone) * 50) % 300);
      psg(0x80 | tone << 5 | (period & 0x0F));
      psg((period >> 4) & 0x3F);
      psg(0x90 | tone << 5 | static_cast<int>((step + static_cast<size_t>(tone) * 3) % 10));
    }
    for (size_t done = at; done < std::min(at + frame, total); done += 2048) {
      int32_t* outputs[2] = {left.data() + done, right.data() + done};
      md.render(outputs, std::min<size_t>(2048, std::min(at + frame, total) - done));
    }
  }
  int32_t peak = 1;
  for (int32_t v : left) peak = std::max(peak, std::abs(v));
  for (int32_t& v : left) v = static_cast<int32_t>(int64_t{v} * 2048 / peak);
  return left;
}

// Replays chip-rate samples on both channels.
class ReplayController : public InstrumentController {
 public:
  using InstrumentController::InstrumentController;
  int32_t activate(const char* /*dataPath*/, int32_t /*version*/) override { return 1; }
  void render(int32_t** channels, uint64_t count, int32_t frames) override {
    for (int32_t i = 0; i < frames; ++i, ++position_) {
      const int32_t v = position_ < samples->size() ? (*samples)[position_] : 0;
      channels[0][i] += v;
      channels[1][i] += v;
    }
    for (uint64_t c = 0; c < count; ++c) channels[c] += frames;
  }
  static inline const std::vector<int32_t>* samples = nullptr;

 private:
  size_t position_ = 0;
};

std::unique_ptr<InstrumentController> makeReplayController(ChipEmu* const* chips, size_t count,
                                                           ChipControllerListener* listener) {
  return std::make_unique<ReplayController>(chips, count, listener);
}

TEST(ChipWrapIdealPath, MusicStaysWithin45DecibelsOfAVeryHighQualityConversionToTwentyKilohertz) {
  const std::vector<int32_t> music = consoleMusic(1.5);
  ReplayController::samples = &music;
  for (double rate : {44100.0, 48000.0}) {
    Instance instance(rate, &makeReplayController);
    const acme::ChipWrap& wrap = instance.wrap();
    const auto frames = static_cast<size_t>(static_cast<double>(music.size()) / wrap.chipRate() * rate) - 512;
    const std::vector<float> ours = instance.render(frames);
    // The same samples through sox's very high quality converter, lagging as far as the
    // chain's decimator does (the converter itself adds no lag), then the same high-pass.
    const double lag = wrap.decimator().delay();
    ASSERT_EQ(lag, std::floor(lag));
    testing_support::TempDir folder;
    const std::string chipFile = folder.file("chip.f32"), hostFile = folder.file("host.f32");
    {
      std::vector<float> scaled(static_cast<size_t>(lag), 0.0f);
      for (int32_t v : music) scaled.push_back(static_cast<float>(v) * wrap.channelGain(0));
      std::ofstream(chipFile, std::ios::binary)
          .write(reinterpret_cast<const char*>(scaled.data()), static_cast<std::streamsize>(scaled.size() * sizeof(float)));
    }
    const testing_support::ToolResult sox =
        testing_support::runTool({"sox", "-D", "-t", "f32", "-r", "1118608", "-c", "1", chipFile, "-t", "f32", hostFile,
                                  "rate", "-v", std::to_string(static_cast<int>(rate))});
    ASSERT_EQ(sox.status, 0) << sox.errors;
    std::ifstream read(hostFile, std::ios::binary | std::ios::ate);
    std::vector<float> ideal(static_cast<size_t>(read.tellg()) / sizeof(float));
    read.seekg(0);
    read.read(reinterpret_cast<char*>(ideal.data()), static_cast<std::streamsize>(ideal.size() * sizeof(float)));
    ASSERT_GE(ideal.size(), frames);
    zelvane::HPFilter highPass;
    highPass.sampleRate = rate;
    highPass.recompute();
    highPass.process(ideal.data(), static_cast<int32_t>(ideal.size()));
    // Over the audible band: above 20 kHz any two converters differ by the shape of
    // their cut-off.
    constexpr size_t kCount = 32768;
    const size_t first = static_cast<size_t>(0.05 * rate);
    ASSERT_GE(frames, first + kCount);
    std::vector<float> error(frames);
    for (size_t i = 0; i < frames; ++i) error[i] = ours[i] - ideal[i];
    const std::vector<double> signalBins = binAmplitudes(ours, first, kCount);
    const std::vector<double> errorBins = binAmplitudes(error, first, kCount);
    double signal = 0.0, noise = 0.0;
    for (size_t k = 0; k < signalBins.size() && k * rate / kCount < 20000.0; ++k) {
      signal += signalBins[k] * signalBins[k];
      noise += errorBins[k] * errorBins[k];
    }
    ASSERT_GT(signal, 1e-3);
    EXPECT_GT(10.0 * std::log10(signal / noise), 45.0) << rate;
  }
}

// The console instrument playing notes with rests between them, at a block size.
struct Performance {
  struct Note {
    double on, off;
    int32_t key;
  };
  static constexpr double kRate = 48000.0;
  static constexpr double kSeconds = 4.0;
  std::vector<Note> notes = {{0.0, 0.25, 60}, {1.5, 1.7, 67}, {1.8, 1.9, 72}, {3.0, 3.4, 64}};

  // Left and right interleaved; events land on frames that are multiples of 4.
  std::vector<float> play(int32_t block, bool skipping, uint64_t* restarts = nullptr) const {
    testing_support::TempDir folder;
    acme::ChipWrap wrap(nullptr, "MD");
    wrap.setSilenceSkipping(skipping);
    const OvkaAudioConfig config = makeOvkaAudioConfig(kRate, block);
    wrap.setAudioConfig(&config);
    wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
    struct Timed {
      uint64_t frame;
      OvkaEvent event;
    };
    std::vector<Timed> timed;
    for (const Note& n : notes) {
      for (bool on : {true, false}) {
        OvkaEvent e{};
        e.kind = on ? OVKA_EVENT_NOTE_ON : OVKA_EVENT_NOTE_OFF;
        e.index = n.key;
        e.value = 0.8f;
        e.noteId = static_cast<uint32_t>(n.key);
        e.tuning = kOvkaNoRawMidi;
        timed.push_back({static_cast<uint64_t>((on ? n.on : n.off) * kRate) & ~uint64_t{3}, e});
      }
    }
    std::sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
    const auto total = static_cast<uint64_t>(kSeconds * kRate);
    std::vector<float> all;
    std::vector<float> left(static_cast<size_t>(block)), right(left.size());
    float* outputs[2] = {left.data(), right.data()};
    auto input = std::make_unique<OvkaEventBuffer<16>>();
    size_t next = 0;
    for (uint64_t start = 0; start < total; start += static_cast<uint64_t>(block)) {
      input->count = 0;
      for (; next < timed.size() && timed[next].frame < start + static_cast<uint64_t>(block); ++next) {
        OvkaEvent& e = input->events[input->count++];
        e = timed[next].event;
        e.frameOffset = static_cast<uint32_t>(timed[next].frame - start);
      }
      wrap.process(outputs, block, input->list(), nullptr, nullptr);
      for (int32_t i = 0; i < block; ++i) {
        all.push_back(left[static_cast<size_t>(i)]);
        all.push_back(right[static_cast<size_t>(i)]);
      }
    }
    if (restarts) *restarts = wrap.repackager()->restarts();
    all.resize(2 * total);
    return all;
  }
};

TEST(ChipWrapSilence, SkippingChangesNoSample) {
  const Performance performance;
  uint64_t restarts = 0;
  const std::vector<float> skipped = performance.play(kBlock, true, &restarts);
  const std::vector<float> run = performance.play(kBlock, false);
  ASSERT_EQ(skipped.size(), run.size());
  for (size_t i = 0; i < run.size(); ++i) ASSERT_EQ(skipped[i], run[i]) << "frame " << i / 2;
  // The rests were long enough to be skipped, and the notes sounded.
  EXPECT_GE(restarts, 2u);
  float peak = 0.0f;
  for (float v : run) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.05f);
}

// FNV-1a over the bits of every sample.
uint64_t hashOf(const std::vector<float>& samples) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (float v : samples) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int b = 0; b < 32; b += 8) {
      hash ^= (bits >> b) & 0xFF;
      hash *= 0x100000001B3ull;
    }
  }
  return hash;
}

TEST(ChipWrapSilence, TheInstrumentSoundsAsStoredAtEveryBlockSize) {
  const Performance performance;
  for (int32_t block : {256, 64, 1000, 4096}) {
    const uint64_t hash = hashOf(performance.play(block, true));
    EXPECT_EQ(hash, 0x7280f6c7acfa661dull) << "block " << block << std::hex << " hash 0x" << hash;
  }
}

}  // namespace
