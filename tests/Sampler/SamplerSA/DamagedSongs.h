#pragma once
// A song of known length to damage in tests: thirty seconds at 120 quarter notes a minute
// (480 ticks each), a note on every quarter note released on the next, the last one
// released at the end of the track.
#include <string>

#include "SMFBytes.h"

namespace testing_support {

constexpr int kThirtySecondDivision = 480;
constexpr double kThirtySecondQuarters = 60.0;

// The track's events; the last note-off is the last event before the end of the track.
inline std::string thirtySecondEvents(bool withEndOfTrack = true) {
  std::string events = smfEvent(0, smfTempo(500000));
  for (int quarter = 0; quarter < 60; ++quarter)
    events += smfEvent(0, smfBytes({0x90, 60 + quarter % 12, 100})) +
              smfEvent(kThirtySecondDivision, smfBytes({0x80, 60 + quarter % 12, 0}));
  return withEndOfTrack ? events + smfEvent(0, smfEndOfTrack()) : events;
}

inline std::string thirtySecondSong() { return smfFormat0(kThirtySecondDivision, thirtySecondEvents()); }

// The song with its last `bytes` cut off: the track chunk announces more than is there.
inline std::string thirtySecondSongCutBy(size_t bytes) {
  const std::string song = thirtySecondSong();
  return song.substr(0, song.size() - bytes);
}

}  // namespace testing_support
