/*
 * Builds and queries the in-memory song. load hands the open file to the reader together with this
 * object, then refuses results with no header, a zero division or no track. finalize sets the
 * length from the track ends, merges all tracks into one time-ordered list and cuts the song into
 * bars. Tempo lookups turn quarter notes into seconds, and findBar walks the bars from a cursor
 * the caller holds.
 */
#include "MIDIFile.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "Pmds_midifile_reader.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/PlatformTools.h"

namespace zelvane {

MIDIFile::MIDIFile(const zvnstring& path) : _path(path) {}

// Only the per-track maps own events; the merged list shares the same pointers and is left alone
// here, so each event is deleted once.
MIDIFile::~MIDIFile() {
  for (auto& [index, track] : _tracks)
    for (auto& [time, event] : track._events) delete event;
}

bool MIDIFile::load() {
  // Refuses folders, FIFOs and devices, which would block or feed the reader forever.
  FILE* input = openRegularFileStream(_path, "rb");
  if (!input) {
    logError("could not open midi file:" + _path);
    return false;
  }
  Pmds_midifile_reader reader(this, input);
  reader.read();
  fclose(input);
  // What a damaged file held before its damage stays; a file with nothing to play is refused.
  if (!reader.sawHeader()) {
    logError("not a Standard MIDI File: " + _path);
    return false;
  }
  if (reader.hasZeroDivision()) return false;
  if (reader.tracksFound() == 0) {
    logError("MIDI file holds no track: " + _path);
    return false;
  }
  if (const std::string warning = damageWarning(); !warning.empty()) logWarning(warning);
  return true;
}

std::string MIDIFile::damageWarning() const {
  // Empty exactly when no track broke off and no announced track is missing.
  if (_damage.brokenTrack < 0 && _damage.missingTracks <= 0) return "";
  std::string text = "The MIDI file \"" + getFileName(_path) + "\" is damaged.";
  if (_damage.brokenTrack >= 0) {
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%.1f", secondsAt(_damage.brokenAt));
    text += std::string(" It breaks off ") + seconds + " seconds into the song";
    if (_trackCount > 1) text += " (track " + std::to_string(_damage.brokenTrack + 1) + ")";
    text += ".";
  }
  if (_damage.missingTracks > 0)
    text += " " + std::to_string(_damage.missingTracks) + " of its " + std::to_string(_damage.announcedTracks) +
            " tracks " + (_damage.missingTracks == 1 ? "is" : "are") + " missing.";
  return text + " Everything read before the damage plays.";
}

double MIDIFile::tempoAt(double time) const {
  // upper_bound finds the first change after time, so its predecessor is the one at or before it;
  // with changes at 0 and 8, time 8 gets the tempo set at 8.
  auto after = _tempos.upper_bound(time);
  if (after != _tempos.begin()) return std::prev(after)->second;
  return _tempos.empty() ? 120.0 : after->second;
}

double MIDIFile::secondsAt(double time) const {
  double seconds = 0.0, from = 0.0, tempo = tempoAt(0.0);
  // Each change strictly between 0 and time closes a segment at the tempo before it; with 120 at 0
  // and 60 at 4, time 6 gives 4 × 60/120 + 2 × 60/60 = 4 seconds.
  for (auto change = _tempos.upper_bound(0.0); change != _tempos.end() && change->first < time; ++change) {
    seconds += (change->first - from) * 60.0 / tempo;
    from = change->first;
    tempo = change->second;
  }
  return seconds + (time - from) * 60.0 / tempo;
}

void MIDIFile::addEvent(int32_t trackIndex, double time, Pmds_midiEvent* event) {
  _tracks[trackIndex]._events.emplace(time, event);
}

void MIDIFile::setTempo(double time, double bpm) { _tempos[time] = bpm; }

void MIDIFile::addTimeSignature(double time, double numerator, double denominator) {
  _timeSignatures.emplace(time, TimeSignature{static_cast<int32_t>(numerator),
                                              static_cast<int32_t>(denominator)});
}

void MIDIFile::finalize() {
  // operator[] creates any track the reader never filled, empty and with end time 0.
  for (uint64_t i = 0; i < _trackCount; ++i) {
    const Pmds_track& track = _tracks[static_cast<int32_t>(i)];
    if (track._endTime > _length) _length = track._endTime;
  }
  mergeTracks();
  buildBars();
}

void MIDIFile::mergeTracks() {
  // multimap insertion goes after equal keys: equal times keep track order, then file order.
  for (const auto& [index, track] : _tracks)
    for (const auto& entry : track._events) _allEvents._events.insert(entry);
}

void MIDIFile::appendBars(double count, double& start, double barLength,
                          const TimeSignature& signature) {
  // Also stops at kMaxBars; start advances by reference, so the next signature continues from the
  // last bar placed.
  for (double i = 0; i < count && _bars.size() < kMaxBars; ++i) {
    _bars.push_back({start, start + barLength, signature.numerator, signature.denominator,
                     static_cast<int32_t>(_bars.size())});
    start += barLength;
  }
}

void MIDIFile::buildBars() {
  _bars.clear();
  if (_timeSignatures.empty()) {
    logWarning("no time signatures in file?, creating a 4/4 at ppq = 0");
    addTimeSignature(0.0, 4, 4);
  }
  auto signature = _timeSignatures.begin();
  TimeSignature current = signature->second;
  // 4 quarter notes make one bar of 4/4, or two bars of 3/4.
  if (_length == 0.0) {
    logWarning("0 length MIDI File, faking it to one bar");
    _length = 4.0;
  }
  double barLength = current.numerator * 4.0 / current.denominator;
  double start = 0.0;
  // A change off the bar line takes effect at the end of the last whole bar before it.
  for (++signature; signature != _timeSignatures.end(); ++signature) {
    // With 4/4 from 0 and 3/4 at 10: floor(10/4) = 2 bars, [0,4) and [4,8), and 3/4 starts at 8.
    // The first signature always counts from 0, wherever it sits.
    appendBars(std::floor((signature->first - start) / barLength), start, barLength, current);
    current = signature->second;
    barLength = current.numerator * 4.0 / current.denominator;
  }
  if (start < _length) {
    // For 3/4 from 8 with length 15: 7/3 = 2.33, so 3 bars.
    const double quotient = (_length - start) / barLength;
    double count = std::floor(quotient);
    // A sliver of a bar left by rounding does not make a bar of its own.
    if (static_cast<float>(quotient - count) > 0.0001f) count += 1.0;
    appendBars(count, start, barLength, current);
  }
  if (_bars.size() >= kMaxBars)
    logWarning("MIDI file longer than " + std::to_string(kMaxBars) + " bars, cut there");
}

bool MIDIFile::findBar(size_t& cursor, MIDIFileBar& out, bool restart, double position) const {
  if (restart) cursor = 0;
  // The search only moves forward, so a position before the cursor's bar needs restart; on success
  // the cursor stays on that bar.
  for (; cursor < _bars.size(); ++cursor) {
    const MIDIFileBar& bar = _bars[cursor];
    if (bar.start <= position && position < bar.end) {
      out = bar;
      return true;
    }
  }
  return false;
}

}  // namespace zelvane
