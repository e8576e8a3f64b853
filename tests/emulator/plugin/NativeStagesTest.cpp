// The native stages forget what they hold when cleared.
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

// A set that was cleared gives what a new one gives.
TEST(NativeStages, ClearingLeavesNothingBehind) {
  const Rig rig(21);
  NativeStages used = rig.stages();
  NativeStages fresh = rig.stages();
  rig.run(used, rig.chips(1));
  used.clear();
  EXPECT_TRUE(used.lowPassSpent());
  const auto after = rig.run(used, rig.chips(2));
  const auto reference = rig.run(fresh, rig.chips(2));
  for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(after[ch], reference[ch]) << ch;
}

}  // namespace
