/*
 * Makes the probe's output without running the reduction: for each group length, the decimator's
 * answer to one chip frame repeated every period is made once from each starting chip frame, and a
 * probe weighs those answers by the period's values and sums them. Only the stages after the
 * reduction, through finishAlone, then run on the sum.
 */
#include "plugin/FallProbe.h"

#include <algorithm>

#include "plugin/Lanes.h"

namespace acme {
namespace {

// addWeighted steps whole lanes, and run rounds frames up to lanes, so each train must hold whole
// lanes.
static_assert(FallProbe::kFrames % kLaneCount == 0, "a probe fills whole lanes");

// The reduction's answers for chip groups of one length: one per first chip frame of a
// repeated chip frame, kFrames native frames each.
struct Answers {
  int factor = 21;
  int period = 21;
  std::vector<float> trains;

  const float* from(int start) const { return trains.data() + static_cast<size_t>(start) * FallProbe::kFrames; }
};

Answers answersFor(int groupFrames) {
  NativeStages stages;
  stages.prepare(FallProbe::kFrames);
  stages.select(groupFrames);
  Answers answers;
  answers.factor = stages.decimator().factor();
  answers.period = groupFrames;
  // A repeated period can start at any chip frame of the first native frame plus any offset within
  // a period: with factor 21 and period 21, 41 trains.
  const int starts = answers.factor + answers.period - 1;
  answers.trains.assign(static_cast<size_t>(starts) * FallProbe::kFrames, 0.0f);
  std::vector<int32_t> chips(FallProbe::kFrames * static_cast<size_t>(answers.factor));
  std::vector<float> other(FallProbe::kFrames);
  for (int start = 0; start < starts; ++start) {
    std::fill(chips.begin(), chips.end(), 0);
    // Ones every period from start; the decimator is cleared first so each train begins from
    // silence. Both channels get the same input, and the second output is dropped.
    for (size_t i = static_cast<size_t>(start); i < chips.size(); i += static_cast<size_t>(answers.period))
      chips[i] = 1;
    stages.decimator().clear();
    const int32_t* input[2] = {chips.data(), chips.data()};
    float* output[2] = {answers.trains.data() + static_cast<size_t>(start) * FallProbe::kFrames, other.data()};
    stages.decimator().process(input, FallProbe::kFrames, output);
  }
  return answers;
}

// The 21 answers are made first; any group length but 9 gets them.
const Answers& answers(int groupFrames) {
  // Made on first use, which is an activation, by one thread whatever the instances.
  static const Answers twentyOne = answersFor(21);
  static const Answers nine = answersFor(9);
  return groupFrames == 9 ? nine : twentyOne;
}

// Adds weight x train to sum over frames (a whole number of lanes).
KORVIX_WIDE_VECTORS
void addWeighted(float* sum, const float* train, float weight, size_t frames) {
  for (size_t n = 0; n < frames; n += kLaneCount) {
    Lanes lanes, add;
    std::memcpy(&lanes, sum + n, sizeof(lanes));
    std::memcpy(&add, train + n, sizeof(add));
    lanes += weight * add;
    std::memcpy(sum + n, &lanes, sizeof(lanes));
  }
}

}  // namespace

void FallProbe::prepare() {
  answers(21);
  stages_.prepare(kFrames);
}

int FallProbe::factor(int groupFrames) { return answers(groupFrames).factor; }

void FallProbe::run(const Period& period, int groupFrames, int phase, const NativeStages::Settings& settings,
                    size_t frames, float* const* output) {
  const Answers& made = answers(groupFrames);
  frames = std::min(frames, kFrames);
  const size_t lanes = (frames + kLaneCount - 1) / kLaneCount * kLaneCount;
  // The phase is kept within the first native frame, so start + j stays below the count of trains.
  const int start = std::clamp(phase, 0, made.factor - 1);
  for (int c = 0; c < kChannels; ++c) {
    float* sum = output[c];
    std::fill_n(sum, lanes, 0.0f);
    const auto& values = period[static_cast<size_t>(c)];
    for (int j = 0; j < made.period; ++j) {
      // Zero chip frames add nothing and are skipped.
      if (values[static_cast<size_t>(j)] != 0.0f)
        addWeighted(sum, made.from(start + j), values[static_cast<size_t>(j)], lanes);
    }
  }
  stages_.select(groupFrames);
  stages_.finishAlone(output, frames, settings);
}

}  // namespace acme
