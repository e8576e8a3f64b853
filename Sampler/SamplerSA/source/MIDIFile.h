#pragma once
// The in-memory model of one Standard MIDI File for the MIDI file player: its tracks of
// channel events on a time axis in quarter notes, its tempo changes and time signatures,
// its bars and its length. Loaded and finalised once on the control thread, then only
// read (the player reads the fields below directly).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "MIDIFileEvents.h"
#include "ZVK/zvnstring.h"

namespace zelvane {

// A bar covers [start, end).
struct MIDIFileBar {
  double start = 0.0;
  double end = 0.0;
  int32_t numerator = 4;
  int32_t denominator = 4;
  int32_t index = 0;
};

class MIDIFile {
 public:
  struct TimeSignature {
    int32_t numerator;
    int32_t denominator;  // as a note value: 4 for quarter notes
  };
  // What a damaged file lost; nothing for a sound one.
  struct Damage {
    int32_t brokenTrack = -1;  // the track (from 0) that breaks off; -1 for none
    double brokenAt = 0.0;     // quarter notes: that track's last event before the damage
    int64_t missingTracks = 0;  // announced tracks that could not be read at all
    int64_t announcedTracks = 0;
  };
  // More bars than this are never listed, however long the file claims to be.
  static constexpr size_t kMaxBars = size_t{1} << 18;

  explicit MIDIFile(const zvnstring& path);
  // Deletes every event through its track.
  virtual ~MIDIFile();
  MIDIFile(const MIDIFile&) = delete;
  MIDIFile& operator=(const MIDIFile&) = delete;

  // Reads the file; what was read before a reading error stays, and a track that breaks
  // off ends at its last event (the damage is logged and kept for damageWarning). False,
  // with a log line, when the file cannot be opened, is no Standard MIDI File, gives a
  // division that places no event in time, or holds no track chunk. Control thread.
  bool load();
  // For the user: what the file's damage costs, or "" when it read whole. Any thread.
  std::string damageWarning() const;
  // Completes the tracks and the length, merges the events and builds the bars. Control
  // thread, once after a successful load.
  void finalize();
  // From `cursor` (0 when `restart`) forward to the bar that holds `position`; false with
  // the cursor past the last bar when none does. Any thread.
  bool findBar(size_t& cursor, MIDIFileBar& out, bool restart, double position) const;

  // Quarter notes per minute at `time`; before the first tempo change the file plays at
  // that first tempo, without one at 120. Any thread.
  double tempoAt(double time) const;
  // Seconds from the start to `time` through the tempo changes. Any thread.
  double secondsAt(double time) const;

  // The later tempo at the same time replaces the earlier one.
  void setTempo(double time, double bpm);
  // The earlier time signature at the same time stays.
  void addTimeSignature(double time, double numerator, double denominator);
  // Adds an event (taking it over) to a track, created empty on first use.
  void addEvent(int32_t trackIndex, double time, Pmds_midiEvent* event);

  uint64_t _trackCount = 0;  // 1 for format 0, the header's track count otherwise
  double _length = 0.0;      // quarter notes
  zvnstring _path;
  std::map<double, double> _tempos;  // time -> beats per minute
  std::map<double, TimeSignature> _timeSignatures;
  std::vector<MIDIFileBar> _bars;
  Pmds_track _allEvents;  // every event in time order, then track order; not owning
  std::map<int32_t, Pmds_track> _tracks;  // in the order of the track chunks; owning
  Damage _damage;

 private:
  void mergeTracks();
  void buildBars();
  // Appends up to `count` bars of one time signature from _bars' current end.
  void appendBars(double count, double& start, double barLength, const TimeSignature& signature);
};

}  // namespace zelvane
