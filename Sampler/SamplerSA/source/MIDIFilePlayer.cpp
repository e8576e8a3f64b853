/*
 * Turns the loaded song into per-block MIDI events. The control thread loads, seeks and changes
 * settings under _lock, always through startAt, which resets the sample count and the cursors. The
 * audio thread only tries the lock, walks events and tempo changes in time order up to the block's
 * end sample, then feeds the block to the note monitor. A release sends the shared controller
 * messages followed by one event per held note.
 */
#include "MIDIFilePlayer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "DSPInfo.h"

namespace zelvane {

namespace {

constexpr uint8_t kSustainPedal = 64;
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kAllNotesOff = 123;

}  // namespace

// ---------------------------------------------------------------------------------------

MIDINoteMonitor::MIDINoteMonitor(bool perChannel) : _channelSetCount(perChannel ? 16 : 1) {
  for (int64_t i = 0; i < _channelSetCount; ++i) _heldNotes[i].reserve(kReservedNotes);
}

void MIDINoteMonitor::update(const std::vector<EngineMIDIEvent>& events) {
  for (const EngineMIDIEvent& event : events) {
    const uint8_t kind = event.status & 0xF0;
    // A note-on with velocity 0 counts as a note-off, as MIDI defines; other message kinds are
    // skipped.
    const bool on = kind == 0x90 && (event.data2 & 0x7F) != 0;
    const bool off = (kind == 0x90 && !on) || kind == 0x80;
    if (!on && !off) continue;
    std::vector<HeldNote>& held = _heldNotes[_channelSetCount == 16 ? event.status & 0x0F : 0];
    const HeldNote note{static_cast<uint8_t>(event.data1 & 0x7F), event.noteTag};
    // Notes pair by key and tag, so an off with a different tag releases nothing; a repeated on is
    // not added twice, and an off for an unheld note is ignored.
    auto at = std::lower_bound(held.begin(), held.end(), note);
    const bool isHeld = at != held.end() && *at == note;
    if (on && !isHeld)
      held.insert(at, note);
    else if (off && isHeld)
      held.erase(at);
  }
}

void MIDINoteMonitor::allNotesOff(std::vector<EngineMIDIEvent>& events, int32_t frameOffset) {
  for (int64_t i = 0; i < _channelSetCount; ++i) {
    for (const HeldNote& note : _heldNotes[i]) {
      EngineMIDIEvent event;
      // The channel comes from the set index, so with one set every release goes out on the first
      // channel.
      event.status = static_cast<uint8_t>(0x90 | i);
      event.data1 = note.note;
      event.frameOffset = frameOffset;
      event.noteTag = note.tag;
      events.push_back(event);
    }
    _heldNotes[i].clear();
  }
}

// ---------------------------------------------------------------------------------------

const std::vector<EngineMIDIEvent>& MIDIFilePlayer::allNotesOffEvents() {
  // A function-local static, built once on the first call: 16 channels × 3 controllers, grouped by
  // channel.
  static const std::vector<EngineMIDIEvent> events = [] {
    std::vector<EngineMIDIEvent> list;
    for (uint8_t channel = 0; channel < 16; ++channel) {
      for (uint8_t controller : {kSustainPedal, kAllNotesOff, kAllSoundOff}) {
        EngineMIDIEvent event;
        event.status = static_cast<uint8_t>(0xB0 | channel);
        event.data1 = controller;
        list.push_back(event);
      }
    }
    return list;
  }();
  return events;
}

MIDIFilePlayer::MIDIFilePlayer() : _noteMonitor(new MIDINoteMonitor(true)) {
  _blockEvents.reserve(kReservedBlockEvents);
}

MIDIFilePlayer::~MIDIFilePlayer() {
  delete _file;
  delete _noteMonitor;
}

void MIDIFilePlayer::initialize() {
  // Built here, on the control thread, so that the audio thread only ever copies it.
  allNotesOffEvents();
}

bool MIDIFilePlayer::load(const zvnstring& path) {
  // Cleared before locking so that the audio thread stops rendering while the document is
  // replaced; load never restarts playing.
  _playing = false;
  _lock.lock();
  try {
    delete _file;
    _file = nullptr;
    _barCursor = 0;
    _file = new MIDIFile(path);
    _seekPending = false;
    if (!_file->load()) {
      delete _file;
      _file = nullptr;
      _lock.unlock();
      return false;
    }
    _file->finalize();
    startAt(0.0);
  } catch (...) {
    _playing = false;
    delete _file;
    _file = nullptr;
    _lock.unlock();
    return false;
  }
  _lock.unlock();
  return true;
}

void MIDIFilePlayer::setDSPInfo(DSPInfo* dspInfo) {
  Module::setDSPInfo(dspInfo);
  _lock.lock();
  // Sample counts made at the old rate no longer match, so counting restarts from the current
  // position.
  if (_file) startAt(_position);
  _lock.unlock();
}

void MIDIFilePlayer::startAt(double position) {
  _position = position;
  _blockSample = 0;
  _segmentBeat = position;
  _segmentSample = 0.0;
  _tempo = _file->tempoAt(position);
  // The tempo at position is already in _tempo, so only later changes wait; lower_bound keeps
  // events exactly at position, so seeking to 4.0 plays an event at 4.0.
  _nextTempo = _file->_tempos.upper_bound(position);
  _nextEvent = _file->_allEvents._events.lower_bound(position);
}

double MIDIFilePlayer::framesPerBeat(double tempo) const { return dspInfo_->sampleRate * 60.0 / tempo; }

bool MIDIFilePlayer::play() {
  _playing = true;
  return true;
}

void MIDIFilePlayer::stop() { _playing = false; }

void MIDIFilePlayer::seek(double fraction) {
  // Stopping first keeps renderBlock from playing on while the cursors move; playing resumes only
  // if it was on.
  const bool wasPlaying = _playing.exchange(false);
  _lock.lock();
  if (_file) {
    startAt(fraction * _file->_length);
    MIDIFileBar bar;
    _file->findBar(_barCursor, bar, true, _position);
    _seekPending = true;
  }
  if (wasPlaying) _playing = true;
  _lock.unlock();
}

double MIDIFilePlayer::getPosition() const { return _file ? _position / _file->_length : 0.0; }

void MIDIFilePlayer::advance() {
  if (_playing) {
    renderBlock();
    return;
  }
  // Releases once, on the first block after playing stopped.
  if (_wasPlaying) releaseAll();
  _wasPlaying = false;
}

void MIDIFilePlayer::takeEvents(std::vector<EngineMIDIEvent>& list) {
  list.insert(list.end(), _blockEvents.begin(), _blockEvents.end());
  _blockEvents.clear();
}

double MIDIFilePlayer::beatAt(int64_t sample) const {
  // Tempo changes before the sample that wait behind a later event still count.
  double segmentBeat = _segmentBeat, segmentSample = _segmentSample, tempo = _tempo;
  // Works on copies, so the members stay put. At 24000 frames per beat with a change to 60 at beat
  // 1, sample 36000 passes the change at 24000 and gives 1 + 12000/48000 = 1.25.
  for (auto change = _nextTempo; change != _file->_tempos.end(); ++change) {
    const double at = segmentSample + (change->first - segmentBeat) * framesPerBeat(tempo);
    if (at >= static_cast<double>(sample)) break;
    segmentSample = at;
    segmentBeat = change->first;
    tempo = change->second;
  }
  return segmentBeat + (static_cast<double>(sample) - segmentSample) / framesPerBeat(tempo);
}

void MIDIFilePlayer::releaseAll() {
  // Replaces whatever the block held: the controller messages first, then one event per held note
  // at offset 0.
  _blockEvents.assign(allNotesOffEvents().begin(), allNotesOffEvents().end());
  _noteMonitor->allNotesOff(_blockEvents, 0);
}

void MIDIFilePlayer::renderBlock() {
  // The control thread holds the lock only while it loads or seeks: skip the block then.
  if (!_lock.tryLock()) return;
  if (!_file) {
    // Counts as playing, so a later stop still sends a release.
    _wasPlaying = true;
    _lock.unlock();
    return;
  }
  if (_seekPending) {
    releaseAll();
    _seekPending = false;
  }
  // Events and tempo changes in time order; a change takes effect at its own sample, so
  // the events after it inside the block are placed at the new tempo.
  const double start = _position;
  const int64_t blockEnd = _blockSample + dspInfo_->blockSize;
  const auto& events = _file->_allEvents._events;
  const auto& tempos = _file->_tempos;
  for (;;) {
    // A tempo change at the same time as an event is taken first, so that event is placed at the
    // new tempo.
    if (_nextTempo != tempos.end() && (_nextEvent == events.end() || _nextTempo->first <= _nextEvent->first)) {
      const double at = sampleOf(_nextTempo->first);
      if (at >= static_cast<double>(blockEnd)) break;
      _segmentSample = at;
      _segmentBeat = _nextTempo->first;
      _tempo = _nextTempo->second;
      ++_nextTempo;
      continue;
    }
    if (_nextEvent == events.end()) break;
    // Rounded half up: 24000.4 goes to sample 24000 and 24000.5 to 24001.
    const auto sample = static_cast<int64_t>(std::floor(sampleOf(_nextEvent->first) + 0.5));
    if (sample >= blockEnd) break;
    EngineMIDIEvent event;
    _nextEvent->second->toBytes(event.status, event.data1, event.data2);
    event.frameOffset = static_cast<int32_t>(sample - _blockSample);
    _blockEvents.push_back(event);
    ++_nextEvent;
  }
  const double end = beatAt(blockEnd);
  _blockSample = blockEnd;
  _noteMonitor->update(_blockEvents);

  MIDIFileBar bar;
  // The bar is looked up at the block's start position; while that lies inside a bar, the position
  // moves on to end.
  if (_file->findBar(_barCursor, bar, false, start)) {
    _position = end;
    // Playing stopped during this block, so the release goes out now.
    if (!_playing && _wasPlaying) releaseAll();
    _wasPlaying = _playing.load();
  } else {
    // Past the last bar: stay at the end and keep releasing until stopped or moved.
    _position = _file->_length;
    releaseAll();
    _wasPlaying = false;
  }
  _lock.unlock();
}

}  // namespace zelvane
