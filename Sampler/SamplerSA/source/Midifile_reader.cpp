/*
 * Parses a Standard MIDI File from the bytes that readChar supplies and turns it into callbacks.
 * readFile drives readHeader and then readTrack once per announced track, and each track loops
 * over readEvent, which separates channel messages from system, meta and sysex events. Every
 * counted byte goes through nextByte, which keeps _bytesLeft for the current chunk, while chunk
 * ids are read uncounted. Meta and sysex payloads collect in one growable buffer that is cleared
 * for each event. Any error sets _error, and each stage checks the flag and unwinds without
 * reading further.
 */
#include "Midifile_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Ceiling at which variable-length quantities and track time saturate, and the size past which the
// message buffer will not double.
constexpr int64_t kMaxQuantity = std::numeric_limits<int64_t>::max();
// First capacity of the message buffer; later growth doubles from here (128, 256, 512 and so on).
constexpr int64_t kFirstMessageSize = 128;

// Meta and system-exclusive events leave the running status of the channel messages
// around them alone, as files in the wild expect.
bool keepsRunningStatus(int32_t status) { return status == 0xFF || status == 0xF0 || status == 0xF7; }

// A chunk id of four printable characters; anything else is no chunk at all.
bool isChunkId(const char (&id)[4]) {
  for (char c : id)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Data bytes that follow a status byte, by its high nibble.
int32_t dataByteCount(int32_t status) {
  // Example: 0x93 (note on, channel 3) takes 2 and 0xC5 takes 1; every status from 0xF0 to 0xFF
  // gives 0, which sends it down the system path.
  switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
      return 2;
    case 0xC0:
    case 0xD0:
      return 1;
    default:
      return 0;
  }
}

// Bytes a meta event must hold for the fixed fields of its type.
int64_t metaFieldBytes(int32_t type) {
  // Types not listed need no minimum, so an empty end-of-track (0x2F) or text event passes.
  switch (type) {
    case 0x00:
      return 2;
    case 0x51:
      return 3;
    case 0x54:
      return 5;
    case 0x58:
      return 4;
    case 0x59:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

Midifile_reader::~Midifile_reader() { free(_message); }

// onError runs before the flag is set, so hasError() inside that callback still answers as it did
// before this error.
void Midifile_reader::reportError(const char* text) {
  onError(text);
  _error = 1;
}

void Midifile_reader::readFile() {
  _error = 0;
  int32_t trackCount = readHeader();
  if (_error) return;
  if (trackCount < 1) {
    reportError("No tracks!");
    return;
  }
  // Tracks are read in order and the first error stops the rest; callbacks already made for
  // earlier tracks stand.
  for (int32_t i = 0; i < trackCount; ++i) {
    readTrack();
    if (_error) return;
  }
}

void Midifile_reader::readChunkId(const char* id, bool scan) {
  const std::string eofText = std::string("EOF while expecting ") + id;
  char window[4];
  for (char& byte : window) {
    int32_t c = readChar();
    if (c < 0) {
      reportError(eofText.c_str());
      return;
    }
    byte = static_cast<char>(c);
  }
  if (!scan) {
    if (memcmp(window, id, 4) != 0) reportError((std::string("expecting ") + id).c_str());
    return;
  }
  // Scan mode slides a four-byte window one byte at a time, so for leading bytes x M T h d the
  // match comes once d shifts in.
  while (memcmp(window, id, 4) != 0) {
    int32_t c = readChar();
    if (c < 0) {
      reportError(eofText.c_str());
      return;
    }
    memmove(window, window + 1, 3);
    window[3] = static_cast<char>(c);
  }
}

int32_t Midifile_reader::nextByte() {
  int32_t c = readChar();
  if (c < 0) {
    reportError("premature EOF");
    return -1;
  }
  // Only bytes read here count against the chunk; chunk ids read through readChar directly do not,
  // and an event that runs past its chunk's end drives the count below 0.
  --_bytesLeft;
  return c;
}

int64_t Midifile_reader::readVarLen() {
  int32_t c = nextByte();
  if (_error) return 0;
  // Example: 0x81 0x00 gives value 1, then (1 << 7) | 0 = 128; a set high bit in a byte means
  // another byte follows.
  if (!(c & 0x80)) return c;
  // Saturates instead of overflowing: no real quantity has more than four bytes.
  uint64_t value = c & 0x7F;
  do {
    c = nextByte();
    if (_error) return 0;
    if (value > (static_cast<uint64_t>(kMaxQuantity) >> 7))
      value = kMaxQuantity;
    else
      value = (value << 7) | static_cast<uint64_t>(c & 0x7F);
  } while (c & 0x80);
  return static_cast<int64_t>(value);
}

int32_t Midifile_reader::readInt32() {
  // Big-endian: 00 00 00 06 gives 6. At the end of the input it answers 0 with the error flag
  // already set.
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    int32_t c = nextByte();
    if (c < 0) return 0;
    value = (value << 8) | static_cast<uint32_t>(c);
  }
  return static_cast<int32_t>(value);
}

int32_t Midifile_reader::readInt16() {
  int32_t high = nextByte();
  if (high < 0) return 0;
  int32_t low = nextByte();
  if (low < 0) return 0;
  return (high << 8) | low;
}

int32_t Midifile_reader::readHeader() {
  readChunkId("MThd", _skipToHeader != 0);
  // The length is read also after a missing id, so that an empty input reports the end.
  int32_t length = readInt32();
  if (_error) {
    _bytesLeft = 0;
    return -1;
  }
  // Set only after the length is read, because reading it went through nextByte and moved the
  // count.
  _bytesLeft = length;
  int32_t format = readInt16();
  if (_error) return -1;
  int32_t trackCount = readInt16();
  if (_error) return -1;
  int32_t division = readInt16();
  if (_error) return -1;
  // Reported before the rest of the header is dropped; bytes beyond the three fields (a length
  // over 6) are read and discarded, and a length under 6 skips nothing.
  onHeader(format, trackCount, division);
  while (_bytesLeft > 0 && !_error) nextByte();
  return trackCount;
}

bool Midifile_reader::findTrackChunk() {
  for (;;) {
    char id[4];
    for (char& byte : id) {
      const int32_t c = readChar();
      if (c < 0) {
        reportError("EOF while expecting MTrk");
        return false;
      }
      byte = static_cast<char>(c);
    }
    if (memcmp(id, "MTrk", 4) == 0) return true;
    if (!isChunkId(id)) {
      reportError("expecting MTrk");
      return false;
    }
    // Read as unsigned, so a length with its top bit set is skipped byte by byte instead of being
    // taken as negative; the skip stops at the end of the input.
    const uint32_t length = static_cast<uint32_t>(readInt32());
    if (_error) return false;
    // A notice only: onError without reportError leaves the flag clear, and the search goes on to
    // the next chunk.
    onError(("unknown chunk \"" + std::string(id, 4) + "\" skipped").c_str());
    for (uint32_t i = 0; i < length; ++i)
      if (nextByte() < 0) return false;
  }
}

void Midifile_reader::readTrack() {
  if (!findTrackChunk()) {
    _bytesLeft = 0;
    return;
  }
  int32_t length = readInt32();
  if (_error) {
    _bytesLeft = 0;
    return;
  }
  _bytesLeft = length;
  // Time, running status and a pending sysex start over with each track; none of them carries from
  // one track to the next.
  _currentTime = 0;
  onTrackStart();
  int32_t runningStatus = 0;
  bool sysexPending = false;
  while (_bytesLeft > 0) {
    // EndTrack returns without calling onTrackEnd, so a track broken off by an error never gets
    // that callback.
    if (readEvent(runningStatus, sysexPending) == Step::EndTrack) return;
  }
  onTrackEnd();
}

Midifile_reader::Step Midifile_reader::readEvent(int32_t& runningStatus, bool& sysexPending) {
  int64_t delta = readVarLen();
  if (_error) return Step::EndTrack;
  // Saturating add: a delta that would pass kMaxQuantity pins the time there.
  _currentTime = delta > kMaxQuantity - _currentTime ? kMaxQuantity : _currentTime + delta;
  int32_t c = nextByte();
  if (_error) return Step::EndTrack;

  // While a sysex waits for its continuation, only an 0xF7 packet may come next; even a channel
  // message is refused.
  if (sysexPending && c != 0xF7) {
    reportError("didn't find expected continuation of a sysex");
    return Step::EndTrack;
  }
  if (c < 0x80) {
    // A data byte where a status is due reuses the last channel status; with none seen yet in this
    // track, that is an error.
    if (runningStatus == 0) {
      reportError("unexpected running status");
      return Step::EndTrack;
    }
    int32_t count = dataByteCount(runningStatus);
    if (count == 0) return readSystemEvent(c, sysexPending);
    int32_t second = count == 2 ? nextByte() : 0;
    dispatchChannelMessage(runningStatus, c, second);
    return _error ? Step::EndTrack : Step::Continue;
  }
  int32_t count = dataByteCount(c);
  if (count == 0) {
    // Meta and sysex events leave runningStatus alone; any other system status replaces it.
    if (!keepsRunningStatus(c)) runningStatus = c;
    return readSystemEvent(c, sysexPending);
  }
  int32_t first = nextByte();
  if (_error) return Step::EndTrack;
  runningStatus = c;
  int32_t second = count == 2 ? nextByte() : 0;
  dispatchChannelMessage(c, first, second);
  return _error ? Step::EndTrack : Step::Continue;
}

Midifile_reader::Step Midifile_reader::readSystemEvent(int32_t c, bool& sysexPending) {
  switch (c) {
    case 0xFF: {
      int32_t type = nextByte();
      if (_error) return Step::EndTrack;
      int64_t length = readVarLen();
      if (_error) return Step::EndTrack;
      clearMessage();
      // The payload goes into the cleared buffer before dispatch; a payload cut off by the end of
      // the input ends the track without a callback.
      if (!appendInputBytes(length)) return Step::EndTrack;
      dispatchMetaEvent(type);
      break;
    }
    case 0xF0: {
      int64_t length = readVarLen();
      if (_error) return Step::EndTrack;
      clearMessage();
      // The stored message begins with the 0xF0 status itself, so _messageLength is at least 1 for
      // the last-byte test even when the length is 0.
      if (!appendMessageByte(0xF0) || !appendInputBytes(length)) return Step::EndTrack;
      if (_message[_messageLength - 1] == 0xF7 || _joinSysex == 0)
        onSysex(_messageLength, _message);
      else
        sysexPending = true;
      break;
    }
    case 0xF7: {
      int64_t length = readVarLen();
      if (_error) return Step::EndTrack;
      if (sysexPending) {
        if (!appendInputBytes(length)) return Step::EndTrack;
        // length == 0 is tested first, so an empty packet closes the joined message without
        // reading a byte that was not appended.
        if (length == 0 || _message[_messageLength - 1] == 0xF7) {
          onSysex(_messageLength, _message);
          sysexPending = false;
        }
      } else {
        clearMessage();
        if (!appendInputBytes(length)) return Step::EndTrack;
        // Without a pending sysex, 0xF7 carries a raw packet: the buffer holds only its payload,
        // with no status byte.
        onSysexPacket(_messageLength, _message);
      }
      break;
    }
    // These statuses read nothing further here and produce no callback.
    case 0xF1:
    case 0xF4:
    case 0xF5:
    case 0xF9:
    case 0xFD:
      break;
    default:
      // The track ends at the next check of the loop, which still sees the bytes left.
      reportBadByte(c);
      return Step::Continue;
  }
  return _error ? Step::EndTrack : Step::Continue;
}

bool Midifile_reader::appendInputBytes(int64_t length) {
  // Stops at the end of the input, so a length past the end cannot run on.
  for (int64_t i = 0; i < length; ++i) {
    int32_t c = nextByte();
    if (c < 0 || !appendMessageByte(static_cast<uint8_t>(c))) return false;
  }
  return true;
}

void Midifile_reader::dispatchChannelMessage(int32_t status, int32_t first, int32_t second) {
  // Only statuses with data bytes (high nibble 0x80 to 0xE0) come here; pitch bend's two halves
  // are passed as read, not combined.
  int32_t channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80:
      onNoteOff(channel, first, second);
      break;
    case 0x90:
      onNoteOn(channel, first, second);
      break;
    case 0xA0:
      onPolyPressure(channel, first, second);
      break;
    case 0xB0:
      onController(channel, first, second);
      break;
    case 0xC0:
      onProgramChange(channel, first);
      break;
    case 0xD0:
      onChannelPressure(channel, first);
      break;
    case 0xE0:
      onPitchBend(channel, first, second);
      break;
    default:
      break;
  }
}

void Midifile_reader::dispatchMetaEvent(int32_t type) {
  const uint8_t* m = _message;
  const int64_t length = _messageLength;
  if (length < metaFieldBytes(type)) {
    // Reading the fields would read past the event's data.
    char text[48];
    snprintf(text, sizeof text, "meta event 0x%02x too short, ignored", type);
    onError(text);
    return;
  }
  // Sign-extends a byte, so 0xFF in the key signature's first field arrives as -1.
  auto field = [m](int i) { return static_cast<int32_t>(static_cast<int8_t>(m[i])); };
  // Types 0x01 to 0x0F are all texts, passed with their raw bytes; they are tested before the
  // switch so none of them reaches onMetaMisc.
  if (type >= 0x01 && type <= 0x0F) {
    onText(type, length, m);
    return;
  }
  switch (type) {
    case 0x00:
      // Big-endian: 0x01 0x02 gives 258.
      onSequenceNumber(m[0] * 256 + m[1]);
      break;
    case 0x2F:
      onEndOfTrack();
      break;
    case 0x51:
      // Bytes 07 A1 20 give (7 << 16) | (0xA1 << 8) | 0x20 = 500000 microseconds per quarter.
      onTempo((m[0] << 16) | (m[1] << 8) | m[2]);
      break;
    case 0x54:
      onSMPTEOffset(field(0), field(1), field(2), field(3), field(4));
      break;
    case 0x58:
      onTimeSignature(field(0), field(1), field(2), field(3));
      break;
    case 0x59:
      onKeySignature(field(0), field(1));
      break;
    case 0x7F:
      onSequencerSpecific(length, m);
      break;
    default:
      onMetaMisc(type, length, m);
      break;
  }
}

void Midifile_reader::reportBadByte(int32_t c) {
  char text[32];
  snprintf(text, sizeof text, "unexpected byte: 0x%02x", static_cast<unsigned>(c));
  reportError(text);
}

bool Midifile_reader::appendMessageByte(uint8_t b) {
  // Grows only when the buffer is full; a failed growth has already reported its error.
  if (_messageLength >= _messageSize && !growMessage()) return false;
  _message[_messageLength++] = b;
  return true;
}

// Doubling keeps a long sysex linear in its length: growing by a fixed step copied the
// whole buffer once per step.
bool Midifile_reader::growMessage() {
  // Stops before doubling would pass kMaxQuantity, and reports this the same way as a failed
  // allocation.
  if (_messageSize > kMaxQuantity / 2) {
    reportError("out of memory");
    return false;
  }
  const int64_t newSize = _messageSize < kFirstMessageSize ? kFirstMessageSize : _messageSize * 2;
  uint8_t* grown = allocate(newSize);
  if (!grown) {
    reportError("out of memory");
    return false;
  }
  if (_message) {
    // Only the bytes in use are copied, and the old buffer goes to release only after the copy.
    memcpy(grown, _message, static_cast<size_t>(_messageLength));
    release(_message, _messageSize);
  }
  _message = grown;
  _messageSize = newSize;
  return true;
}
