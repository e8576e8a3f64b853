// Where songs end close together, through a whole instance: however short the songs and
// however close the song commands, the endings add up to no more than the songs do alone;
// a song's last frames come out as through a chain that never lets go of a song, whatever
// follows and at every clock; what the output high-pass lets go of leaves no step and no
// pulse; and no start changes a note played on the instrument.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Aftermath.h"
#include "HeldLevelSongs.h"
#include "InstancePlayback.h"
#include "SongEndChecks.h"
#include "TempDir.h"

namespace {

using namespace held_level_songs;
using plugin_test::packOf;
using plugin_test::Playback;
using plugin_test::played;
using plugin_test::setting;
using plugin_test::Timed;
using namespace plugin_test::song_end_checks;

// Peaks above what the songs reach alone that are still theirs (rounding, ringing).
constexpr float kPeakMargin = 0.05f;

bool allFinite(const std::vector<float>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](float v) { return std::isfinite(v); });
}

// The peak of a song played once, alone, through a new instance.
class AlonePeaks {
 public:
  explicit AlonePeaks(double rate) : rate_(rate) {}
  float of(const std::string& song) {
    auto found = peaks_.find(song);
    if (found != peaks_.end()) return found->second;
    const std::string path = packOf(folder_, "alone.zip", {song, silence(4410)});
    const float peak = peakOf(played(Playback(path, rate_), size_t(0.1 * rate_)));
    peaks_[song] = peak;
    return peak;
  }

 private:
  testing_support::TempDir folder_;
  double rate_;
  std::map<std::string, float> peaks_;
};

struct Kind {
  const char* name;
  std::function<std::string(uint32_t)> song;
};

const Kind kKinds[] = {
    {"the DAC at its top", [](uint32_t ticks) { return heldDac(ticks); }},
    {"a PSG tone", [](uint32_t ticks) { return tone(ticks); }},
    {"an FM note", [](uint32_t ticks) { return fmNote(ticks); }},
};

// Packs of songs of 1 to 20 samples, a few or many, between two silences; and one such
// song that plays again at each of its ends: nothing adds up past what the same sound
// reaches alone (held for 20 ms, where songs of a sample or two give its level back to
// back), whatever the chips.
TEST(ChipWrapSongEnds, SongsShorterThanTheChainsDelayAddUpToNoMoreThanOneAlone) {
  constexpr double kRate = 44100.0;
  testing_support::TempDir folder;
  AlonePeaks alone(kRate);
  for (const Kind& kind : kKinds) {
    const float held = alone.of(kind.song(882));
    ASSERT_GT(held, 0.1f) << kind.name << " is heard alone";
    for (const uint32_t ticks : {1u, 2u, 5u, 12u, 20u}) {
      const std::string song = kind.song(ticks);
      const float bound = std::max(held, alone.of(song)) + kPeakMargin;
      for (const int count : {6, 100}) {
        SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(count) + " songs of " + std::to_string(ticks));
        std::vector<std::string> songs{silence(1000)};
        songs.insert(songs.end(), size_t(count), song);
        songs.push_back(silence(1000));
        const auto frames = size_t(kRate * (0.05 + count * ticks / kTicksPerSecond));
        const std::vector<float> heard = played(Playback(packOf(folder, "pack.zip", songs)), frames);
        EXPECT_TRUE(allFinite(heard));
        EXPECT_LE(peakOf(heard), bound);
      }
      SCOPED_TRACE(std::string(kind.name) + " of " + std::to_string(ticks) + ", played again at each end");
      const std::vector<float> again = played(Playback(folder.write("again.vgm", song)), size_t(0.05 * kRate));
      EXPECT_LE(peakOf(again), bound);
    }
  }
}

// Song commands a few frames apart while the songs hold a level, some of them in one
// block, sent as an automated parameter would: no more than one song alone, and the same
// samples at every block size (events land on four-frame steps of a block).
TEST(ChipWrapSongEnds, SongCommandsFramesApartAddNothingUp) {
  constexpr double kRate = 44100.0;
  constexpr size_t kFirst = 8820;  // 0.2 s into the first song
  testing_support::TempDir folder;
  const std::string pack = packOf(folder, "held.zip", {heldDac(22050), heldDac(22050), heldDac(22050)});
  AlonePeaks alone(kRate);
  const float bound = alone.of(heldDac(22050)) + kPeakMargin;
  const int32_t commands[][2] = {{ChipController::kNextSong, 1},     {ChipController::kPreviousSong, 1},
                                 {ChipController::kSelectSong, 2},   {ChipController::kRestart, 1},
                                 {ChipController::kSeek, 0},         {ChipController::kSelectSong, 0}};
  const struct Case {
    int count;
    size_t apart;
  } cases[] = {{2, 4}, {6, 4}, {20, 2}, {20, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " commands " + std::to_string(c.apart) + " frames apart");
    std::vector<Timed> events;
    for (int k = 0; k < c.count; ++k) {
      const int32_t* command = commands[k % 6];
      events.push_back(setting(kFirst + size_t(k) * c.apart, kPlayback + command[0], float(command[1])));
    }
    const auto frames = size_t(0.3 * kRate);
    const std::vector<float> reference = played(Playback(pack, kRate, 256, events), frames);
    EXPECT_LE(peakOf(reference), bound);
    for (const int32_t block : {4, 64, 512}) {
      EXPECT_TRUE(played(Playback(pack, kRate, block, events), frames) == reference) << "blocks of " << block;
    }
  }
}

// A song that ends on a level held for its last 88 samples: its level is heard for as
// many frames as through a chain that never lets go of a song, whatever follows it -
// short silent songs, short PSG songs, or the same file opened again a few frames after
// its end - and nothing of it is heard past them.
TEST(ChipWrapSongEnds, AHeldTailIsHeardForItsOwnFramesWhateverFollows) {
  testing_support::TempDir folder;
  const std::string held = endsOnALevel(2205, 88, 0xFF);
  const std::string path = folder.write("held.vgm", held);
  struct Case {
    std::string name;
    std::vector<std::string> after;  // songs after the held one, before a long silence
    size_t reopenAt = 0;             // or: the file opened again this many frames after its end
  };
  std::vector<Case> cases = {{"one silent song of 10 samples", {silence(10)}},
                             {"five silent songs of 10 samples", std::vector<std::string>(5, silence(10))}};
  for (const uint32_t ticks : {4u, 8u, 12u}) cases.push_back({"a PSG song of " + std::to_string(ticks), {tone(ticks)}});
  for (const size_t frames : {4u, 9u, 15u})
    cases.push_back({"opened again after " + std::to_string(frames), {}, frames});
  for (const double rate : {44100.0, 96000.0}) {
    const auto end = size_t(std::lround(2205 * rate / kTicksPerSecond));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " at " + std::to_string(rate));
      std::vector<std::string> songs{held};
      songs.insert(songs.end(), c.after.begin(), c.after.end());
      songs.push_back(silence(8820));
      Playback playback(packOf(folder, "pack.zip", songs), rate);
      if (c.reopenAt > 0) {
        // Blocks of one frame, to open it on any frame.
        playback.path = path;
        playback.block = 1;
        playback.beforeBlock = [media = plugin_test::mediaBlock(path), at = end + c.reopenAt](acme::ChipWrap& wrap,
                                                                                               size_t frame) mutable {
          if (frame == at) {
            EXPECT_EQ(plugin_test::applyMediaBlock(wrap, media), 0);
          }
        };
      }
      const size_t frames = end + size_t(0.01 * rate);
      const std::vector<float> heard = played(playback, frames);
      playback.releasesEndings = false;
      const std::vector<float> through = played(playback, frames);
      const size_t tail = framesAbove(through, 0.1f, end - size_t(0.004 * rate), frames);
      ASSERT_GT(tail, size_t(0.0015 * rate)) << "the held level is heard";
      EXPECT_NEAR(double(framesAbove(heard, 0.1f, end - size_t(0.004 * rate), frames)), double(tail), 2.0);
      EXPECT_NEAR(peakOf(heard, end - size_t(0.004 * rate)), peakOf(through, end - size_t(0.004 * rate)), 0.02);
    }
  }
}

// At every clock preset, the nine-slot one too, and with the chip keeping the song's own
// spacing at a clock other than the song's, a song that ends on the DAC held sounds as
// through a chain that never lets go of a song until its level falls (the high-pass
// starts letting go a few frames before), and its level is heard for as many frames.
TEST(ChipWrapSongEnds, EveryClockGivesTheEndingSongAsItSounds) {
  constexpr double kRate = 44100.0;
  testing_support::TempDir folder;
  const std::string pack = packOf(folder, "pack.zip", {endsOnALevel(2205, 441, 0xFF), silence(8820)});
  const auto frames = size_t(0.15 * kRate);
  for (const float preset : {0.0f, 1.0f, 2.0f, 3.0f}) {
    SCOPED_TRACE(preset);
    Playback playback(pack, kRate, 256, {setting(0, kClockPreset, preset)});
    const std::vector<float> heard = played(playback, frames);
    playback.releasesEndings = false;
    const std::vector<float> through = played(playback, frames);
    // Where the level falls through half its peak, after it.
    const float peak = peakOf(through);
    ASSERT_GT(peak, 0.2f);
    size_t fall = size_t(std::max_element(through.begin(), through.end()) - through.begin());
    while (fall < frames && through[fall] > 0.5f * peak) ++fall;
    ASSERT_LT(fall, frames) << "the level falls";
    size_t same = 0;
    while (same < frames && std::fabs(heard[same] - through[same]) < 1e-6f) ++same;
    EXPECT_GE(same + size_t(0.0003 * kRate), fall) << "apart from frame " << same << " on";
    auto positive = [](const std::vector<float>& samples) {
      return std::count_if(samples.begin(), samples.end(), [](float v) { return v > 0.1f; });
    };
    EXPECT_NEAR(double(positive(heard)), double(positive(through)), 2.0);
  }
}

// What the high-pass lets go of leaves no step and no pulse. Where the song's sound fell
// before its end (a tone that stops three samples before it), the output changes by at
// most 0.02 a frame from the end on; where it falls at the end, or a level is held across
// the start, no one-frame change within 2 ms of the end is larger than through a chain
// that never lets go of a song, plus 0.02; and the 10 ms means keep within 0.03 of what
// follows alone.
TEST(ChipWrapSongEnds, LettingGoLeavesNoStepAndNoPulse) {
  testing_support::TempDir folder;
  const std::string stopsEarly =
      song(vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90}) + waitTicks(2202) + vgmBytes({0x50, 0x9F}) + waitTicks(3),
           2205);
  const struct Case {
    const char* name;
    std::vector<std::string> songs;  // the ending song, then what follows
    double rate;
    bool fellBefore;
  } cases[] = {
      {"a tone that stops just before its end", {stopsEarly, silence(8820)}, 44100.0, true},
      {"a tone that stops just before its end, at 8 kHz", {stopsEarly, silence(8820)}, 8000.0, true},
      {"the DAC held, then silence", {heldDac(2205), silence(8820)}, 44100.0, false},
      {"the DAC held 10 ms, then silence", {endsOnALevel(2205, 441, 0xFF), silence(8820)}, 44100.0, false},
      {"a level held across the start", {heldDac(2205), heldDac(8820)}, 96000.0, false},
      {"a level held across the start, at 44.1 kHz", {heldDac(2205), heldDac(8820)}, 44100.0, false},
      {"the DAC held, then a tone", {heldDac(2205), tone(8820)}, 48000.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto end = size_t(std::lround(2205 * c.rate / kTicksPerSecond));
    const size_t frames = end + size_t(0.08 * c.rate);
    Playback playback(packOf(folder, "pack.zip", c.songs), c.rate);
    const std::vector<float> heard = played(playback, frames);
    playback.releasesEndings = false;
    const std::vector<float> through = played(playback, frames);
    // The song's end is heard a little after it, as the chain delays every song.
    const size_t near = end + size_t(0.002 * c.rate);
    if (c.fellBefore) {
      // From the frame after the sound's own last edge and its ringing, as the chain
      // gives them.
      size_t edge = 0;
      for (size_t i = end - size_t(0.002 * c.rate); i < near; ++i) {
        if (std::fabs(through[i] - through[i - 1]) > 0.01f) edge = i;
      }
      ASSERT_GT(edge, 0u) << "the tone's edge is heard";
      EXPECT_LE(largestStep(heard, edge + 1, frames), 0.02f);
    } else {
      EXPECT_LE(largestStep(heard, end - size_t(0.002 * c.rate), near + size_t(0.002 * c.rate)),
                largestStep(through, end - size_t(0.002 * c.rate), near + size_t(0.002 * c.rate)) + 0.02f);
    }
    plugin_test::Aftermath alone;
    const std::string next = packOf(folder, "next.zip", {c.songs[1]});
    alone = plugin_test::aftermath(played(Playback(next, c.rate), size_t(0.07 * c.rate)), 0, c.rate);
    const plugin_test::Aftermath after = plugin_test::aftermath(heard, end, c.rate);
    double worst = 0.0;
    for (size_t i = 0; i < after.means.size() && i < alone.means.size(); ++i)
      worst = std::max(worst, std::fabs(after.means[i] - alone.means[i]));
    EXPECT_LE(worst, 0.03) << "10 ms means apart from what follows alone";
  }
}

// After any song end, what the high-pass lets go of is what it was given: a tone, a wave
// or a blip cut by the end leaves no low pulse of its own. From 2 to 30 ms after the end
// the 10 ms means are no further from zero than through a chain that never lets go of a
// song (plus 0.005), and from 2 ms on the peak is no higher (plus 0.01): wherever the end
// falls in the wave, at 8 and 44.1 kHz, with the output high-pass at its default and at
// 100 Hz. A held DAC level still leaves nothing.
TEST(ChipWrapSongEnds, WhatIsLetGoOfIsWhatTheHighPassWasGiven) {
  constexpr uint32_t kTicks = 2205;
  testing_support::TempDir folder;
  struct Case {
    std::string name;
    std::vector<std::string> songs;  // the ending song first; a long silence follows
    uint32_t endTicks;
    bool stops = false;          // or: the one song stopped at endTicks
    bool leavesNothing = false;  // a level the high-pass had taken away
  };
  std::vector<Case> cases;
  // Where the end falls in a wave of about 1 kHz.
  for (const uint32_t phase : {0u, 11u, 22u, 33u}) {
    const uint32_t ticks = kTicks + phase;
    const std::string at = " ending at +" + std::to_string(phase);
    cases.push_back({"an FM tone of one operator" + at, {fmTone(ticks)}, ticks});
    cases.push_back({"an FM tone of four operators" + at, {fmTone(ticks, 4)}, ticks});
    cases.push_back({"a PSG tone" + at, {psgTone(ticks)}, ticks});
    cases.push_back({"the DAC swinging every 20 samples" + at, {dacWave(ticks)}, ticks});
  }
  cases.push_back({"an FM note released 1 ms before its end", {fmTone(kTicks, 1, 6, 44)}, kTicks});
  cases.push_back({"the DAC held, then silence", {heldDac(kTicks)}, kTicks, false, true});
  for (const int level : {0x00, 0x40}) {
    for (size_t count = 1; count <= 3; ++count) {
      Case c{"3 samples at the DAC's top, then " + std::to_string(count) + " songs of 6 at " + std::to_string(level),
             {endsOnALevel(kTicks, 3, 0xFF)},
             kTicks};
      c.songs.insert(c.songs.end(), count, endsOnALevel(6, 6, level));
      cases.push_back(c);
    }
  }
  cases.push_back({"Stop during an FM note", {fmTone(44100)}, kTicks, true});
  for (const double rate : {8000.0, 44100.0}) {
    for (const float cutoff : {-1.0f, 100.0f}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " at " + std::to_string(int(rate)) + " Hz, high-pass " + std::to_string(int(cutoff)));
        const EndHeard e = playEnd(folder, c.songs, c.endTicks, rate, {setting(0, kHighPass, cutoff)}, c.stops);
        expectNothingOfItsOwn(e, rate);
        if (c.leavesNothing) {
          EXPECT_LE(worstMeanAfter(e.heard, e.end, rate), 0.002);
        }
      }
    }
  }
}

// Waves cut by their ends at five phases, played with every converter setting that
// reaches far (the highest qualities, a pitch offset of two or three octaves at the low
// host rates): what the high-pass was given from where the end lands to its fall lies
// wholly in what the chain keeps, so what it lets go of is what it was given. So it is
// where a pitch offset lowers the native rate, at both group lengths, where the chain
// holds the song's sound several milliseconds past its end. An FM song plays at the chip
// rate (slower or faster with the pitch offset and the clock preset), the DAC's samples
// at their own: the times count from where each song's end is heard.
TEST(ChipWrapSongEnds, AtEveryConverterSettingWhatIsLetGoOfIsWhatWasGiven) {
  testing_support::TempDir folder;
  const struct Setting {
    double rate;
    int quality;
    float cents;
    float cutoff;
    int preset = 0;
  } settings[] = {{8000.0, 10, 0.0f, -1.0f},      {22050.0, 8, 0.0f, -1.0f},     {8000.0, 2, 2400.0f, -1.0f},
                  {16000.0, 2, 2400.0f, 100.0f},   {22050.0, 2, 3600.0f, 100.0f}, {8000.0, 10, 1900.0f, -1.0f},
                  {44100.0, 2, -2400.0f, 100.0f},  {8000.0, 6, -1200.0f, 100.0f, 3},
                  {44100.0, 2, -600.0f, -1.0f, 3}};
  const struct Song {
    const char* name;
    std::string (*make)(uint32_t ticks);
  } songs[] = {{"an FM tone of four operators", [](uint32_t t) { return fmTone(t, 4); }},
               {"the DAC swinging every 20 samples", [](uint32_t t) { return dacWave(t); }},
               {"a DAC square at 441 Hz", [](uint32_t t) { return dacWave(t, 50); }}};
  for (const Setting& s : settings) {
    const std::vector<Timed> events{setting(0, kClockPreset, float(s.preset)), setting(0, kQuality, float(s.quality)),
                                    setting(0, kPitch, s.cents), setting(0, kHighPass, s.cutoff)};
    const double slower = chipRateOf(0, 0.0) / chipRateOf(s.preset, s.cents);
    for (const Song& song : songs) {
      for (const uint32_t ticks : {2205u, 2217u, 2220u, 2232u, 2251u}) {
        SCOPED_TRACE(std::string(song.name) + " ending at " + std::to_string(ticks) + ", " +
                     std::to_string(int(s.rate)) + " Hz, quality " + std::to_string(s.quality) + ", pitch " +
                     std::to_string(int(s.cents)) + " cents, preset " + std::to_string(s.preset) + ", high-pass " +
                     std::to_string(int(s.cutoff)));
        expectNothingOfItsOwn(playEnd(folder, {song.make(ticks)}, ticks, s.rate, events, false, slower), s.rate,
                              true);
      }
    }
  }
}

// With the high-pass set high for the host rate (it follows the sound within a frame or
// two), letting go of a song leaves no click: within 5 ms of the end no one-frame change
// is larger than through a chain that never lets go of a song, plus 0.02.
TEST(ChipWrapSongEnds, AHighCutOffLetsGoWithoutAClick) {
  testing_support::TempDir folder;
  const struct Song {
    const char* name;
    std::string (*make)(uint32_t ticks);
  } songs[] = {{"a DAC square at 441 Hz", [](uint32_t t) { return dacWave(t, 50); }},
               {"an FM tone of four operators", [](uint32_t t) { return fmTone(t, 4); }},
               {"the DAC held", [](uint32_t t) { return heldDac(t); }}};
  for (const double rate : {8000.0, 44100.0}) {
    for (const float cutoff : {5000.0f, 20000.0f}) {
      for (const Song& song : songs) {
        for (const uint32_t ticks : {2205u, 2225u}) {
          SCOPED_TRACE(std::string(song.name) + " ending at " + std::to_string(ticks) + ", " +
                       std::to_string(int(rate)) + " Hz, high-pass " + std::to_string(int(cutoff)));
          const EndHeard e = playEnd(folder, {song.make(ticks)}, ticks, rate, {setting(0, kHighPass, cutoff)});
          const size_t from = e.end - size_t(0.005 * rate);
          const size_t to = e.end + size_t(0.005 * rate);
          EXPECT_LE(largestStep(e.heard, from, to), largestStep(e.through, from, to) + 0.02f);
          expectNothingOfItsOwn(e, rate);
        }
      }
    }
  }
}

// Random packs of short songs of every kind, with song commands at random frames, at
// random block sizes and rates: every sample finite, none past what their sounds reach
// alone and the ringing of the steps between them.
TEST(ChipWrapSongEnds, RandomShortSongsAndCommandsStayBounded) {
  std::mt19937 random(20261214);
  testing_support::TempDir folder;
  std::map<double, AlonePeaks> alone;
  for (int trial = 0; trial < 12; ++trial) {
    const double rate = std::vector<double>{22050.0, 44100.0, 48000.0, 96000.0}[random() % 4];
    auto& peaks = alone.try_emplace(rate, rate).first->second;
    std::vector<std::string> songs;
    float held = 0.0f;
    const int count = 5 + int(random() % 40);
    for (int k = 0; k < count; ++k) {
      const uint32_t ticks = 1 + random() % 20;
      const size_t pick = random() % 4;
      songs.push_back(pick == 3 ? silence(ticks) : kKinds[pick].song(ticks));
      if (pick != 3) held = std::max(held, peaks.of(kKinds[pick].song(882)));
    }
    std::vector<Timed> events;
    for (size_t frame = size_t(random() % 64); frame < size_t(0.02 * rate); frame += 2 + random() % 30) {
      const int32_t command = std::vector<int32_t>{ChipController::kNextSong, ChipController::kPreviousSong,
                                                   ChipController::kRestart, ChipController::kSeek}[random() % 4];
      events.push_back(setting(frame, kPlayback + command, command == ChipController::kSeek ? 0.0f : 1.0f));
    }
    const auto block = int32_t(1 + random() % 512);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", blocks of " + std::to_string(block));
    const Playback playback(packOf(folder, "random.zip", songs), rate, block, events);
    const std::vector<float> heard = played(playback, size_t(0.05 * rate));
    EXPECT_TRUE(allFinite(heard));
    // One sound's level, and the ringing of a step from one sound to another of the
    // opposite sign.
    EXPECT_LE(peakOf(heard), 1.1f * held + kPeakMargin);
  }
}

// A Stop with no file, or a song start between two silent songs, anywhere from 400
// frames before a note-on to 40 after it, changes nothing of the note, in every layer:
// the six FM channels (the third in CSM mode), the three PSG tones and the noise.
TEST(ChipWrapSongEnds, AStartNeverChangesANote) {
  constexpr double kRate = 48000.0;
  constexpr int32_t kLayerOn = 512;
  constexpr int32_t kChannel3Mode = 768 + 159;
  constexpr size_t kNote = 4800;
  testing_support::TempDir folder;
  // The first silent song ends where its end lands on the host frames (found by the
  // start's own note below).
  const std::string pack = packOf(folder, "silent.zip", {silence(4410), silence(8820)});
  constexpr int kCsmLayer = 2;
  for (int layer = 0; layer < 10; ++layer) {
    std::vector<Timed> base;
    for (int l = 0; l < 10; ++l) base.push_back(setting(0, kLayerOn + 16 * l, l == layer ? 1.0f : 0.0f));
    if (layer == kCsmLayer) base.push_back(setting(0, kChannel3Mode, 2.0f));
    for (const int offset : {-400, -96, -40, -2, 0, 3, 40}) {
      SCOPED_TRACE("layer " + std::to_string(layer + 1) + ", the start " + std::to_string(offset) +
                   " frames after the note-on");
      std::vector<Timed> events = base;
      events.push_back(plugin_test::note(kNote, true));
      events.push_back(plugin_test::note(kNote + 2400, false));
      std::vector<Timed> stopped = events;
      stopped.push_back(setting(size_t(int(kNote) + offset), kPlayback + ChipController::kStop, 1.0f));
      std::sort(stopped.begin(), stopped.end(), [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
      const size_t frames = kNote + 7200;
      const std::vector<float> alone = played(Playback("", kRate, 256, events), frames);
      ASSERT_GT(peakOf(alone, kNote), 0.02f) << "the note is heard";
      EXPECT_TRUE(played(Playback("", kRate, 256, stopped), frames) == alone) << "a Stop";
      // The pack's song start falls offset frames after the note-on: the note moves.
      std::vector<Timed> moved = base;
      const auto start = size_t(std::lround(4410 * kRate / kTicksPerSecond));
      moved.push_back(plugin_test::note(size_t(int(start) - offset), true));
      moved.push_back(plugin_test::note(size_t(int(start) - offset) + 2400, false));
      Playback withPack(pack, kRate, 256, moved);
      const std::vector<float> letting = played(withPack, start + 7200);
      withPack.releasesEndings = false;
      EXPECT_TRUE(played(withPack, start + 7200) == letting) << "a song start";
    }
  }
}

}  // namespace
