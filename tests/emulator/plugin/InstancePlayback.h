#pragma once
// A whole instance played block by block as the engine plays it: a music file opened (or
// none), events sent at their frames, something done before chosen blocks, and the left
// output gathered.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveBytes.h"
#include "MediaBlock.h"
#include "ParameterEvent.h"
#include "TempDir.h"
#include "plugin/ChipWrap.h"

namespace plugin_test {

// An event and the host frame it is sent at.
struct Timed {
  size_t frame;
  OvkaEvent event;
};

inline Timed setting(size_t frame, int32_t index, float value) { return {frame, parameterEvent(index, value)}; }

// A note on or off of key 60.
inline Timed note(size_t frame, bool on) {
  OvkaEvent e{};
  e.kind = on ? OVKA_EVENT_NOTE_ON : OVKA_EVENT_NOTE_OFF;
  e.index = 60;
  e.value = 0.8f;
  e.noteId = 60;
  e.tuning = kOvkaNoRawMidi;
  return {frame, e};
}

// What happens to an instance before the block that starts at a host frame.
using BeforeBlock = std::function<void(acme::ChipWrap&, size_t frame)>;

struct Playback {
  Playback(std::string file, double hostRate = 44100.0, int32_t blockFrames = 256, std::vector<Timed> timed = {})
      : path(std::move(file)), rate(hostRate), block(blockFrames), events(std::move(timed)) {}

  std::string path;  // empty: no file
  double rate;
  int32_t block;
  std::vector<Timed> events;  // in time order
  BeforeBlock beforeBlock;
  // Off: a chain that never lets go of a song that ended.
  bool releasesEndings = true;
};

// The left output of frames host frames.
inline std::vector<float> played(const Playback& playback, size_t frames) {
  acme::ChipWrap wrap(nullptr, "MD");
  wrap.setReleasesEndings(playback.releasesEndings);
  if (playback.path.empty()) {
    const OvkaAudioConfig config = makeOvkaAudioConfig(playback.rate, playback.block);
    wrap.setAudioConfig(&config);
    wrap.activate(nullptr, 0, kOvkaInterfaceVersion);
  } else {
    EXPECT_EQ(activateAndOpen(wrap, playback.path, playback.rate, playback.block), 0);
  }
  const auto block = static_cast<size_t>(playback.block);
  auto input = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  std::vector<float> left(block), right(block), all;
  float* outputs[2] = {left.data(), right.data()};
  size_t next = 0;
  while (all.size() < frames) {
    if (playback.beforeBlock) playback.beforeBlock(wrap, all.size());
    input->count = 0;
    for (; next < playback.events.size() && playback.events[next].frame < all.size() + block; ++next) {
      OvkaEvent& e = input->events[input->count++];
      e = playback.events[next].event;
      e.frameOffset = static_cast<uint32_t>(playback.events[next].frame - all.size());
    }
    wrap.process(outputs, playback.block, input->list(), nullptr, nullptr);
    all.insert(all.end(), left.begin(), left.end());
  }
  all.resize(frames);
  return all;
}

// A zip of the songs, in order, written into the folder; its path.
inline std::string packOf(testing_support::TempDir& folder, const std::string& name,
                          const std::vector<std::string>& songs) {
  std::vector<testing_support::ArchiveMember> members;
  for (size_t i = 0; i < songs.size(); ++i) {
    std::string name = "s";
    name += std::to_string(i);
    name += ".vgm";
    members.push_back({name, songs[i]});
  }
  return folder.write(name, testing_support::zipBytes(members));
}

}  // namespace plugin_test
