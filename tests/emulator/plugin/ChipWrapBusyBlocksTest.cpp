// A block that finds the instance busy runs while a control call holds it, so it may
// touch only what the audio thread owns. Under ThreadSanitizer this shows anything that
// such a block shares with a rate change or a file opened, while very short songs end
// on every few frames and the high-pass lets go of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HeldLevelSongs.h"
#include "InstancePlayback.h"
#include "TempDir.h"

namespace {

using namespace held_level_songs;
using plugin_test::packOf;

constexpr int32_t kPlayback = 384;
constexpr int32_t kClockPreset = 256;
constexpr int32_t kPitch = 259;
constexpr int32_t kQuality = 261;

// Forty songs of 1 to 20 samples: DAC levels, levels held to the end, blips and tones.
std::vector<std::string> veryShortSongs(std::mt19937& random) {
  std::vector<std::string> songs;
  for (int k = 0; k < 40; ++k) {
    const uint32_t ticks = 1 + random() % 20;
    switch (random() % 4) {
      case 0:
        songs.push_back(heldDac(ticks));
        break;
      case 1:
        songs.push_back(endsOnALevel(ticks + 4, 1 + random() % 4, int(random() % 256)));
        break;
      case 2:
        songs.push_back(endsAfterABlip(ticks + 8, ticks % 3));
        break;
      default:
        songs.push_back(tone(ticks));
        break;
    }
  }
  return songs;
}

// What the audio thread has done, and what the control threads wait on. Relaxed: the
// pacing orders nothing between the threads, so that the checker sees every access the
// instance itself leaves unordered.
struct AudioProgress {
  std::atomic<uint64_t> blocks{0};
  std::atomic<bool> done{false};

  void addBlock() { blocks.fetch_add(1, std::memory_order_relaxed); }
  void finish() { done.store(true, std::memory_order_relaxed); }
  bool finished() const { return done.load(std::memory_order_relaxed); }
  // Until count more blocks were processed, or the audio thread stopped.
  void waitBlocks(uint64_t count) const {
    const uint64_t target = blocks.load(std::memory_order_relaxed) + count;
    while (!finished() && blocks.load(std::memory_order_relaxed) < target) std::this_thread::yield();
  }
};

// One audio thread plays packs of very short songs in blocks of 1 to 512 frames, with
// song commands and pitch, clock and converter changes among them. Beside it one control
// thread sets one of eight rates every few blocks, and another opens packs, now and then
// after a suspend. Every sample stays a number.
TEST(ChipWrapBusyBlocks, RateChangesAndOpensRacingSongEndsLeaveBusyBlocksAlone) {
  constexpr uint64_t kBlocks = 2500;
  const double rates[] = {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0};
  testing_support::TempDir folder;
  std::mt19937 random(85);
  std::vector<std::vector<uint8_t>> packs;
  for (int p = 0; p < 4; ++p)
    packs.push_back(
        plugin_test::mediaBlock(packOf(folder, "pack" + std::to_string(p) + ".zip", veryShortSongs(random))));

  acme::ChipWrap wrap(nullptr, "MD");
  {
    const OvkaAudioConfig config = makeOvkaAudioConfig(48000.0, 512);
    wrap.setAudioConfig(&config);
    wrap.activate(nullptr, 0, kOvkaInterfaceVersion);
    ASSERT_EQ(plugin_test::applyMediaBlock(wrap, packs[0]), 0);
  }
  AudioProgress progress;
  std::atomic<uint64_t> nonFinite{0};

  std::thread audio([&] {
    std::mt19937 dice(1);
    const int32_t commands[][2] = {{ChipController::kNextSong, 1},   {ChipController::kPreviousSong, 1},
                                   {ChipController::kSelectSong, 3}, {ChipController::kRestart, 1},
                                   {ChipController::kStop, 1},       {ChipController::kPlay, 1},
                                   {ChipController::kSeek, 0}};
    auto input = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    for (uint64_t b = 0; b < kBlocks; ++b) {
      const auto frames = int32_t(1 + dice() % 512);
      input->count = 0;
      auto add = [&](int32_t index, float value) {
        input->events[input->count++] = plugin_test::parameterEvent(index, value, uint32_t(dice() % uint32_t(frames)));
      };
      if (dice() % 3 == 0) {
        const int32_t* command = commands[dice() % 7];
        add(kPlayback + command[0], float(command[1]));
      }
      if (dice() % 40 == 0) add(kPitch, float(int(dice() % 201) - 100));
      if (dice() % 60 == 0) add(kClockPreset, float(dice() % 4));
      if (dice() % 60 == 0) add(kQuality, float(dice() % 11));
      std::sort(input->events, input->events + input->count,
                [](const OvkaEvent& a, const OvkaEvent& c) { return a.frameOffset < c.frameOffset; });
      wrap.process(outputs, frames, input->list(), nullptr, nullptr);
      for (int32_t i = 0; i < frames; ++i) {
        if (!std::isfinite(left[size_t(i)]) || !std::isfinite(right[size_t(i)])) nonFinite.fetch_add(1);
      }
      progress.addBlock();
    }
    progress.finish();
  });
  std::thread rateChanges([&] {
    std::mt19937 dice(2);
    while (!progress.finished()) {
      progress.waitBlocks(1 + dice() % 8);
      const OvkaAudioConfig config = makeOvkaAudioConfig(rates[dice() % 8], 512);
      wrap.setAudioConfig(&config);
    }
  });
  std::thread opens([&] {
    std::mt19937 dice(3);
    while (!progress.finished()) {
      progress.waitBlocks(4 + dice() % 24);
      const bool suspending = dice() % 4 == 0;
      if (suspending) wrap.suspend();
      plugin_test::applyMediaBlock(wrap, packs[dice() % packs.size()]);
      if (suspending) wrap.resume();
    }
  });
  audio.join();
  rateChanges.join();
  opens.join();
  EXPECT_EQ(nonFinite.load(), 0u);
}

}  // namespace
