#pragma once
// Reads a Standard MIDI File into a MIDI file document: channel events into the tracks,
// tempo changes and time signatures into the maps, end-of-track times into the tracks.
// Everything else the file holds is logged as ignored.
#include <cstdio>

#include "MIDIFile.h"
#include "Midifile_reader.h"

namespace zelvane {

class Pmds_midifile_reader : public Midifile_reader {
 public:
  // Reads from `input` (not owned) into `document`.
  Pmds_midifile_reader(MIDIFile* document, FILE* input) : _document(document), _input(input) {}

  // The header gave a division of 0, which puts no event on the time axis.
  bool hasZeroDivision() const { return _zeroDivision; }

 protected:
  uint8_t* allocate(int64_t size) override;
  void release(uint8_t* buffer, int64_t size) override;
  void onTrackStart() override {}
  void onTrackEnd() override { ++_trackIndex; }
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
  double time() const { return static_cast<double>(_currentTime) / _division; }
  void addSimple(int32_t channel, int32_t type, int32_t data1, int32_t data2);

  MIDIFile* _document;
  FILE* _input;
  int32_t _division = 0;  // ticks per quarter note
  int32_t _trackIndex = 0;
  bool _zeroDivision = false;
};

}  // namespace zelvane
