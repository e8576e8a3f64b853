#include "Pmds_midifile_reader.h"

#include <cstdlib>
#include <string>

#include "ZVK/ConsoleLogger.h"

namespace zelvane {

namespace {
// Time signatures with a note value finer than a 128th are refused.
constexpr int32_t kMaxDenominatorPower = 7;
// The tempo at which a file timed in SMPTE frames is laid out: a quarter note is half a
// second.
constexpr double kSMPTETempo = 120.0;
}  // namespace

uint8_t* Pmds_midifile_reader::allocate(int64_t size) {
  return static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
}

void Pmds_midifile_reader::release(uint8_t* buffer, int64_t) { free(buffer); }

int32_t Pmds_midifile_reader::readChar() {
  const int c = getc(_input);
  return c == EOF ? -1 : c;
}

void Pmds_midifile_reader::read() {
  readFile();
  if (!hasError()) return;
  // Reading stopped at the damage: the track it hit ends here, and the tracks after it
  // are never read.
  if (_trackOpen) closeTrack();
  if (!_firstSequenceOnly && _tracksFound < _announcedTracks) {
    _document->_damage.missingTracks = _announcedTracks - _tracksFound;
    _document->_damage.announcedTracks = _announcedTracks;
  }
}

void Pmds_midifile_reader::onTrackStart() {
  ++_tracksFound;
  _trackOpen = true;
  _trackHasEnd = false;
}

void Pmds_midifile_reader::onTrackEnd() {
  closeTrack();
  ++_trackIndex;
}

void Pmds_midifile_reader::closeTrack() {
  _trackOpen = false;
  if (skipped() || _trackHasEnd) return;
  Pmds_track& track = _document->_tracks[_trackIndex];
  track._endTime = track._events.empty() ? 0.0 : track._events.rbegin()->first;
  if (!hasError()) return;
  _document->_damage.brokenTrack = _trackIndex;
  _document->_damage.brokenAt = track._endTime;
}

void Pmds_midifile_reader::onEndOfTrack() {
  if (skipped()) return;
  _trackHasEnd = true;
  _document->_tracks[_trackIndex]._endTime = time();
}

void Pmds_midifile_reader::onError(const char* text) {
  logError(std::string("MIDIfile reader error: ") + text);
}

// A division with its top bit set counts negative frames per second in its high byte
// (-24, -25, -29 for 29.97 drop-frame, -30) and ticks per frame in its low byte.
double Pmds_midifile_reader::ticksPerQuarter(int32_t division) {
  if ((division & 0x8000) == 0) return division;
  _smpte = true;
  const int32_t frames = -static_cast<int8_t>(division >> 8);
  const int32_t ticksPerFrame = division & 0xFF;
  if (frames <= 0) return 0.0;
  const double framesPerSecond = frames == 29 ? 30000.0 / 1001.0 : frames;
  return framesPerSecond * ticksPerFrame * 60.0 / kSMPTETempo;
}

void Pmds_midifile_reader::onHeader(int32_t format, int32_t trackCount, int32_t division) {
  _sawHeader = true;
  _announcedTracks = trackCount;
  if (format == 2) {
    // Independent sequences: playing them all at once would be noise.
    onError("file format 2: only the first of its sequences is played");
    _document->_trackCount = 1;
    _firstSequenceOnly = true;
  } else if (format > 1) {
    onError(("file format " + std::to_string(format) + " not implemented").c_str());
    _document->_trackCount = static_cast<uint64_t>(trackCount);
  } else if (format == 1) {
    _document->_trackCount = static_cast<uint64_t>(trackCount);
  } else {
    _document->_trackCount = 1;
  }
  _ticksPerQuarter = ticksPerQuarter(division);
  if (_ticksPerQuarter <= 0.0) {
    _zeroDivision = true;
    reportError(_smpte ? "SMPTE division without frames or ticks not supported" : "division 0 not supported");
    return;
  }
  if (_smpte) _document->setTempo(0.0, kSMPTETempo);
}

void Pmds_midifile_reader::onNoteOn(int32_t channel, int32_t key, int32_t velocity) {
  if (skipped()) return;
  if (velocity > 0)
    _document->addEvent(_trackIndex, time(), new Pmds_note(channel, key, velocity, time(), true));
  else
    onNoteOff(channel, key, 0);
}

void Pmds_midifile_reader::onNoteOff(int32_t channel, int32_t key, int32_t velocity) {
  if (skipped()) return;
  _document->addEvent(_trackIndex, time(), new Pmds_note(channel, key, velocity, time(), false));
}

void Pmds_midifile_reader::addSimple(int32_t channel, int32_t type, int32_t data1, int32_t data2) {
  // The input ended before the value (-1): the value is unknown, so the message is not played.
  if (skipped() || data2 < 0) return;
  _document->addEvent(_trackIndex, time(), new Pmds_simple(channel, type, data1, data2));
}

void Pmds_midifile_reader::onPolyPressure(int32_t channel, int32_t key, int32_t pressure) {
  addSimple(channel, 0xA0, key, pressure);
}

void Pmds_midifile_reader::onController(int32_t channel, int32_t controller, int32_t value) {
  addSimple(channel, 0xB0, controller, value);
}

void Pmds_midifile_reader::onPitchBend(int32_t channel, int32_t low, int32_t high) {
  addSimple(channel, 0xE0, low, high);
}

void Pmds_midifile_reader::onProgramChange(int32_t channel, int32_t program) {
  addSimple(channel, 0xC0, program, 0);
}

void Pmds_midifile_reader::onChannelPressure(int32_t channel, int32_t pressure) {
  addSimple(channel, 0xD0, pressure, 0);
}

void Pmds_midifile_reader::onTempo(int32_t microsecondsPerQuarter) {
  if (skipped()) return;
  if (_smpte) {
    onError("tempo change ignored: the file counts its time in SMPTE frames");
    return;
  }
  if (microsecondsPerQuarter > 0)
    _document->setTempo(time(), 60000000.0 / microsecondsPerQuarter);
}

void Pmds_midifile_reader::onTimeSignature(int32_t numerator, int32_t denominatorPower, int32_t,
                                           int32_t) {
  if (skipped()) return;
  // A bar of no beats or of a vanishing note value would make the bar list endless.
  if (numerator < 1 || denominatorPower < 0 || denominatorPower > kMaxDenominatorPower) {
    onError("invalid time signature ignored");
    return;
  }
  _document->addTimeSignature(time(), numerator, 1 << denominatorPower);
}

void Pmds_midifile_reader::onSysex(int64_t, const uint8_t*) {
  onError("sysex message ignored - not implemented");
}

void Pmds_midifile_reader::onSysexPacket(int64_t, const uint8_t*) {
  onError("arbitrary data ignored");
}

void Pmds_midifile_reader::onMetaMisc(int32_t, int64_t, const uint8_t*) {
  onError("metamisc data ignored");
}

void Pmds_midifile_reader::onSequenceNumber(int32_t) { onError("seqnum data ignored"); }

void Pmds_midifile_reader::onSMPTEOffset(int32_t, int32_t, int32_t, int32_t, int32_t) {
  onError("SMPTE data ignored");
}

void Pmds_midifile_reader::onSequencerSpecific(int64_t, const uint8_t*) {
  onError("sq specific data ignored");
}

}  // namespace zelvane
