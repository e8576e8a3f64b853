#pragma once
// Event-driven reader of Standard MIDI Files. It pulls the input one byte at a time
// through readChar, parses the header chunk and every track chunk, and reports each
// event in file order through the virtual callbacks; it builds no model of its own.
// Errors go to onError and set the error flag, after which reading stops; callbacks
// already made stand. Chunks of unknown kinds between the tracks are skipped with a
// notice through onError that sets no flag. Meta and system-exclusive events keep the
// running status of the channel messages around them. Everything runs on the thread that
// calls readFile.
#include <cstdint>

class Midifile_reader {
 public:
  Midifile_reader() = default;
  // Releases the message buffer with free().
  virtual ~Midifile_reader();
  Midifile_reader(const Midifile_reader&) = delete;
  Midifile_reader& operator=(const Midifile_reader&) = delete;

  // Reads the whole input once. The caller learns of a failure from hasError().
  void readFile();
  bool hasError() const { return _error != 0; }

 protected:
  // The message buffer grows through these, doubling; allocate must return memory that
  // free() can release (the destructor frees the last buffer), or null when it cannot.
  virtual uint8_t* allocate(int64_t size) = 0;
  virtual void release(uint8_t* buffer, int64_t size) = 0;
  virtual void onTrackStart() = 0;
  virtual void onTrackEnd() = 0;
  // Next input byte 0..255, -1 at the end of the input.
  virtual int32_t readChar() = 0;
  virtual void onEndOfTrack() = 0;
  // Every error of the reader; also the notices of the reader's users.
  virtual void onError(const char* text) = 0;
  virtual void onHeader(int32_t format, int32_t trackCount, int32_t division) = 0;
  // Channel messages: channel 0..15, data bytes as read (0..255), and -1 for a second
  // data byte cut off by the end of the input.
  virtual void onNoteOn(int32_t channel, int32_t key, int32_t velocity) = 0;
  virtual void onNoteOff(int32_t channel, int32_t key, int32_t velocity) = 0;
  virtual void onPolyPressure(int32_t channel, int32_t key, int32_t pressure) = 0;
  virtual void onController(int32_t channel, int32_t controller, int32_t value) = 0;
  virtual void onPitchBend(int32_t channel, int32_t low, int32_t high) = 0;
  virtual void onProgramChange(int32_t channel, int32_t program) = 0;
  virtual void onChannelPressure(int32_t channel, int32_t pressure) = 0;
  // Message data stays valid during the callback only; it begins with 0xF0 for onSysex.
  virtual void onSysex(int64_t length, const uint8_t* data) = 0;
  virtual void onSysexPacket(int64_t length, const uint8_t* data) = 0;
  virtual void onMetaMisc(int32_t type, int64_t length, const uint8_t* data) = 0;
  virtual void onSequenceNumber(int32_t number) = 0;
  virtual void onSMPTEOffset(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames,
                             int32_t fractionalFrames) = 0;
  // The denominator comes as a power of two (3 for eighth notes).
  virtual void onTimeSignature(int32_t numerator, int32_t denominatorPower,
                               int32_t clocksPerClick, int32_t thirtySecondsPerQuarter) = 0;
  virtual void onTempo(int32_t microsecondsPerQuarter) = 0;
  virtual void onKeySignature(int32_t sharpsOrFlats, int32_t minor) = 0;
  virtual void onSequencerSpecific(int64_t length, const uint8_t* data) = 0;
  virtual void onText(int32_t type, int64_t length, const uint8_t* data) = 0;

  // onError and the error flag.
  void reportError(const char* text);

  // Not 0: an 0xF0 message that does not end in 0xF7 waits for 0xF7 continuation packets.
  int32_t _joinSysex = 0;
  // Ticks since the start of the current track.
  int64_t _currentTime = 0;
  // Not 0: "MThd" is searched for through any leading bytes.
  int32_t _skipToHeader = 0;

 private:
  enum class Step { Continue, EndTrack };

  int32_t readHeader();
  void readTrack();
  // Reads chunks up to the next track chunk's id, skipping chunks of other kinds (they
  // do not count as tracks); false on an error.
  bool findTrackChunk();
  Step readEvent(int32_t& runningStatus, bool& sysexPending);
  Step readSystemEvent(int32_t c, bool& sysexPending);
  void readChunkId(const char* id, bool scan);
  int32_t nextByte();
  int64_t readVarLen();
  int32_t readInt32();
  int32_t readInt16();
  // Appends up to `length` further bytes of the input to the message; false when the
  // input ended (or the buffer could not grow) first.
  bool appendInputBytes(int64_t length);
  void dispatchChannelMessage(int32_t status, int32_t first, int32_t second);
  void dispatchMetaEvent(int32_t type);
  void reportBadByte(int32_t c);
  void clearMessage() { _messageLength = 0; }
  bool appendMessageByte(uint8_t b);
  bool growMessage();

  int64_t _bytesLeft = 0;  // of the current chunk; may run below 0
  int32_t _error = 0;
  uint8_t* _message = nullptr;
  int64_t _messageSize = 0;
  int64_t _messageLength = 0;
};
