// A host that sets the engine up again and again, at rates from 8 kHz to 384 kHz in odd
// block sizes, with random parameter values and notes: every sample the instrument gives
// is a finite number in the normal float range (or zero), whatever came before.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EngineHost.h"
#include "ParameterMap.h"

using namespace zelvane;
using namespace cadenzo_test;

namespace {

constexpr int32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000};
constexpr uint32_t kBlocks[] = {1, 2, 3, 7, 64, 127, 512, 1000, 4096};
// The instrument's loudest note stays far below this; a converter that reads outside its
// tables gives far more (or nothing a float can hold).
constexpr float kLoudest = 16.0f;
// The engine parameter of the first layer's "Fixed Freq".
constexpr uint32_t kFirstLayerFixedFrequency = 199;

// What a sweep found wrong.
struct Faults {
  uint64_t samples = 0;
  uint64_t nonFinite = 0;
  uint64_t subnormal = 0;
  uint64_t tooLoud = 0;
  std::vector<std::string> where;  // the first few set-ups that gave a bad sample

  bool none() const { return nonFinite == 0 && subnormal == 0 && tooLoud == 0; }
  std::string describe() const {
    std::ostringstream text;
    text << nonFinite << " non-finite, " << subnormal << " subnormal and " << tooLoud << " too loud of " << samples
         << " samples;";
    for (const std::string& w : where) text << " " << w;
    return text.str();
  }
};

class Sweep {
 public:
  Sweep(const EngineLibrary& engine, const std::string& folder, uint32_t seed)
      : session_(engine, folder), random_(seed) {}

  bool created() const { return session_.createStatus() == 0; }
  EngineSession& session() { return session_; }

  // Deactivate, set up and activate again at rate and block, as a host does.
  void setUp(int32_t rate, uint32_t block) {
    ASSERT_EQ(session_.call(ENGINE_OP_STOP_PROCESSING), 0);
    ASSERT_EQ(session_.start(rate, block), 0) << rate << " " << block;
    rate_ = rate;
    block_ = block;
  }
  void setParameter(uint32_t index, float value) {
    ASSERT_EQ(session_.call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, static_cast<int32_t>(index), value), 0);
  }
  void randomParameters(int count) {
    std::uniform_int_distribution<uint32_t> index(0, cadenzo::kEngineParameterCount - 1);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    // Now and then an end of the range.
    for (int i = 0; i < count; ++i)
      setParameter(index(random_), random_() % 8 == 0 ? float(random_() % 2) : value(random_));
  }
  // A few blocks with notes starting and ending at random places in them.
  void play(int blocks, Faults& faults) {
    std::uniform_int_distribution<int32_t> key(24, 96);
    for (int b = 0; b < blocks; ++b) {
      const uint32_t offset = static_cast<uint32_t>(random_() % block_);
      if (random_() % 2)
        session_.addEvent(ENGINE_EVENT_NOTE_ON, key(random_), 0.3f + 0.7f * float(random_() % 100) / 100.0f, offset);
      if (random_() % 3 == 0) session_.addEvent(ENGINE_EVENT_NOTE_OFF, key(random_), 0.0f, offset);
      session_.processBlock(block_);
      check(session_.left(), faults);
      check(session_.right(), faults);
    }
  }

 private:
  void check(const std::vector<float>& samples, Faults& faults) {
    const uint64_t before = faults.nonFinite + faults.subnormal + faults.tooLoud;
    for (float s : samples) {
      ++faults.samples;
      if (!std::isfinite(s)) ++faults.nonFinite;
      else if (std::fpclassify(s) == FP_SUBNORMAL) ++faults.subnormal;
      else if (std::fabs(s) > kLoudest) ++faults.tooLoud;
    }
    if (faults.nonFinite + faults.subnormal + faults.tooLoud > before && faults.where.size() < 4)
      faults.where.push_back(std::to_string(rate_) + " Hz/" + std::to_string(block_));
  }

  EngineSession session_;
  std::mt19937 random_;
  int32_t rate_ = 0;
  uint32_t block_ = 0;
};

class RateSweep : public testing::Test {
 protected:
  testing_support::TempDir dir_;
  testing_support::ScopedEnv library_{"CADENZO_INSTRUMENT_LIBRARY", KORVIX_INSTRUMENT_LIBRARY};
  EngineLibrary engine_;
};

// Blocks of each size at 22050 Hz, then 32000 Hz, with the first layer at a fixed frequency.
TEST_F(RateSweep, FixedFrequencyFrom22050To32000Hz) {
  Faults faults;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    Sweep sweep(engine_, dir_.path().string(), seed);
    ASSERT_TRUE(sweep.created());
    sweep.setUp(22050, 512);
    sweep.setParameter(kFirstLayerFixedFrequency, 1.0f);
    for (uint32_t block : kBlocks) {
      sweep.setUp(22050, block);
      sweep.play(std::clamp<int>(int(2048 / block), 2, 16), faults);
    }
    for (uint32_t block : {64u, 1u}) {
      sweep.setUp(32000, block);
      sweep.play(std::clamp<int>(int(4096 / block), 2, 64), faults);
    }
  }
  EXPECT_TRUE(faults.none()) << faults.describe();
}

// Any rate after any other, odd blocks, random parameter values.
TEST_F(RateSweep, AnyRateAfterAnyOther) {
  Faults faults;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    Sweep sweep(engine_, dir_.path().string(), seed);
    ASSERT_TRUE(sweep.created());
    std::mt19937 random(seed * 7919);
    sweep.setUp(kRates[random() % std::size(kRates)], 512);
    sweep.randomParameters(40);
    for (int step = 0; step < 16; ++step) {
      const uint32_t block = kBlocks[random() % std::size(kBlocks)];
      sweep.setUp(kRates[random() % std::size(kRates)], block);
      sweep.randomParameters(4);
      sweep.play(std::clamp<int>(int(4096 / block), 2, 24), faults);
    }
  }
  EXPECT_TRUE(faults.none()) << faults.describe();
}

}  // namespace
