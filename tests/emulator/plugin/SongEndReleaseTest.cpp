// The output high-pass letting go of a song that ended: it runs as ever until it knows
// how, a level it had taken away leaves no pulse when it falls, what no level holds up
// fades without a step, ends however close never add up, a block that found the
// instance busy (the chain gave silence and did not move on) leaves the falls waiting,
// and a filter made slow near an end keeps nothing of the song.
#include "plugin/SongEndRelease.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using acme::SongEndRelease;
using zelvane::HPFilter;

constexpr double kRate = 48000.0;
constexpr double kFade = 48.0;  // a millisecond

struct Rig {
  Rig() {
    for (HPFilter& filter : filters) {
      filter.sampleRate = kRate;
      filter.recompute();
    }
    release.prepare();
    release.setRates(kRate, kRate, 2);
  }
  // Frames of x through the filters, the release taking its part where it is active.
  std::vector<float> run(const std::vector<float>& x) {
    std::vector<float> left = x, right = x;
    float* channels[2] = {left.data(), right.data()};
    release.process(filters.data(), channels, left.size());
    return left;
  }
  // A busy block of frames: silence, the chain standing still.
  std::vector<float> pause(size_t frames) {
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    float* channels[2] = {left.data(), right.data()};
    release.pause(filters.data(), channels, frames);
    return left;
  }
  std::vector<float> plain(HPFilter filter, const std::vector<float>& x) {
    std::vector<float> out = x;
    filter.process(out.data(), int32_t(out.size()));
    return out;
  }
  std::array<HPFilter, 2> filters;
  SongEndRelease release;
};

std::vector<float> level(float value, size_t frames) { return std::vector<float>(frames, value); }

// The frames up to a fall at frame 40, a level before it and silence after.
std::vector<float> fallingAt40(float value, size_t frames) {
  std::vector<float> x(frames, 0.0f);
  std::fill_n(x.begin(), 40, value);
  return x;
}

TEST(SongEndRelease, UntilItDecidesTheFilterRunsAsEver) {
  for (const float held : {0.0f, 0.4f}) {
    SCOPED_TRACE(held);
    Rig rig;
    rig.run(level(held, 24000));  // a level the filter has nearly taken away
    const HPFilter before = rig.filters[0];
    rig.release.begin(rig.filters.data(), 1, {{held, held}, {held, held}}, 40.0, 1.0, kFade, 8.0);
    const size_t due = rig.release.framesToDecision(nullptr);
    ASSERT_EQ(due, 32u);
    const std::vector<float> x = level(held, due);
    const std::vector<float> expected = rig.plain(before, x);
    const std::vector<float> heard = rig.run(x);
    for (size_t i = 0; i < due; ++i) EXPECT_NEAR(heard[i], expected[i], 1e-7f) << i;
    if (held == 0.0f) {
      EXPECT_TRUE(heard == expected) << "nothing to let go of: the very same samples";
    }
  }
}

// A level held long enough for the filter to take it away, then stopped: through the
// filter alone a pulse of the opposite sign follows; let go of along its fall, nothing.
TEST(SongEndRelease, ALevelTakenAwayLeavesNoPulseWhereItFalls) {
  Rig rig;
  rig.run(level(0.4f, 48000));
  HPFilter plain = rig.filters[0];
  rig.release.begin(rig.filters.data(), 1, {{0.4, 0.4}, {0.4, 0.4}}, 40.0, 1.0, kFade, 8.0);
  std::vector<float> x = fallingAt40(0.4f, 4800);
  const std::vector<float> through = rig.plain(plain, x);
  ASSERT_LT(*std::min_element(through.begin(), through.end()), -0.39f) << "the pulse without letting go";
  std::vector<float> heard = rig.run(std::vector<float>(x.begin(), x.begin() + 32));
  rig.release.decide(1, {1.0, 1.0}, false);
  const std::vector<float> rest = rig.run(std::vector<float>(x.begin() + 32, x.end()));
  heard.insert(heard.end(), rest.begin(), rest.end());
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_LT(std::fabs(heard[i]), 2e-4f) << i;
  EXPECT_FALSE(rig.release.active());
}

// What the song's level did not hold up (its sound fell before the end), or what the next
// song holds up, fades over the fade from the fall on: small steps, and then nothing.
TEST(SongEndRelease, WhatNoLevelHoldsUpFadesWithoutAStep) {
  const struct Case {
    const char* name;
    float before, after, levelAtEnd;
    double falling;
  } cases[] = {
      {"the sound fell before the end", 0.3f, 0.0f, 0.0f, 1.0},
      {"the next song holds the level", 0.3f, 0.3f, 0.3f, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.run(level(c.before, 48000));
    const double state = rig.filters[0].state;
    rig.release.begin(rig.filters.data(), 1, {{c.levelAtEnd, c.levelAtEnd}, {c.levelAtEnd, c.levelAtEnd}}, 40.0, 1.0,
                      kFade, 8.0);
    std::vector<float> x = level(c.after, 4800);
    std::vector<float> heard = rig.run(std::vector<float>(x.begin(), x.begin() + 32));
    rig.release.decide(1, {c.falling, c.falling}, false);
    const std::vector<float> rest = rig.run(std::vector<float>(x.begin() + 32, x.end()));
    heard.insert(heard.end(), rest.begin(), rest.end());
    float step = 0.0f;
    for (size_t i = 1; i < heard.size(); ++i) step = std::max(step, std::fabs(heard[i] - heard[i - 1]));
    EXPECT_LE(step, 1.6 * state / kFade);
    // Gone: what follows is what the level after the end gives a new filter.
    HPFilter fresh = rig.filters[0];
    fresh.clear();
    const std::vector<float> alone = rig.plain(fresh, x);
    EXPECT_NEAR(heard.back(), alone.back(), 0.002f * c.after + 1e-5f);
    EXPECT_FALSE(rig.release.active());
  }
}

// An end on every frame while a level holds, then the level stops: what each lets go of
// never adds up, and when the last has let go the filter holds only what it took in
// since.
TEST(SongEndRelease, EndsOnEveryFrameNeverAddUp) {
  Rig rig;
  rig.run(level(0.4f, 24000));
  std::vector<float> heard;
  for (uint64_t id = 1; id <= 2000; ++id) {
    rig.release.begin(rig.filters.data(), id, {{0.4, 0.4}, {0.4, 0.4}}, 40.0, 1.0, kFade, 8.0);
    uint64_t due = 0;
    while (rig.release.framesToDecision(&due) == 0) rig.release.decide(due, {0.0, 0.0}, false);
    const std::vector<float> one = rig.run(level(0.4f, 1));
    heard.push_back(one[0]);
  }
  for (const float v : heard) ASSERT_LE(std::fabs(v), 0.41f);
  const std::vector<float> after = rig.run(level(0.0f, 4800));
  EXPECT_FALSE(rig.release.active());
  for (const float v : after) ASSERT_LE(std::fabs(v), 0.41f);
  EXPECT_LT(std::fabs(rig.filters[0].state), 0.05) << "the level of the last few milliseconds only";
}

// A busy block before the decision, or between the decision and the fall, while a level
// the filter had taken away is held: the block gives the high-pass of silence, as ever,
// the fall waits for the chain, and where the level falls at last nothing is left of it.
TEST(SongEndRelease, ABusyBlockLeavesTheFallsWaiting) {
  for (const size_t busyAt : {5u, 36u}) {
    SCOPED_TRACE("busy at frame " + std::to_string(busyAt));
    Rig rig;
    rig.run(level(0.4f, 48000));
    rig.release.begin(rig.filters.data(), 1, {{0.4, 0.4}, {0.4, 0.4}}, 40.0, 1.0, kFade, 8.0);
    const std::vector<float> x = fallingAt40(0.4f, 4800);
    std::vector<float> heard;
    for (size_t i = 0; i < x.size();) {
      uint64_t id = 0;
      if (rig.release.framesToDecision(&id) == 0) rig.release.decide(id, {1.0, 1.0}, false);
      if (i == busyAt) {
        const size_t due = rig.release.framesToDecision(nullptr);
        const HPFilter before = rig.filters[0];
        const std::vector<float> busy = rig.pause(600);
        EXPECT_TRUE(busy == rig.plain(before, std::vector<float>(600, 0.0f))) << "the high-pass of silence";
        EXPECT_EQ(rig.release.framesToDecision(nullptr), due) << "nothing moved on";
      }
      const size_t n =
          std::min({x.size() - i, rig.release.framesToDecision(nullptr), i < busyAt ? busyAt - i : SIZE_MAX});
      const std::vector<float> part =
          rig.run(std::vector<float>(x.begin() + std::ptrdiff_t(i), x.begin() + std::ptrdiff_t(i + n)));
      heard.insert(heard.end(), part.begin(), part.end());
      i += n;
    }
    for (size_t i = 40; i < heard.size(); ++i) ASSERT_LT(std::fabs(heard[i]), 2e-4f) << i;
    EXPECT_FALSE(rig.release.active());
  }
}

// Falls one after another take the four places in turn, so the fifth takes the first's:
// a fall decided as a plain step there reads nothing of the measured one before it,
// which was decided far later after its end (its shape was carried from there on), and
// a level the filter had taken away still leaves no pulse.
TEST(SongEndRelease, AFallInAPlaceUsedBeforeReadsNothingOfTheOneBefore) {
  Rig rig;
  for (uint64_t id = 1; id <= SongEndRelease::kFalls + 1; ++id) {
    SCOPED_TRACE("fall " + std::to_string(id));
    const bool measured = id == 1;
    const size_t fallAt = measured ? 400 : 40;
    rig.run(level(0.4f, 48000));
    rig.release.begin(rig.filters.data(), id, {{0.4, 0.4}, {0.4, 0.4}}, double(fallAt), 1.0, kFade, 8.0);
    std::vector<float> x(4800, 0.0f);
    std::fill_n(x.begin(), fallAt, 0.4f);
    std::vector<float> heard;
    for (size_t i = 0; i < x.size();) {
      uint64_t due = 0;
      if (rig.release.framesToDecision(&due) == 0) rig.release.decide(due, {1.0, 1.0}, measured);
      const size_t n = std::min(x.size() - i, rig.release.framesToDecision(nullptr));
      const std::vector<float> part =
          rig.run(std::vector<float>(x.begin() + std::ptrdiff_t(i), x.begin() + std::ptrdiff_t(i + n)));
      heard.insert(heard.end(), part.begin(), part.end());
      i += n;
    }
    EXPECT_FALSE(rig.release.active());
    // The measured fall has no shape here (none was measured into it): only the steps.
    if (measured) continue;
    for (size_t i = fallAt; i < heard.size(); ++i) ASSERT_LT(std::fabs(heard[i]), 2e-4f) << i;
  }
}

// A fast filter follows a swinging wave; the song ends, and the filter is made slow (7.5
// Hz) before the fall or two frames after it, or made to hold (0 Hz) two frames after it
// while the wave's tail still rings. A filter alone keeps what it held at the change for a
// long time; letting go, nothing of that is left once the fades are over (only what the
// slow filter takes in after the change, as a filter alone does), past the fall the output
// is never further from zero than the filter alone's, and no frame steps by more than
// 0.05. The song's last half-wave sits at -0.4: as the fast filter saw it, the song gave
// that up to the fall (weighed evenly, nothing), and where the filter is made slow while
// the wave stands at +0.4 its state holds the other sign; the tail rings on the other side
// of zero from what the song gave.
TEST(SongEndRelease, AFilterMadeSlowNearAnEndLetsGoOfWhatItHeld) {
  const struct Case {
    const char* name;
    double given;     // what the song gives the filter up to its fall, as the fast filter weighs it
    size_t changeAt;  // the frame the filter is changed on, the fall being at 40
    double cutoff;    // what it is changed to
    bool rings;       // the wave's tail rings on for a few frames after the fall
  } cases[] = {{"giving nothing, made slow before the decision", 0.0, 10, 7.5, false},
               {"giving nothing, made slow after the decision", 0.0, 36, 7.5, false},
               {"giving nothing, made slow after the fall", 0.0, 42, 7.5, false},
               {"giving its last half-wave, made slow on the other half", -0.4, 10, 7.5, false},
               {"giving its last half-wave, made slow on it", -0.4, 36, 7.5, false},
               {"giving its last half-wave, made to hold in its tail", -0.4, 42, 0.0, true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Rig rig;
    for (HPFilter& filter : rig.filters) {
      filter.cutoff = 5000.0;
      filter.recompute();
    }
    auto swing = [](size_t i) { return (i / 20) % 2 ? -0.4f : 0.4f; };
    std::vector<float> wave(4800);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = swing(i);
    rig.run(wave);
    HPFilter plain = rig.filters[0];
    // Weighed evenly, the wave gives nothing.
    rig.release.begin(rig.filters.data(), 1, {{-0.4, -0.4}, {test.given, test.given}}, 40.0, 1.0, kFade, 8.0);
    std::vector<float> x(2400, 0.0f);
    for (size_t i = 0; i < 40; ++i) x[i] = swing(wave.size() + i);
    if (test.rings) std::copy_n(std::begin({0.1f, 0.05f, 0.02f}), 3, x.begin() + 40);
    HPFilter slow = plain;
    slow.cutoff = test.cutoff;
    slow.recompute();
    std::vector<float> heard, alone;
    for (size_t i = 0; i < x.size();) {
      uint64_t due = 0;
      if (rig.release.framesToDecision(&due) == 0) rig.release.decide(due, {1.0, 1.0}, false);
      if (i == test.changeAt) {
        for (HPFilter& filter : rig.filters) filter.takeSettings(slow);
        plain.takeSettings(slow);
        rig.release.coefficientsChanged(rig.filters.data());
      }
      const size_t n = std::min(
          {x.size() - i, rig.release.framesToDecision(nullptr), i < test.changeAt ? test.changeAt - i : SIZE_MAX});
      std::vector<float> part(x.begin() + std::ptrdiff_t(i), x.begin() + std::ptrdiff_t(i + n));
      const std::vector<float> letting = rig.run(part);
      heard.insert(heard.end(), letting.begin(), letting.end());
      plain.process(part.data(), int32_t(part.size()));
      alone.insert(alone.end(), part.begin(), part.end());
      i += n;
    }
    EXPECT_GT(std::fabs(alone[300]), 0.02f) << "the filter alone keeps part of the song";
    EXPECT_LT(std::fabs(heard[300]), 0.05f * std::fabs(alone[300]));
    float step = 0.0f, beyond = 0.0f;
    for (size_t i = 42; i < heard.size(); ++i) step = std::max(step, std::fabs(heard[i] - heard[i - 1]));
    for (size_t i = 40; i < heard.size(); ++i) beyond = std::max(beyond, std::fabs(heard[i]) - std::fabs(alone[i]));
    EXPECT_LE(step, 0.05f) << "past the fall";
    // Where the tail rings, a fast filter gives it without the pulse the level left,
    // which can lie on the other side of zero until the filter is made to hold.
    if (!test.rings) {
      EXPECT_LE(beyond, 0.01f) << "further from zero than the filter alone";
    }
  }
}

}  // namespace
