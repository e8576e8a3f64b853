#pragma once
// Plays a Standard MIDI File into the processing graph: each block, the file's events
// that fall inside it become MIDI events with frame offsets, following the file's tempo
// changes. Every event lands on the sample its time gives through the tempo map, counted
// from where playing started (the file's start or the last seek), so the block size
// changes no timing. The notes it started are tracked, so that a stop, a seek, a new file
// or the end of the file releases them. Loading, seeking and the transport come from the
// GUI thread; the graph's processing thread calls advance and takeEvents once per block.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "MIDIFile.h"
#include "Module.h"
#include "ZVK/Threads.h"

namespace zelvane {

// The notes held per MIDI channel (or in one set for all), each identified by its key and
// the event's note tag.
class MIDINoteMonitor {
 public:
  explicit MIDINoteMonitor(bool perChannel);
  virtual ~MIDINoteMonitor() = default;

  // Holds the notes switched on and releases the notes switched off by the events.
  // Audio thread.
  void update(const std::vector<EngineMIDIEvent>& events);
  // Appends a note-on of velocity 0 for every held note, at `frameOffset`, and forgets
  // them all. Audio thread.
  void allNotesOff(std::vector<EngineMIDIEvent>& events, int32_t frameOffset);

 private:
  struct HeldNote {
    uint8_t note;
    uint32_t tag;
    auto operator<=>(const HeldNote&) const = default;
  };
  // Room for every key of a channel, so that holding notes never allocates.
  static constexpr size_t kReservedNotes = 128;

  int64_t _channelSetCount;
  std::vector<HeldNote> _heldNotes[16];  // each sorted by note, then tag
};

class MIDIFilePlayer : public Module {
 public:
  MIDIFilePlayer();
  ~MIDIFilePlayer() override;
  MIDIFilePlayer(const MIDIFilePlayer&) = delete;
  MIDIFilePlayer& operator=(const MIDIFilePlayer&) = delete;

  // Builds the release messages once for the process. Control thread.
  void initialize() override;
  // Counts samples at the new rate from the current position. Control thread, while no
  // block runs.
  void setDSPInfo(DSPInfo* dspInfo) override;

  // Replaces the document and stops; false, with no document, when the file cannot be
  // read. Control thread.
  bool load(const zvnstring& path);
  // The loaded song's length in seconds, or nothing without one. Control thread.
  std::optional<double> songSeconds() const {
    return _file ? std::optional<double>(_file->secondsAt(_file->_length)) : std::nullopt;
  }
  // What the loaded file's damage costs, for the user; "" for a file read whole or none.
  // Control thread.
  std::string damageWarning() const { return _file ? _file->damageWarning() : std::string(); }
  // Neither moves the position. Control thread.
  bool play();
  // Also the module's stop: the release follows in the next block. Control thread.
  void stop() override;
  // Moves to a fraction of the file's length and releases the held notes. Control thread.
  void seek(double fraction);
  // The position as a fraction of the file's length: exactly 1.0 after its end, 0 without
  // a document. Control thread.
  double getPosition() const;

  // Renders this block's events. Audio thread.
  void advance();
  // Appends the block's events to `list` and empties them. Audio thread.
  void takeEvents(std::vector<EngineMIDIEvent>& list);

  // The 48 controller messages (sustain off, all notes off, all sound off on every
  // channel) that begin every release.
  static const std::vector<EngineMIDIEvent>& allNotesOffEvents();

 private:
  // Room for the release of every key on every channel, so that blocks do not allocate.
  static constexpr size_t kReservedBlockEvents = 4096;

  using EventCursor = std::multimap<double, Pmds_midiEvent*>::const_iterator;
  using TempoCursor = std::map<double, double>::const_iterator;

  void renderBlock();
  void releaseAll();
  // Starts counting samples at `position`, with the tempo in force there. With _lock held.
  void startAt(double position);
  double framesPerBeat(double tempo) const;
  // The sample of `time` inside the current tempo segment, counted from startAt.
  double sampleOf(double time) const { return _segmentSample + (time - _segmentBeat) * framesPerBeat(_tempo); }
  // The time in quarter notes at `sample`, through the tempo changes still to come.
  double beatAt(int64_t sample) const;

  std::atomic<bool> _playing{false};
  std::atomic<bool> _wasPlaying{false};
  double _tempo = 120.0;  // quarter notes per minute
  std::atomic<double> _position{0.0};  // quarter notes, at the start of the next block
  Mutex _lock{"BMFP", false};  // the document, the position, the cursors and the segment
  MIDIFile* _file = nullptr;
  size_t _barCursor = 0;
  // The timing since startAt: the first sample of the next block, the tempo segment in
  // force (its start in quarter notes and in samples), and the next event and tempo
  // change still to come. All follow from the tempo map alone, never from block edges.
  int64_t _blockSample = 0;
  double _segmentBeat = 0.0;
  double _segmentSample = 0.0;
  EventCursor _nextEvent;
  TempoCursor _nextTempo;
  std::vector<EngineMIDIEvent> _blockEvents;
  bool _seekPending = false;
  MIDINoteMonitor* _noteMonitor;
};

}  // namespace zelvane
