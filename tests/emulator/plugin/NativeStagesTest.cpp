// The native stages' states can be copied and added: a set that starts from nothing
// beside one that carries on (their states joined where they meet) gives what one set
// fed the whole does. The instance relies on it where one song ends and another starts.
#include "plugin/NativeStages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using acme::NativeStages;

constexpr size_t kFrames = 48;  // native frames of each part

struct Rig {
  int groupFrames = 21;
  int factor = 21;
  std::array<float, 2> gains{0.75f, -0.5f};
  std::array<float, 32> coefficients{};
  std::array<zelvane::LPFilter, 2> lowPass;
  std::array<zelvane::LPFilterInverse, 2> inverse;

  explicit Rig(int group) : groupFrames(group), factor(group == 9 ? 7 : 21) {
    // A profile that smears over several taps, and a low-pass its inverse does not undo
    // (both hold a state that matters).
    for (int k = 0; k < 16; ++k) {
      coefficients[2 * k] = 0.3f / float(k + 1);
      coefficients[2 * k + 1] = 0.2f * float(k % 3);
    }
    for (int c = 0; c < 2; ++c) {
      lowPass[c].cutoff = 3000.0;
      inverse[c].cutoff = 100.0;
      lowPass[c].sampleRate = inverse[c].sampleRate = 1118608.0 / factor;
      lowPass[c].recompute();
      inverse[c].recompute();
    }
  }
  NativeStages::Settings settings() const {
    return {gains.data(), coefficients.data(), lowPass.data(), inverse.data()};
  }
  NativeStages stages() const {
    NativeStages s;
    s.prepare(kFrames);
    s.select(groupFrames);
    return s;
  }
  // Chip frames of a part: a different signal for each seed, zero for seed 0.
  std::array<std::vector<int32_t>, 2> chips(int seed) const {
    std::array<std::vector<int32_t>, 2> out;
    for (int c = 0; c < 2; ++c) {
      out[c].resize(kFrames * size_t(factor));
      for (size_t i = 0; i < out[c].size(); ++i)
        out[c][i] = seed == 0 ? 0 : int32_t(4000.0 * std::sin(0.001 * double(seed * (c + 1)) * double(i) + seed));
    }
    return out;
  }
  std::array<std::vector<float>, 2> run(NativeStages& stages, const std::array<std::vector<int32_t>, 2>& input) const {
    std::array<std::vector<float>, 2> out{std::vector<float>(kFrames), std::vector<float>(kFrames)};
    const int32_t* in[2] = {input[0].data(), input[1].data()};
    float* o[2] = {out[0].data(), out[1].data()};
    stages.process(in, kFrames, o, settings());
    return out;
  }
};

std::array<std::vector<int32_t>, 2> sum(const std::array<std::vector<int32_t>, 2>& a,
                                        const std::array<std::vector<int32_t>, 2>& b) {
  auto out = a;
  for (int c = 0; c < 2; ++c)
    for (size_t i = 0; i < out[c].size(); ++i) out[c][i] += b[c][i];
  return out;
}

// What the instance does at two song starts close together: the carrying-on set takes
// the state at the first, both run side by side, the carrying-on set adds the other's
// state at the second. Added, their outputs are one set's fed the whole signal.
TEST(NativeStages, SetsThatTakeAndAddStatesFilterAsOneSetFedTheSum) {
  for (const int group : {21, 9}) {
    SCOPED_TRACE(group);
    const Rig rig(group);
    // One set fed the whole: a, then b + c, then d + e.
    NativeStages whole = rig.stages();
    const auto a = rig.chips(1), b = rig.chips(2), c = rig.chips(3), d = rig.chips(4), e = rig.chips(5);
    std::vector<std::array<std::vector<float>, 2>> expected;
    expected.push_back(rig.run(whole, a));
    expected.push_back(rig.run(whole, sum(b, c)));
    expected.push_back(rig.run(whole, sum(d, e)));

    NativeStages going = rig.stages();
    NativeStages ending = rig.stages();
    std::vector<std::array<std::vector<float>, 2>> got;
    got.push_back(rig.run(going, a));
    ending.takeState(going);
    going.clearSamples();
    got.push_back(rig.run(going, b));
    const auto endingPart = rig.run(ending, c);
    ending.addState(going);
    going.clearSamples();
    got.push_back(rig.run(going, e));
    const auto endingLast = rig.run(ending, d);
    for (int ch = 0; ch < 2; ++ch) {
      for (size_t i = 0; i < kFrames; ++i) {
        got[1][ch][i] += endingPart[ch][i];
        got[2][ch][i] += endingLast[ch][i];
      }
    }
    for (size_t part = 0; part < 3; ++part) {
      for (int ch = 0; ch < 2; ++ch) {
        // Rounding apart: the sums of large floats in another order.
        float peak = 0.0f;
        for (float v : expected[part][ch]) peak = std::max(peak, std::fabs(v));
        ASSERT_GT(peak, 100.0f);
        for (size_t i = 0; i < kFrames; ++i)
          ASSERT_NEAR(got[part][ch][i], expected[part][ch][i], 1e-5f * peak)
              << "part " << part << " channel " << ch << " frame " << i;
      }
    }
  }
}

// A set that forgot its samples gives what a new one gives.
TEST(NativeStages, ClearedSamplesLeaveNothingBehind) {
  const Rig rig(21);
  NativeStages used = rig.stages();
  NativeStages fresh = rig.stages();
  rig.run(used, rig.chips(1));
  used.clearSamples();
  EXPECT_TRUE(used.lowPassSpent());
  const auto after = rig.run(used, rig.chips(2));
  const auto reference = rig.run(fresh, rig.chips(2));
  for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(after[ch], reference[ch]) << ch;
}

}  // namespace
