#pragma once
// Reads a Standard MIDI File into a MIDI file document: channel events into the tracks,
// tempo changes and time signatures into the maps, end-of-track times into the tracks.
// Everything else the file holds is logged as ignored. A track that breaks off (the file
// is cut short or holds bytes that are no MIDI), or that lacks its end-of-track event,
// ends at its last event, and the document learns what the damage cost; a channel
// message cut off before its value is left out. A file timed in SMPTE frames is
// placed on the time axis at a fixed 120 beats per minute, so that its events keep their
// times in seconds; of a file of independent sequences (format 2) only the first is read.
#include <cstdio>

#include "MIDIFile.h"
#include "Midifile_reader.h"

namespace zelvane {

class Pmds_midifile_reader : public Midifile_reader {
 public:
  // Reads from `input` (not owned) into `document`.
  Pmds_midifile_reader(MIDIFile* document, FILE* input) : _document(document), _input(input) {}

  // Reads the whole input into the document and ends a track that reading broke off in.
  void read();

  // The header gave a division that puts no event on the time axis (0, or 0 frames or
  // ticks per frame).
  bool hasZeroDivision() const { return _zeroDivision; }
  bool sawHeader() const { return _sawHeader; }
  // Track chunks found, including one cut short by an error.
  int32_t tracksFound() const { return _tracksFound; }

 protected:
  uint8_t* allocate(int64_t size) override;
  void release(uint8_t* buffer, int64_t size) override;
  void onTrackStart() override;
  void onTrackEnd() override;
  int32_t readChar() override;
  void onEndOfTrack() override;
  void onError(const char* text) override;
  void onHeader(int32_t format, int32_t trackCount, int32_t division) override;
  void onNoteOn(int32_t channel, int32_t key, int32_t velocity) override;
  void onNoteOff(int32_t channel, int32_t key, int32_t velocity) override;
  void onPolyPressure(int32_t channel, int32_t key, int32_t pressure) override;
  void onController(int32_t channel, int32_t controller, int32_t value) override;
  void onPitchBend(int32_t channel, int32_t low, int32_t high) override;
  void onProgramChange(int32_t channel, int32_t program) override;
  void onChannelPressure(int32_t channel, int32_t pressure) override;
  void onSysex(int64_t length, const uint8_t* data) override;
  void onSysexPacket(int64_t length, const uint8_t* data) override;
  void onMetaMisc(int32_t type, int64_t length, const uint8_t* data) override;
  void onSequenceNumber(int32_t number) override;
  void onSMPTEOffset(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames,
                     int32_t fractionalFrames) override;
  void onTimeSignature(int32_t numerator, int32_t denominatorPower, int32_t clocksPerClick,
                       int32_t thirtySecondsPerQuarter) override;
  void onTempo(int32_t microsecondsPerQuarter) override;
  void onKeySignature(int32_t, int32_t) override {}
  void onSequencerSpecific(int64_t length, const uint8_t* data) override;
  void onText(int32_t, int64_t, const uint8_t*) override {}

 private:
  double time() const { return static_cast<double>(_currentTime) / _ticksPerQuarter; }
  void addSimple(int32_t channel, int32_t type, int32_t data1, int32_t data2);
  // Ticks per quarter note from the header's division; 0 when it gives none.
  double ticksPerQuarter(int32_t division);
  // True for what belongs to a sequence that is not played (format 2 beyond the first).
  bool skipped() const { return _firstSequenceOnly && _trackIndex > 0; }
  // Ends the current track; without its end-of-track event, at its last event, and when
  // reading broke off inside it, as the damaged track.
  void closeTrack();

  MIDIFile* _document;
  FILE* _input;
  double _ticksPerQuarter = 0.0;
  int32_t _trackIndex = 0;
  int32_t _tracksFound = 0;
  int32_t _announcedTracks = 0;
  bool _trackOpen = false;
  bool _trackHasEnd = false;
  bool _zeroDivision = false;
  bool _sawHeader = false;
  bool _smpte = false;  // time counted in frames: the file's tempo changes do not apply
  bool _firstSequenceOnly = false;
};

}  // namespace zelvane
