// The instance lets go of a song that ended only while every other console has been at
// rest for as long as the chain remembers: never under a note that still sounds, and not
// kept from it by a console that only looks as if it sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Aftermath.h"
#include "ArchiveBytes.h"
#include "HeldLevelSongs.h"
#include "InstancePlayback.h"
#include "TempDir.h"
#include "plugin/ChipWrap.h"

namespace {

using namespace held_level_songs;
using plugin_test::Aftermath;
using plugin_test::aftermath;

constexpr int32_t kBlock = 256;
constexpr int32_t kLayerOn = 512;  // + 16 x layer index: whether the layer plays
constexpr int32_t kInstrumentParameters = 768;
constexpr int32_t kChannel3Mode = kInstrumentParameters + 159;  // 2: CSM
constexpr int32_t kDacSelection = kInstrumentParameters + 149;  // 2: the DAC mode
constexpr int32_t kOp4SsgShape = kInstrumentParameters + 9;     // 1 to 8: an SSG-EG shape
constexpr int32_t kStop = 384 + ChipController::kStop;

using plugin_test::note;
using plugin_test::setting;
using plugin_test::Timed;

// The left output of an instance that opened the file (none: no file) before its first
// block, for frames host frames at rate in blocks of kBlock; the events, in time order,
// sent at their frames.
std::vector<float> played(const std::string& path, double rate, size_t frames, const std::vector<Timed>& events) {
  return plugin_test::played(plugin_test::Playback(path, rate, kBlock, events), frames);
}

// Only layer 3 plays, on channel 3 in CSM mode. A note on and off on one frame latches a
// start of timer A that keys the channel once after the note has ended, and it rings out
// from there: a Stop while it rings changes nothing that is heard.
TEST(ChipWrapRest, AStopNeverCutsACsmNoteThatStillRings) {
  constexpr double kRate = 48000.0;
  constexpr size_t kNote = 4800;
  constexpr size_t kFrames = 9600;
  const std::vector<Timed> notes = {setting(0, kLayerOn, 0.0f), setting(0, kLayerOn + 16 * 2, 1.0f),
                                    setting(0, kChannel3Mode, 2.0f), note(kNote, true), note(kNote, false)};
  std::vector<Timed> stopped = notes;
  stopped.push_back(setting(5000, kStop, 1.0f));
  const std::vector<float> alone = played("", kRate, kFrames, notes);
  float peak = 0.0f;
  for (size_t i = kNote; i < kFrames; ++i) peak = std::max(peak, std::fabs(alone[i]));
  ASSERT_GT(peak, 0.05f) << "the note is heard";
  const std::vector<float> withStop = played("", kRate, kFrames, stopped);
  size_t first = 0;
  while (first < kFrames && withStop[first] == alone[first]) ++first;
  EXPECT_EQ(first, kFrames) << "the Stop changed the output from frame " << first;
}

// What adds nothing does not keep a console from rest: the instrument's DAC mode, which
// holds the DAC of its consoles on at its centre while no sample plays, and an SSG-EG
// shape on its operators, with no note or after a note that has ended. Where a song
// starts after a level the music held, the chain still lets go of it, and makes no step
// where the level is taken away.
TEST(ChipWrapRest, WhatAddsNothingLetsASongStartLetGo) {
  constexpr double kRate = 44100.0;
  constexpr size_t kBoundary = 13230;  // 0.3 s
  testing_support::TempDir folder;
  const std::string pack = folder.write(
      "dac-then-tone.zip", testing_support::zipBytes({{"s0.vgm", heldDac(kBoundary)}, {"s1.vgm", tone(8820)}}));
  const std::string alone = folder.write("tone.vgm", tone(8820));
  const auto frames = kBoundary + size_t(0.07 * kRate);
  const Aftermath reference = aftermath(played(alone, kRate, size_t(0.07 * kRate), {}), 0, kRate);
  const struct Case {
    const char* name;
    std::vector<Timed> events;
  } cases[] = {
      {"the DAC mode off", {setting(0, kDacSelection, 1.0f)}},
      {"the DAC mode on", {setting(0, kDacSelection, 2.0f)}},
      {"an SSG-EG shape", {setting(0, kOp4SsgShape, 1.0f)}},
      {"the last SSG-EG shape", {setting(0, kOp4SsgShape, 8.0f)}},
      {"an SSG-EG shape after a note", {setting(0, kOp4SsgShape, 1.0f), note(0, true), note(441, false)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin_test::expectNoStep(aftermath(played(pack, kRate, frames, c.events), kBoundary, kRate), reference);
  }
}

}  // namespace
