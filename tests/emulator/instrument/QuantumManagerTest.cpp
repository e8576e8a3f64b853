/*
 * Checks the timer list that splits rendering at the samples where timers are due. advance moves
 * the clock to the request or to the front entry's due sample, whichever is nearer. Reaching a due
 * sample sets a mark, and the next call runs the front timer, answering 0 while another entry is
 * due at that same sample. A timer's answer to fire is its delay, so it comes due at the current
 * sample plus that delay, and adding a timer fires it at once. Entries stay sorted by due sample,
 * ties in the order added.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "instrument/QuantumManager.h"

namespace {

using zelvane::QuantumEntry;
using zelvane::QuantumManager;
using zelvane::QuantumTimer;

// Used as a period, it stops a timer from running again once its script is spent; as a due sample,
// it marks an entry that never runs.
constexpr int64_t kNever = QuantumTimer::kNever;

// Records every run as (name, sample) and answers with the next scripted delay, then
// with its period.
class LoggingTimer : public QuantumTimer {
 public:
  // One run: which timer ran, and at what sample of the list's clock.
  struct Firing {
    int name;
    uint64_t at;
    bool operator==(const Firing&) const = default;
  };

  LoggingTimer(int name, const QuantumManager& list, std::vector<Firing>& log, int64_t period,
               std::deque<int64_t> script = {})
      : name_(name), list_(list), log_(log), period_(period), script_(std::move(script)) {}

  // Reads now() from the list at the moment of the run, so each log entry shows the sample at
  // which advance fired it; the answer is the delay to the next run.
  int64_t fire(double rate) override {
    lastRate = rate;
    log_.push_back({name_, list_.now()});
    if (script_.empty()) return period_;
    const int64_t delay = script_.front();
    script_.pop_front();
    return delay;
  }

  // The rate the list passed on the latest run, compared against setRate.
  double lastRate = 0.0;

 private:
  int name_;
  const QuantumManager& list_;
  std::vector<Firing>& log_;
  int64_t period_;
  std::deque<int64_t> script_;
};

// Overrides nothing, so it answers with the base fire, which the tests show is kNever.
class IdleTimer : public QuantumTimer {};

using Firing = LoggingTimer::Firing;

// Repeats advance while it answers 0, as the render loop does.
uint64_t advanceToRender(QuantumManager& list, uint64_t requested) {
  uint64_t samples = 0;
  // The cap of 1000 calls keeps a timer that answers 0 forever from hanging the test; 0 comes back
  // if the cap is reached.
  for (int calls = 0; calls < 1000 && samples == 0; ++calls) samples = list.advance(requested);
  return samples;
}

TEST(QuantumManagerAdvance, EmptyListAdvancesByTheRequest) {
  QuantumManager list(32);
  EXPECT_EQ(list.advance(100), 100u);
  EXPECT_EQ(list.advance(7), 7u);
  EXPECT_EQ(list.now(), 107u);
  // With no timers nothing is ever due, and the rate stays at 1.0 until setRate.
  EXPECT_FALSE(list.isDue());
  EXPECT_EQ(list.rate(), 1.0);
}

TEST(QuantumManagerAdvance, TimerWithDefaultFireIsNeverDue) {
  QuantumManager list(32);
  IdleTimer idle;
  EXPECT_EQ(list.addTimer(&idle, 5), 1);
  ASSERT_EQ(list.entries().size(), 1u);
  // The entry stays in the list, but its due sample is kNever, so advance never stops for it.
  EXPECT_EQ(list.entries()[0].due, static_cast<uint64_t>(kNever));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.advance(1000), 1000u);
  EXPECT_FALSE(list.isDue());
}

TEST(QuantumManagerAdvance, AddingRunsTheTimerAtOnceWithTheRate) {
  QuantumManager list(32);
  list.setRate(53267.0);
  std::vector<Firing> log;
  LoggingTimer timer(1, list, log, 40);
  list.advance(10);
  list.addTimer(&timer, 9);
  EXPECT_EQ(log, (std::vector<Firing>{{1, 10}}));
  EXPECT_EQ(timer.lastRate, 53267.0);
  ASSERT_EQ(list.entries().size(), 1u);
  // Due 50 is the sample 10 at which it was added plus the 40 its run answered.
  EXPECT_EQ(list.entries()[0].due, 50u);
  EXPECT_EQ(list.entries()[0].id, 9u);
}

TEST(QuantumManagerAdvance, TimersDueAtTheSameSampleRunOnePerCallInTheOrderAdded) {
  QuantumManager list(32);
  std::vector<Firing> log;
  // Both answer 10 when added at sample 0, so both are due at 10; after that they answer their
  // periods, 50 and 70.
  LoggingTimer first(1, list, log, 50, {10});
  LoggingTimer second(2, list, log, 70, {10});
  list.addTimer(&first, 0);
  list.addTimer(&second, 0);
  log.clear();

  EXPECT_EQ(list.advance(4), 4u);
  EXPECT_EQ(list.advance(100), 6u);  // up to the due sample 10
  EXPECT_TRUE(list.isDue());
  EXPECT_TRUE(log.empty());  // the due timers run only at the next call
  EXPECT_EQ(list.advance(100), 0u);
  EXPECT_EQ(log, (std::vector<Firing>{{1, 10}}));
  EXPECT_EQ(list.advance(100), 50u);  // runs the second, then on to sample 60
  EXPECT_EQ(log, (std::vector<Firing>{{1, 10}, {2, 10}}));
  EXPECT_EQ(list.now(), 60u);
}

TEST(QuantumManagerAdvance, RenderLoopRunsEveryTimerAtItsExactSamples) {
  QuantumManager list(32);
  std::vector<Firing> log;
  // Period 1 makes a timer due at every sample, so each render block is split into single samples.
  const std::map<int, int64_t> periods = {{1, 1}, {2, 7}, {3, 100}, {4, 256}, {5, 333}};
  std::vector<std::unique_ptr<LoggingTimer>> timers;
  for (const auto& [name, period] : periods) {
    timers.push_back(std::make_unique<LoggingTimer>(name, list, log, period));
    list.addTimer(timers.back().get(), 0);
  }

  constexpr uint64_t kTotal = 5000;
  uint64_t rendered = 0;
  while (rendered < kTotal) {
    // Blocks of at most 256 frames, as a render callback would ask for; advance may split each one
    // at due samples.
    uint64_t frames = std::min<uint64_t>(256, kTotal - rendered);
    while (frames > 0) {
      const uint64_t samples = advanceToRender(list, frames);
      ASSERT_GT(samples, 0u);
      ASSERT_LE(samples, frames);
      frames -= samples;
      rendered += samples;
      // The clock starts at 0, so it must equal the samples rendered, with none skipped or counted
      // twice.
      ASSERT_EQ(list.now(), rendered);
    }
  }

  std::map<int, std::vector<uint64_t>> runs;
  for (const Firing& firing : log) runs[firing.name].push_back(firing.at);
  for (const auto& [name, period] : periods) {
    std::vector<uint64_t> expected;
    // A timer due exactly at the end runs only when rendering goes on.
    for (uint64_t at = 0; at < kTotal; at += period) expected.push_back(at);
    EXPECT_EQ(runs[name], expected) << "period " << period;
  }
}

TEST(QuantumManagerAdvance, ZeroDelayRunsAgainAtTheSameSample) {
  QuantumManager list(32);
  std::vector<Firing> log;
  // After its first run at 0 it answers 5, then 0 twice, then 20; kNever as the period stops it
  // after that.
  LoggingTimer timer(1, list, log, kNever, {5, 0, 0, 20});
  list.addTimer(&timer, 0);
  EXPECT_EQ(list.advance(100), 5u);
  EXPECT_EQ(list.advance(100), 0u);
  EXPECT_EQ(list.advance(100), 0u);
  EXPECT_EQ(list.advance(100), 20u);
  EXPECT_EQ(log, (std::vector<Firing>{{1, 0}, {1, 5}, {1, 5}, {1, 5}}));
}

TEST(QuantumManagerRegistration, MoreTimersThanReservedStayOrdered) {
  QuantumManager list(32);
  std::vector<Firing> log;
  std::vector<std::unique_ptr<LoggingTimer>> timers;
  // The start of the reserved storage, kept to check that nothing is reallocated while the list
  // fills to 32.
  const QuantumEntry* const reserved = list.entries().data();
  for (int i = 0; i < 40; ++i) {
    // Due samples 39, 38, ... 0: every insertion goes to the front.
    timers.push_back(std::make_unique<LoggingTimer>(i, list, log, kNever, std::deque<int64_t>{39 - i}));
    list.addTimer(timers.back().get(), static_cast<uint64_t>(i));
    // The reserved room takes 32 entries without allocating.
    if (i == 31) {
      EXPECT_EQ(list.entries().data(), reserved);
    }
  }
  ASSERT_EQ(list.entries().size(), 40u);
  // Sorted by due sample: the entry due at 0 is the one added last.
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(list.entries()[i].due, i);

  log.clear();
  // Each call runs at most one timer, so enough calls are allowed for all 40; once its script is
  // spent, each run timer answers kNever.
  for (int i = 0; i < 200 && log.size() < 40; ++i) list.advance(1000);
  ASSERT_EQ(log.size(), 40u);
  // Timer 39 - i was due at sample i, so the runs come in the reverse order of adding.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(log[i], (Firing{39 - i, static_cast<uint64_t>(i)}));
}

TEST(QuantumManagerRegistration, RemoveTimerTakesOnlyTheFirstEntryAndReportsItsWait) {
  QuantumManager list(32);
  std::vector<Firing> log;
  // Registered twice: the first add answers 30 and the second 10.
  LoggingTimer twice(1, list, log, kNever, {30, 10});
  IdleTimer other;
  list.addTimer(&twice, 1);  // due 30
  list.addTimer(&twice, 2);  // due 10: first in list order
  list.addTimer(&other, 3);
  list.advance(4);

  // The entry due at 10 comes first in list order; its wait is 10 minus the current sample 4.
  EXPECT_EQ(list.removeTimer(&twice), 6u);
  ASSERT_EQ(list.entries().size(), 2u);
  EXPECT_EQ(list.entries()[0].timer, &twice);
  EXPECT_EQ(list.entries()[0].id, 1u);
  // The remaining entry, due at 30, waits 26 from sample 4.
  EXPECT_EQ(list.removeTimer(&twice), 26u);
  EXPECT_EQ(list.removeTimer(&twice), 0u);  // no longer registered
  ASSERT_EQ(list.entries().size(), 1u);
  EXPECT_EQ(list.entries()[0].timer, &other);
}

TEST(QuantumManagerRegistration, RemovalClearsTheDueMarkSoTheNextFrontIsNotRun) {
  QuantumManager list(32);
  std::vector<Firing> log;
  LoggingTimer a(1, list, log, kNever, {10});
  LoggingTimer b(2, list, log, kNever, {10});
  list.addTimer(&a, 0);
  list.addTimer(&b, 0);
  log.clear();
  EXPECT_EQ(list.advance(50), 10u);
  ASSERT_TRUE(list.isDue());
  // Removing the front clears the mark, even though b is due at this same sample.
  list.removeTimer(&a);
  EXPECT_FALSE(list.isDue());
  // b is due at this very sample; it runs one call later than it would have.
  EXPECT_EQ(list.advance(50), 0u);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(list.advance(50), 50u);
  EXPECT_EQ(log, (std::vector<Firing>{{2, 10}}));
}

TEST(QuantumManagerRegistration, DetachAndReaddResumesTheRemainingDelay) {
  QuantumManager list(32);
  std::vector<Firing> log;
  // A timer that answers its first call with a pending delay, as a detached streamer does.
  LoggingTimer timer(1, list, log, 100);
  list.addTimer(&timer, 0);
  list.advance(30);
  // Added at 0 with period 100, it is due at 100; at sample 30 the wait left is 70.
  const uint64_t pending = list.removeTimer(&timer);
  EXPECT_EQ(pending, 70u);
  // The pending wait becomes the new timer's first answer, so it resumes where the old one
  // stopped.
  LoggingTimer resumed(2, list, log, 100, {static_cast<int64_t>(pending)});
  list.advance(500);
  list.addTimer(&resumed, 0);
  // Re-added at sample 530, it comes due after the 70 samples it still had to wait.
  EXPECT_EQ(list.entries()[0].due, 530u + 70u);
}

TEST(QuantumManagerReschedule, MatchingEntriesMoveAndTheListIsSorted) {
  struct Case {
    const char* name;
    bool byId;  // else the timer of the first id-7 entry
    uint64_t id;
    uint64_t delay;
    std::vector<uint64_t> dueOrderIds;  // ids in list order afterwards
    std::vector<uint64_t> dues;
  };
  // Before each case, at sample 100: id 1 is due at 110, id 2 at 120, and two id-7 entries at 130
  // and 140; a moved entry's due sample is 100 plus the delay.
  const Case cases[] = {
      {"id to the front", true, 7, 0, {7, 7, 1, 2}, {100, 100, 110, 120}},
      {"id to the back", true, 7, 500, {1, 2, 7, 7}, {110, 120, 600, 600}},
      {"timer to the middle", false, 0, 15, {1, 7, 2, 7}, {110, 115, 120, 140}},
      {"unknown id: nothing", true, 99, 0, {1, 2, 7, 7}, {110, 120, 130, 140}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuantumManager list(32);
    std::vector<Firing> log;
    LoggingTimer a(1, list, log, kNever, {10});
    LoggingTimer b(2, list, log, kNever, {20});
    LoggingTimer c1(3, list, log, kNever, {30});
    LoggingTimer c2(4, list, log, kNever, {40});
    list.advance(100);
    list.addTimer(&a, 1);
    list.addTimer(&b, 2);
    list.addTimer(&c1, 7);
    list.addTimer(&c2, 7);
    if (c.byId)
      list.rescheduleById(c.id, c.delay);
    else
      list.rescheduleTimer(&c1, c.delay);
    std::vector<uint64_t> ids, dues;
    for (const QuantumEntry& entry : list.entries()) {
      ids.push_back(entry.id);
      dues.push_back(entry.due);
    }
    EXPECT_EQ(ids, c.dueOrderIds);
    EXPECT_EQ(dues, c.dues);
  }
}

TEST(QuantumManagerReschedule, MovingTheDueFrontLetsTheNextEntryRunAtOnce) {
  QuantumManager list(32);
  std::vector<Firing> log;
  LoggingTimer a(1, list, log, kNever, {10});
  LoggingTimer b(2, list, log, kNever, {20});
  list.addTimer(&a, 0);
  list.addTimer(&b, 0);
  log.clear();
  EXPECT_EQ(list.advance(50), 10u);
  // a moves to 40, while the mark set at sample 10 stays.
  list.rescheduleTimer(&a, 30);
  EXPECT_TRUE(list.isDue());  // a reschedule leaves the mark
  // The front is now b (due 20), and it runs at sample 10 on the next call.
  list.advance(50);
  EXPECT_EQ(log, (std::vector<Firing>{{2, 10}}));
}

}  // namespace
