// A fall's probe gives what the native stages give, from silence, for a song's last slot
// period repeated from its end on: at both group lengths, at every phase of the end, with
// the stages that pass the signal unchanged and with ones that change it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugin/FallProbe.h"

namespace {

using acme::FallProbe;
using acme::NativeStages;

struct Stages {
  std::array<float, 2> gains{0.8f, 1.3f};
  std::array<float, 32> coefficients{};
  std::array<zelvane::LPFilter, 2> lowPass;
  std::array<zelvane::LPFilterInverse, 2> inverse;

  // unchanged: a profile of one tap and a low-pass its inverse undoes; else a spread
  // profile and a low-pass at another cut-off than its inverse.
  Stages(bool unchanged, double nativeRate) {
    coefficients[0] = coefficients[1] = unchanged ? 1.0f : 0.6f;
    if (!unchanged) coefficients[4] = coefficients[5] = coefficients[10] = 0.25f;
    for (int c = 0; c < 2; ++c) {
      lowPass[c].sampleRate = inverse[c].sampleRate = nativeRate;
      lowPass[c].cutoff = unchanged ? 100.0 : 3000.0;
      lowPass[c].recompute();
      inverse[c].recompute();
    }
  }
  NativeStages::Settings settings() const {
    return {gains.data(), coefficients.data(), lowPass.data(), inverse.data()};
  }
};

TEST(FallProbe, GivesWhatTheStagesGiveForTheRepeatedPeriod) {
  FallProbe probe;
  probe.prepare();
  for (const int group : {21, 9}) {
    const int factor = FallProbe::factor(group);
    for (const bool unchanged : {true, false}) {
      const Stages stages(unchanged, 1118608.0 / factor);
      for (const int phase : {0, 1, factor / 2, factor - 1}) {
        SCOPED_TRACE("groups of " + std::to_string(group) +
                     (unchanged ? ", stages that pass it" : ", stages that change it") + ", the end at phase " +
                     std::to_string(phase));
        // A period with a DAC-like pair of slots on the left and a ramp on the right.
        FallProbe::Period period{};
        for (int j = 0; j < group; ++j) {
          period[0][size_t(j)] = (j == 2 || j == 6) ? 4000.0f : 0.0f;
          period[1][size_t(j)] = float(300 * j - 1000);
        }
        constexpr size_t kFrames = 90;
        std::vector<float> left(FallProbe::kFrames), right(FallProbe::kFrames);
        float* output[2] = {left.data(), right.data()};
        probe.run(period, group, phase, stages.settings(), kFrames, output);
        // The stages themselves, on the chip frames.
        NativeStages direct;
        direct.prepare(kFrames);
        direct.select(group);
        std::vector<int32_t> chips[2];
        for (int c = 0; c < 2; ++c) {
          chips[c].assign(kFrames * size_t(factor), 0);
          for (size_t i = size_t(phase); i < chips[c].size(); ++i)
            chips[c][i] = int32_t(period[size_t(c)][(i - size_t(phase)) % size_t(group)]);
        }
        std::vector<float> expected[2] = {std::vector<float>(kFrames), std::vector<float>(kFrames)};
        const int32_t* input[2] = {chips[0].data(), chips[1].data()};
        float* into[2] = {expected[0].data(), expected[1].data()};
        direct.process(input, kFrames, into, stages.settings());
        const float* got[2] = {left.data(), right.data()};
        for (int c = 0; c < 2; ++c) {
          const float scale = *std::max_element(expected[c].begin(), expected[c].end(),
                                                [](float a, float b) { return std::fabs(a) < std::fabs(b); });
          for (size_t m = 0; m < kFrames; ++m)
            ASSERT_NEAR(got[c][m], expected[c][m], 1e-4f * std::fabs(scale) + 1e-3f)
                << "channel " << c << ", frame " << m;
        }
      }
    }
  }
}

}  // namespace
