// The instrument library played as the engine plays it: loaded with dlopen, an instance
// from newInstance, the audio configuration and activation, then note events through
// process. The sound comes out of the whole chain: the consoles, the resampler and the
// output filters. A suspend silences it at once.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

#include "ZeroCrossings.h"
#include "plugin/OvkaRecords.h"

namespace {

constexpr int32_t kBlock = 256;
constexpr uint32_t kNoId = 0xFFFFFFFF;  // a host without note ids

double noteFrequency(int64_t note) { return 440.0 * std::exp2((static_cast<double>(note) - 69.0) / 12.0); }

// Answers what the instance asks of its host: the interface version and the equal-tempered
// note frequencies.
int64_t answerHost(OvkaHost* /*host*/, int32_t operation, int64_t index, void* data) {
  if (!data) return 0;
  if (operation == OVKA_HOST_VERSION) *static_cast<int32_t*>(data) = kOvkaInterfaceVersion;
  if (operation == OVKA_HOST_NOTE_FREQUENCY) {
    const double frequency = noteFrequency(index & 0xFF);
    std::memcpy(data, &frequency, sizeof frequency);
  }
  if (operation == OVKA_HOST_NOTE_QUERY) *static_cast<uint8_t*>(data) = 1;
  return 0;
}

// Amplitude of the component at `frequency` in samples [first, end).
double componentLevel(const std::vector<float>& samples, size_t first, size_t end, double frequency, double rate) {
  std::complex<double> sum;
  for (size_t i = first; i < end; ++i)
    sum += static_cast<double>(samples[i]) * std::polar(1.0, -2.0 * M_PI * frequency * static_cast<double>(i) / rate);
  return 2.0 * std::abs(sum) / static_cast<double>(end - first);
}

double peakLevel(const std::vector<float>& samples, size_t first, size_t end) {
  float peak = 0.0f;
  for (size_t i = first; i < end && i < samples.size(); ++i) peak = std::max(peak, std::abs(samples[i]));
  return peak;
}

class LibraryPlayback : public testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    library_ = dlopen(KORVIX_INSTRUMENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    auto create = reinterpret_cast<OvkaNewInstanceFn>(dlvsym(library_, "newInstance", kOvkaVersionNode));
    delete_ = reinterpret_cast<OvkaDeleteInstanceFn>(dlvsym(library_, "deleteInstance", kOvkaVersionNode));
    ASSERT_TRUE(create && delete_);
    host_.callback = &answerHost;
    entry_ = create("com.Zelvane.Emulator.MD", &host_);
    ASSERT_NE(entry_, nullptr);
    // Activation in the engine's order: audio configuration, then activation with a
    // data folder (no bank file in it) and an interface version above 2113.
    OvkaAudioConfig config = makeOvkaAudioConfig(GetParam(), kBlock);
    int32_t value = 0;
    entry_->dispatcher(entry_, OVKA_OP_AUDIO_CONFIG, &config, &value);
    OvkaActivation activation{};
    activation.dataPath = "";
    activation.version = kOvkaInterfaceVersion;
    entry_->dispatcher(entry_, OVKA_OP_ACTIVATE_WITH, &activation, &value);
    events_ = std::make_unique<OvkaEventBuffer<16>>();
    output_ = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  }
  void TearDown() override {
    if (entry_) delete_(entry_);
    if (library_) dlclose(library_);
  }

  void note(uint32_t kind, int32_t key, uint32_t noteId) {
    OvkaEvent& event = events_->events[events_->count++];
    event = OvkaEvent{};
    event.kind = kind;
    event.index = key;
    event.value = 0.8f;
    event.noteId = noteId;
  }
  // `seconds` of the left output in blocks; the queued events go with the first block.
  void render(double seconds) {
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    for (auto frames = static_cast<int64_t>(seconds * GetParam()); frames > 0; frames -= kBlock) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(frames, kBlock));
      output_->count = 0;
      entry_->process(entry_, outputs, n, events_->list(), output_->list(), nullptr);
      events_->count = 0;
      left_.insert(left_.end(), left.begin(), left.begin() + n);
    }
  }

  void* library_ = nullptr;
  OvkaDeleteInstanceFn delete_ = nullptr;
  OvkaHost host_{};
  OvkaEntry* entry_ = nullptr;
  std::unique_ptr<OvkaEventBuffer<16>> events_;
  std::unique_ptr<OvkaEventBuffer<kOvkaMaxEvents>> output_;
  std::vector<float> left_;
};

}  // namespace

TEST_P(LibraryPlayback, Note69PlaysA440HzToneUntilItsNoteOff) {
  const double rate = GetParam();
  note(OVKA_EVENT_NOTE_ON, 69, 7);
  render(1.0);
  note(OVKA_EVENT_NOTE_OFF, 69, 7);
  render(1.0);
  const auto second = static_cast<size_t>(rate);
  EXPECT_NEAR(testing_support::zeroCrossingFrequency(left_, second / 10, second, rate), 440.0, 0.5);
  EXPECT_GT(peakLevel(left_, second / 10, second), 0.05);
  // The release has died away half a second after the note off.
  EXPECT_LT(peakLevel(left_, second + second / 2, 2 * second), 0.001);
}

TEST_P(LibraryPlayback, NotesWithoutIdsSoundTogether) {
  const double rate = GetParam();
  for (int32_t key : {60, 64, 67}) note(OVKA_EVENT_NOTE_ON, key, kNoId);
  render(0.6);
  const auto first = static_cast<size_t>(0.1 * rate), end = static_cast<size_t>(0.6 * rate);
  for (int32_t key : {60, 64, 67}) {
    SCOPED_TRACE(key);
    EXPECT_GT(componentLevel(left_, first, end, noteFrequency(key), rate), 0.05);
  }
}

// A suspended instance stops every voice before its next block, without the release,
// and forgets what its chain held: that block is silent, and the next note sounds as the
// first one did.
TEST_P(LibraryPlayback, SuspendSilencesTheNextBlockAtOnce) {
  const double rate = GetParam();
  const auto tenth = static_cast<size_t>(0.1 * rate);
  note(OVKA_EVENT_NOTE_ON, 69, 1);
  render(0.3);
  note(OVKA_EVENT_NOTE_OFF, 69, 1);
  render(0.5);
  const std::vector<float> first(left_.begin(), left_.begin() + static_cast<ptrdiff_t>(3 * tenth));
  for (int32_t key : {60, 64, 67}) note(OVKA_EVENT_NOTE_ON, key, kNoId);
  render(0.3);
  ASSERT_GT(peakLevel(left_, left_.size() - kBlock, left_.size()), 0.05);

  int32_t value = 0;
  entry_->dispatcher(entry_, OVKA_OP_SUSPEND, nullptr, &value);
  left_.clear();
  render(static_cast<double>(kBlock) / rate);
  EXPECT_LT(peakLevel(left_, 0, left_.size()), 1e-5);

  left_.clear();
  note(OVKA_EVENT_NOTE_ON, 69, 2);
  render(0.3);
  EXPECT_NEAR(peakLevel(left_, tenth, 3 * tenth), peakLevel(first, tenth, 3 * tenth),
              0.05 * peakLevel(first, tenth, 3 * tenth));
  EXPECT_NEAR(componentLevel(left_, tenth, 3 * tenth, 440.0, rate), componentLevel(first, tenth, 3 * tenth, 440.0, rate),
              0.05 * componentLevel(first, tenth, 3 * tenth, 440.0, rate));
}

INSTANTIATE_TEST_SUITE_P(Rates, LibraryPlayback, testing::Values(44100, 48000),
                         [](const auto& info) { return std::to_string(info.param); });
