#pragma once
// A held note on an instance, played by an audio thread paced like a host's (256-frame
// blocks at 48 kHz, one every 5.3 ms), for benchmarks of control calls made meanwhile.
// A block that found the instance busy keeps only the high-pass's tail of what played
// before, a level that falls slowly from the note's offset with nothing of its wave: after
// the note's attack, a block whose swing (highest sample less lowest) is under a tenth of
// the first judged block's ("loud") counts as silent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugin/ChipWrap.h"

// The longest and the mean of some timed calls, for a benchmark's counters.
class CallTimes {
 public:
  void add(std::chrono::steady_clock::duration d) {
    longest_ = std::max(longest_, d);
    total_ += d;
    ++count_;
  }

  void report(benchmark::State& state, const std::string& name) const {
    state.counters[name + "MaxUs"] = microseconds(longest_);
    state.counters[name + "MeanUs"] = microseconds(total_) / static_cast<double>(std::max(count_, 1));
  }

  static double microseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
  }

 private:
  std::chrono::steady_clock::duration longest_{}, total_{};
  int count_ = 0;
};

class HeldNoteBlocks {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr double kHostRate = 48000.0;
  static constexpr int32_t kHostBlock = 256;
  static constexpr auto kBlockTime = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * kHostBlock / kHostRate));

  // Starts the note and the blocks; returns once a few blocks after the attack played.
  explicit HeldNoteBlocks(acme::ChipWrap& wrap) : wrap_(wrap), thread_([this] { play(); }) { waitForBlocks(4); }
  ~HeldNoteBlocks() { stop(); }
  HeldNoteBlocks(const HeldNoteBlocks&) = delete;
  HeldNoteBlocks& operator=(const HeldNoteBlocks&) = delete;

  // One to two blocks' time, at no fixed phase to the blocks, as a host's control thread
  // does not know when the audio thread runs.
  void pause() {
    jitter_ = jitter_ * 1664525u + 1013904223u;
    std::this_thread::sleep_for(kBlockTime + kBlockTime * (jitter_ >> 16) / 65536);
  }

  // Plays a few more blocks, so that what the last call handed over is heard, then stops.
  void stop() {
    if (!thread_.joinable()) return;
    waitForBlocks(4);
    playing_.store(false);
    thread_.join();
  }

  // The blocks' counters; call after stop.
  void report(benchmark::State& state) const {
    const auto judged = static_cast<double>(std::max<uint64_t>(blocks_.load(), 1));
    state.counters["silent"] = static_cast<double>(silent_);
    state.counters["blocks"] = static_cast<double>(blocks_.load());
    state.counters["blockMaxUs"] = CallTimes::microseconds(longestBlock_);
    state.counters["blockMeanUs"] = CallTimes::microseconds(totalBlock_) / judged;
    state.counters["loud"] = loud_;
  }

 private:
  static constexpr int kAttackBlocks = 8;
  static constexpr float kSilentShare = 0.1f;

  void waitForBlocks(uint64_t count) const {
    const uint64_t until = blocks_.load() + count;
    while (blocks_.load() < until) std::this_thread::sleep_for(kBlockTime);
  }

  void play() {
    auto input = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
    auto output = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
    std::vector<float> left(kHostBlock), right(kHostBlock);
    float* outputs[2] = {left.data(), right.data()};
    input->count = 1;
    OvkaEvent& note = input->events[0];
    note = OvkaEvent{};
    note.kind = 0x90;
    note.flags = 1;
    note.midi[0] = 0x90;
    note.midi[1] = 69;
    note.midi[2] = 100;
    Clock::time_point due = Clock::now();
    for (uint64_t n = 0; playing_.load(); ++n) {
      std::this_thread::sleep_until(due);
      due += kBlockTime;
      const Clock::time_point start = Clock::now();
      wrap_.process(outputs, kHostBlock, input->list(), output->list(), nullptr);
      const Clock::duration took = Clock::now() - start;
      input->count = 0;
      if (n < kAttackBlocks) continue;
      longestBlock_ = std::max(longestBlock_, took);
      totalBlock_ += took;
      const auto [lowest, highest] = std::minmax_element(left.begin(), left.end());
      const float swing = *highest - *lowest;
      if (loud_ == 0.0f) loud_ = swing;
      if (swing < kSilentShare * loud_) ++silent_;
      blocks_.fetch_add(1);
    }
  }

  acme::ChipWrap& wrap_;
  std::atomic<bool> playing_{true};
  std::atomic<uint64_t> blocks_{0};
  // The audio thread's own until it is joined.
  uint64_t silent_ = 0;
  float loud_ = 0.0f;
  Clock::duration longestBlock_{}, totalBlock_{};
  uint32_t jitter_ = 12345;
  std::thread thread_;
};
