/*
 * Checks Midifile_reader by subclassing it as RecordingReader, which serves the input string one
 * byte at a time through readChar and turns every callback into one text line. Each test compares
 * the whole list of lines. Inputs are assembled with the SMFBytes helpers. Event cases are wrapped
 * into a one-track format-0 file and checked between the header, trackStart and trackEnd lines.
 * Malformed cases also check that hasError agrees with whether an "error " line was expected.
 * GrowthCountingReader reuses the recorder to count message-buffer allocations for one long sysex.
 */
#include "Midifile_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SMFBytes.h"

using namespace testing_support;

namespace {

// Reads from a byte string and writes every callback as one line, channel events and
// tempo and time signatures with the tick they fall on.
class RecordingReader : public Midifile_reader {
 public:
  // Sets the base's protected flags before any reading. With _joinSysex a 0xF0 sysex and its
  // following 0xF7 packets arrive as one onSysex call, as JoinedSysexWaitsForItsContinuation
  // shows. With _skipToHeader, bytes in front of "MThd" are passed over.
  explicit RecordingReader(std::string input, bool joinSysex = false, bool skipToHeader = false)
      : input_(std::move(input)) {
    _joinSysex = joinSysex;
    _skipToHeader = skipToHeader;
  }

  // readFile runs the whole parse synchronously, calling the overrides below in file order; the
  // lines gathered meanwhile are then returned.
  std::vector<std::string> read() {
    readFile();
    return lines_;
  }

 protected:
  // The base obtains its message buffers through allocate and hands them back through release, so
  // this malloc is always paired with the free below.
  uint8_t* allocate(int64_t size) override {
    return static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  }
  void release(uint8_t* buffer, int64_t) override { free(buffer); }
  // Casting through uint8_t keeps bytes of 0x80 and above positive (0x90 gives 144), so only the
  // exhausted input yields -1, which the base treats as end of file.
  int32_t readChar() override {
    return at_ < input_.size() ? static_cast<uint8_t>(input_[at_++]) : -1;
  }
  void onTrackStart() override { add("trackStart"); }
  void onTrackEnd() override { add("trackEnd"); }
  // End of track gets its tick, like channel, tempo and time-signature events; header, SMPTE, key
  // and sequence-number lines carry none.
  void onEndOfTrack() override { add("eot" + when()); }
  void onError(const char* text) override { add(std::string("error ") + text); }
  void onHeader(int32_t format, int32_t tracks, int32_t division) override {
    add("header " + numbers({format, tracks, division}));
  }
  void onNoteOn(int32_t c, int32_t k, int32_t v) override { add("on " + numbers({c, k, v}) + when()); }
  void onNoteOff(int32_t c, int32_t k, int32_t v) override {
    add("off " + numbers({c, k, v}) + when());
  }
  void onPolyPressure(int32_t c, int32_t k, int32_t p) override {
    add("poly " + numbers({c, k, p}) + when());
  }
  void onController(int32_t c, int32_t n, int32_t v) override {
    add("ctl " + numbers({c, n, v}) + when());
  }
  void onPitchBend(int32_t c, int32_t l, int32_t h) override {
    add("bend " + numbers({c, l, h}) + when());
  }
  void onProgramChange(int32_t c, int32_t p) override { add("prog " + numbers({c, p}) + when()); }
  void onChannelPressure(int32_t c, int32_t p) override {
    add("press " + numbers({c, p}) + when());
  }
  // The base passes the 0xF0 along with the data, so a sysex of declared length 3 arrives as
  // "sysex 4 f0…f7".
  void onSysex(int64_t length, const uint8_t* data) override { add("sysex" + hex(length, data)); }
  void onSysexPacket(int64_t length, const uint8_t* data) override {
    add("packet" + hex(length, data));
  }
  void onMetaMisc(int32_t type, int64_t length, const uint8_t* data) override {
    add("misc " + std::to_string(type) + hex(length, data));
  }
  void onSequenceNumber(int32_t n) override { add("seq " + std::to_string(n)); }
  void onSMPTEOffset(int32_t h, int32_t m, int32_t s, int32_t f, int32_t ff) override {
    add("smpte " + numbers({h, m, s, f, ff}));
  }
  void onTimeSignature(int32_t n, int32_t d, int32_t c, int32_t b) override {
    add("timesig " + numbers({n, d, c, b}) + when());
  }
  void onTempo(int32_t us) override { add("tempo " + std::to_string(us) + when()); }
  void onKeySignature(int32_t sf, int32_t mi) override { add("key " + numbers({sf, mi})); }
  void onSequencerSpecific(int64_t length, const uint8_t* data) override {
    add("specific" + hex(length, data));
  }
  // The text is built from exactly length bytes rather than read up to a terminator, so an empty
  // meta text gives "text 15 " with its trailing space.
  void onText(int32_t type, int64_t length, const uint8_t* data) override {
    add("text " + std::to_string(type) + " " +
        std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)));
  }

 private:
  void add(const std::string& line) { lines_.push_back(line); }
  // _currentTime is the base's tick of the event being reported: the sum of the delta times since
  // the track started. It is 64-bit, as the saturation case printing 9223372036854775807 shows.
  std::string when() const { return " @" + std::to_string(_currentTime); }
  // Joins the values with single spaces, e.g. {0, 60, 100} gives "0 60 100".
  static std::string numbers(std::initializer_list<int32_t> values) {
    std::string text;
    for (int32_t v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
    return text;
  }
  // Gives " length" followed by the bytes in two-digit lowercase hex, e.g. 2 and {0x43, 0x7B} give
  // " 2 437b". A zero length adds no second space, hence "misc 96 0".
  static std::string hex(int64_t length, const uint8_t* data) {
    std::string text = " " + std::to_string(length);
    if (length > 0) text += " ";
    for (int64_t i = 0; i < length; ++i) {
      char pair[3];
      // Three chars hold two hex digits and the terminator; the byte is promoted to int for %02x.
      snprintf(pair, sizeof pair, "%02x", data[i]);
      text += pair;
    }
    return text;
  }

  std::string input_;
  // Read position in input_; readChar advances it by one per byte until it reaches input_.size().
  size_t at_ = 0;
  std::vector<std::string> lines_;
};

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------
// Events of one well-formed track: what the callbacks receive between the track's start
// and its end.

struct TrackCase {
  const char* name;
  std::string events;
  Lines expected;
};

// Each case's event bytes become the only track of a format-0 file with division 96. The expected
// lines are only those between trackStart and trackEnd.
std::vector<TrackCase> trackCases() {
  // Worked values: deltas 0, 48, 0, 128 give ticks 0, 48, 48, 176. The four-byte delta FF FF FF 7F
  // carries 28 one-bits, 268435455. Status 0xEF followed by bare 06 00 is bend 15 6 0 by running
  // status. 0xE1 read as a signed byte is -31, 0x80 is -128 and 0xFD is -3. Sequence bytes 81 02
  // give 0x8102 = 33026.
  return {
      {"note times add up delta times",
       smfEvent(0, smfBytes({0x90, 60, 100})) + smfEvent(48, smfBytes({0x80, 60, 64})) +
           smfEvent(0, smfBytes({0x91, 62, 1})) + smfVarLen(128) + smfBytes({0x81, 62, 0}),
       {"on 0 60 100 @0", "off 0 60 64 @48", "on 1 62 1 @48", "off 1 62 0 @176"}},
      {"running status and a note-on of velocity 0 stay note-ons",
       smfBytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x00}),
       {"on 0 60 64 @0", "on 0 60 0 @0"}},
      {"every channel message kind on its channel",
       smfEvent(0, smfBytes({0xA2, 60, 30})) + smfEvent(0, smfBytes({0xB3, 7, 90})) +
           smfEvent(0, smfBytes({0xC4, 5})) + smfEvent(0, smfBytes({0xD5, 44})) +
           smfEvent(0, smfBytes({0xEF, 0x01, 0x40})) + smfEvent(0, smfBytes({0x06, 0x00})),
       {"poly 2 60 30 @0", "ctl 3 7 90 @0", "prog 4 5 @0", "press 5 44 @0", "bend 15 1 64 @0",
        "bend 15 6 0 @0"}},
      {"a second data byte of 0x80 or more arrives as read",
       smfEvent(0, smfBytes({0x90, 60, 0x90})),
       {"on 0 60 144 @0"}},
      {"four-byte delta time",
       smfEvent(0, smfBytes({0x90, 1, 1})) + smfBytes({0xFF, 0xFF, 0xFF, 0x7F, 0x80, 1, 0}),
       {"on 0 1 1 @0", "off 0 1 0 @268435455"}},
      {"sysex keeps its 0xF0 and its 0xF7", smfBytes({0, 0xF0, 0x03, 0x43, 0x10, 0xF7}),
       {"sysex 4 f04310f7"}},
      {"sysex of length 0", smfBytes({0, 0xF0, 0x00}), {"sysex 1 f0"}},
      {"0xF7 packet with nothing pending", smfBytes({0, 0xF7, 0x02, 0x01, 0x02}),
       {"packet 2 0102"}},
      {"tempo, 24 bits unsigned", smfEvent(5, smfTempo(500000)) + smfEvent(0, smfTempo(0xFFFFFF)),
       {"tempo 500000 @5", "tempo 16777215 @5"}},
      {"time signature", smfEvent(96, smfTimeSignature(6, 3)), {"timesig 6 3 24 8 @96"}},
      {"SMPTE offset and key signature fields are signed",
       smfEvent(0, smfMeta(0x54, smfBytes({0xE1, 2, 3, 4, 0x80}))) +
           smfEvent(0, smfMeta(0x59, smfBytes({0xFD, 1}))),
       {"smpte -31 2 3 4 -128", "key -3 1"}},
      {"sequence number is unsigned", smfEvent(0, smfMeta(0x00, smfBytes({0x81, 0x02}))),
       {"seq 33026"}},
      {"texts, sequencer-specific and other metas",
       smfEvent(0, smfMeta(0x03, "Bass")) + smfEvent(0, smfMeta(0x0F, "")) +
           smfEvent(0, smfMeta(0x7F, smfBytes({0x43, 0x7B}))) +
           smfEvent(0, smfMeta(0x20, smfBytes({0x01}))) + smfEvent(0, smfMeta(0x60, "")),
       {"text 3 Bass", "text 15 ", "specific 2 437b", "misc 32 1 01", "misc 96 0"}},
      {"end of track", smfEvent(384, smfEndOfTrack()), {"eot @384"}},
      {"running status goes on across meta and sysex events",
       smfEvent(0, smfBytes({0x91, 60, 100})) + smfEvent(1, smfMeta(0x01, "x")) + smfEvent(1, smfBytes({62, 90})) +
           smfEvent(1, smfBytes({0xF0, 1, 0xF7})) + smfEvent(1, smfBytes({64, 80})) +
           smfEvent(1, smfBytes({0xF7, 1, 0x01})) + smfEvent(1, smfBytes({60, 0})) +
           smfEvent(0, smfBytes({0xC2, 5})) + smfEvent(1, smfTempo(500000)) + smfEvent(0, smfBytes({6})),
       {"on 1 60 100 @0", "text 1 x", "on 1 62 90 @2", "sysex 2 f0f7", "on 1 64 80 @4", "packet 1 01",
        "on 1 60 0 @6", "prog 2 5 @6", "tempo 500000 @7", "prog 2 6 @7"}},
      {"ignored system bytes read no data",
       smfBytes({0, 0xF1, 0, 0xF4, 0, 0xF5, 0, 0xF9, 0, 0xFD}) + smfEvent(7, smfBytes({0x90, 1, 2})),
       {"on 0 1 2 @7"}},
      {"a meta event shorter than its fields is ignored and reading goes on",
       smfEvent(0, smfMeta(0x51, smfBytes({0x07, 0xA1}))) + smfEvent(0, smfMeta(0x00, "")) +
           smfEvent(0, smfMeta(0x54, smfBytes({1, 2, 3, 4}))) +
           smfEvent(0, smfMeta(0x58, smfBytes({4, 2, 24}))) +
           smfEvent(0, smfMeta(0x59, smfBytes({1}))) + smfEvent(1, smfBytes({0x90, 60, 1})),
       {"error meta event 0x51 too short, ignored", "error meta event 0x00 too short, ignored",
        "error meta event 0x54 too short, ignored", "error meta event 0x58 too short, ignored",
        "error meta event 0x59 too short, ignored", "on 0 60 1 @1"}},
  };
}

// SCOPED_TRACE names the failing case in each assertion message. "header 0 1 96" is what
// smfFormat0(96, …) announces: format 0, one track, division 96.
TEST(MidifileReaderEvents, CallbacksInFileOrderWithTheirTicks) {
  for (const TrackCase& c : trackCases()) {
    SCOPED_TRACE(c.name);
    Lines expected{"header 0 1 96", "trackStart"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.push_back("trackEnd");
    EXPECT_EQ(RecordingReader(smfFormat0(96, c.events)).read(), expected);
  }
}

// Time restarts per track, so the first track's eot falls at 10 + 5 = 15. Running status also
// restarts, so the bare data byte 0x3C opening the second track is an error, even though the first
// track left status 0x90.
TEST(MidifileReaderEvents, EveryTrackRestartsTimeAndRunningStatus) {
  std::string file = smfHeader(1, 2, 480) +
                     smfTrack(smfEvent(10, smfBytes({0x90, 60, 1})) + smfEvent(5, smfEndOfTrack())) +
                     smfTrack(smfEvent(3, smfBytes({0x3C, 0x40})));
  EXPECT_EQ(RecordingReader(file).read(),
            (Lines{"header 1 2 480", "trackStart", "on 0 60 1 @10", "eot @15", "trackEnd",
                   "trackStart", "error unexpected running status"}));
}

// The header chunk is announced longer than its three fields; the surplus must be skipped or the
// MTrk id would be misread.
TEST(MidifileReaderEvents, LongHeaderIsSkipped) {
  std::string file = smfHeader(0, 1, 96, 4) + smfTrack(smfEvent(0, smfBytes({0xC0, 9})));
  EXPECT_EQ(RecordingReader(file).read(),
            (Lines{"header 0 1 96", "trackStart", "prog 0 9 @0", "trackEnd"}));
}

// With skipToHeader the leading "RIFFxx" is scanned past. In the second input, "xxMTh" runs out
// before a whole "MThd" is seen, which gives both the missing-header and the premature-EOF errors.
TEST(MidifileReaderEvents, HeaderIsFoundBehindLeadingBytesWhenScanning) {
  std::string file = "RIFFxx" + smfFormat0(96, smfEvent(0, smfBytes({0xC0, 9})));
  EXPECT_EQ(RecordingReader(file, false, true).read(),
            (Lines{"header 0 1 96", "trackStart", "prog 0 9 @0", "trackEnd"}));
  EXPECT_EQ(RecordingReader("xxMTh", false, true).read(),
            (Lines{"error EOF while expecting MThd", "error premature EOF"}));
}

// Unknown chunks are reported through onError yet leave hasError false. They are also not counted
// against the two announced tracks: both MTrk chunks behind them are still read.
TEST(MidifileReaderEvents, ChunksOfOtherKindsAreSkippedAndCountAsNoTrack) {
  const std::string vendorChunk = "XFIH" + smfBytes({0, 0, 0, 3}) + "abc";
  std::string file = smfHeader(1, 2, 96) + vendorChunk + smfTrack(smfEvent(0, smfBytes({0x90, 60, 1}))) +
                     "XFKM" + smfBytes({0, 0, 0, 0}) + smfTrack(smfEvent(2, smfBytes({0x90, 62, 1})));
  EXPECT_EQ(RecordingReader(file).read(),
            (Lines{"header 1 2 96", "error unknown chunk \"XFIH\" skipped", "trackStart", "on 0 60 1 @0", "trackEnd",
                   "error unknown chunk \"XFKM\" skipped", "trackStart", "on 0 62 1 @2", "trackEnd"}));
  RecordingReader reader(file);
  reader.read();
  EXPECT_FALSE(reader.hasError()) << "a skipped chunk is no error";
}

// Counts the buffer growths of the message buffer.
class GrowthCountingReader : public RecordingReader {
 public:
  using RecordingReader::RecordingReader;
  int allocations = 0;

 protected:
  // Counts every allocate call, including the first buffer, so the figure compared below is the
  // total number of buffers.
  uint8_t* allocate(int64_t size) override {
    ++allocations;
    return RecordingReader::allocate(size);
  }
  // Keeps only the length and final byte, so the 4 MiB sysex is not hex-formatted into a line.
  // data[length - 1] is in range because the length includes the leading 0xF0.
  void onSysex(int64_t length, const uint8_t* data) override {
    sysexLength = length;
    lastByte = data[length - 1];
  }

 public:
  int64_t sysexLength = 0;
  uint8_t lastByte = 0;
};

TEST(MidifileReaderEvents, ALongSysexGrowsTheMessageBufferByDoubling) {
  // 4u << 20 is 4194304 data bytes, the last of them 0xF7. With the 0xF0 the base reports, onSysex
  // gets length + 1.
  const size_t length = 4u << 20;
  std::string data(length - 1, '\x11');
  data += '\xF7';
  GrowthCountingReader reader(smfFormat0(96, smfBytes({0, 0xF0}) + smfVarLen(length) + data));
  reader.read();
  EXPECT_FALSE(reader.hasError());
  EXPECT_EQ(reader.sysexLength, int64_t(length) + 1);
  EXPECT_EQ(reader.lastByte, 0xF7);
  // 128 bytes doubled up to 8 MiB: 17 buffers; growing by a fixed step took 32769.
  EXPECT_LE(reader.allocations, 17);
}

// In joined, F0 (43 10) is followed by the packets F7 (20) and F7 (21 F7). The continuation stops
// at the packet ending in 0xF7, giving f0 43 10 20 21 f7, six bytes. In emptyPacketEnds a
// zero-length packet also ends it, without adding an F7. In interrupted a channel message where a
// packet should come ends reading with an error.
TEST(MidifileReaderEvents, JoinedSysexWaitsForItsContinuation) {
  std::string joined = smfBytes({0, 0xF0, 2, 0x43, 0x10, 0, 0xF7, 1, 0x20, 0, 0xF7, 2, 0x21, 0xF7});
  EXPECT_EQ(RecordingReader(smfFormat0(96, joined), true).read(),
            (Lines{"header 0 1 96", "trackStart", "sysex 6 f043102021f7", "trackEnd"}));

  std::string emptyPacketEnds = smfBytes({0, 0xF0, 1, 0x43, 0, 0xF7, 0});
  EXPECT_EQ(RecordingReader(smfFormat0(96, emptyPacketEnds), true).read(),
            (Lines{"header 0 1 96", "trackStart", "sysex 2 f043", "trackEnd"}));

  std::string interrupted = smfBytes({0, 0xF0, 1, 0x43, 0, 0x90, 60, 1});
  EXPECT_EQ(RecordingReader(smfFormat0(96, interrupted), true).read(),
            (Lines{"header 0 1 96", "trackStart",
                   "error didn't find expected continuation of a sysex"}));
}

// ---------------------------------------------------------------------------------------
// Malformed input: every case ends in a clear error and stops; nothing is read past it.

struct MalformedCase {
  const char* name;
  std::string input;
  Lines expected;
};

// maxDelta is nine 0xFF bytes and 0x7F, a ten-byte variable-length value wider than 63 bits. The
// reader saturates it, and a second such delta stays at the same maximum rather than wrapping.
std::vector<MalformedCase> malformedCases() {
  const std::string note = smfEvent(0, smfBytes({0x90, 60, 100}));
  const std::string maxDelta = smfBytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  // Worked values: the five-byte delta 81 80 80 80 00 is 1 << 28 = 268435456. A meta length of
  // 0x0C swallows the next 12 bytes: "MTrk", its 4 length bytes and the 4-byte note. So the second
  // track disappears into the text and the MTrk id is then missing. A track length of 0xFFFFFFFF
  // reads no events, and the following track is read normally. When a velocity is cut off, the
  // error comes first and the note-on then carries readChar's -1 as its velocity.
  return {
      {"empty input", "", {"error EOF while expecting MThd", "error premature EOF"}},
      {"truncated header id", "MTh", {"error EOF while expecting MThd", "error premature EOF"}},
      {"wrong header id", "RIFF" + std::string(10, '\0'), {"error expecting MThd"}},
      {"header length cut off", "MThd" + smfBytes({0, 0}), {"error premature EOF"}},
      {"header fields cut off", smfHeader(0, 1, 96).substr(0, 11), {"error premature EOF"}},
      {"header length past the end", "MThd" + smfBytes({0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 96, 0}),
       {"header 0 1 96", "error premature EOF"}},
      {"no tracks", smfHeader(1, 0, 96), {"header 1 0 96", "error No tracks!"}},
      {"missing track chunk", smfHeader(1, 2, 96) + smfTrack(note),
       {"header 1 2 96", "trackStart", "on 0 60 100 @0", "trackEnd",
        "error EOF while expecting MTrk"}},
      {"a chunk of another kind where the only track should be",
       smfHeader(0, 1, 96) + "MTrx" + smfBytes({0, 0, 0, 4}) + note,
       {"header 0 1 96", "error unknown chunk \"MTrx\" skipped", "error EOF while expecting MTrk"}},
      {"no chunk id where a track should be", smfHeader(0, 1, 96) + smfBytes({0, 0x90, 60, 1}) + note,
       {"header 0 1 96", "error expecting MTrk"}},
      {"unknown chunk longer than the file",
       smfHeader(0, 1, 96) + "XFIH" + smfBytes({0xFF, 0xFF, 0xFF, 0xFF}) + smfTrack(note),
       {"header 0 1 96", "error unknown chunk \"XFIH\" skipped", "error premature EOF"}},
      {"unknown chunk length cut off", smfHeader(0, 1, 96) + "XFIH" + smfBytes({0, 0}),
       {"header 0 1 96", "error premature EOF"}},
      {"track length cut off", smfHeader(0, 1, 96) + "MTrk" + smfBytes({0, 0}),
       {"header 0 1 96", "error premature EOF"}},
      {"track length past the end", smfHeader(0, 1, 96) + smfTrack(note, 100),
       {"header 0 1 96", "trackStart", "on 0 60 100 @0", "error premature EOF"}},
      {"negative track length reads no event",
       smfHeader(1, 2, 96) + smfTrack("", 0xFFFFFFFF) + smfTrack(note),
       {"header 1 2 96", "trackStart", "trackEnd", "trackStart", "on 0 60 100 @0", "trackEnd"}},
      {"second data byte cut off by the end", smfHeader(0, 1, 96) + smfTrack(smfBytes({0, 0x90, 60}), 4),
       {"header 0 1 96", "trackStart", "error premature EOF", "on 0 60 -1 @0"}},
      {"first data byte cut off by the end", smfHeader(0, 1, 96) + smfTrack(smfBytes({0, 0x90}), 4),
       {"header 0 1 96", "trackStart", "error premature EOF"}},
      {"data byte without running status", smfFormat0(96, smfBytes({0, 0x3C, 0x40})),
       {"header 0 1 96", "trackStart", "error unexpected running status"}},
      {"data byte after a meta event without a channel status before it",
       smfFormat0(96, smfEvent(0, smfEndOfTrack()) + smfBytes({0, 0x3C}) + note),
       {"header 0 1 96", "trackStart", "eot @0", "error unexpected running status"}},
      {"data byte after a sysex without a channel status before it stops the next track",
       smfHeader(1, 2, 96) + smfTrack(smfBytes({0, 0xF0, 1, 0xF7, 0, 0x3C})) + smfTrack(note),
       {"header 1 2 96", "trackStart", "sysex 2 f0f7", "error unexpected running status"}},
      {"data byte after an ignored system byte",
       smfFormat0(96, smfBytes({0, 0x90, 60, 1, 0, 0xF1, 0, 0x3C}) + note),
       {"header 0 1 96", "trackStart", "on 0 60 1 @0", "error unexpected byte: 0x3c"}},
      {"system real-time byte", smfFormat0(96, smfBytes({0, 0xF8}) + note),
       {"header 0 1 96", "trackStart", "error unexpected byte: 0xf8"}},
      {"five-byte delta time", smfFormat0(96, smfBytes({0x81, 0x80, 0x80, 0x80, 0x00, 0xC0, 1})),
       {"header 0 1 96", "trackStart", "prog 0 1 @268435456", "trackEnd"}},
      {"ten-byte delta times saturate",
       smfFormat0(96, maxDelta + smfBytes({0xC0, 1}) + maxDelta + smfBytes({0xC0, 2})),
       {"header 0 1 96", "trackStart", "prog 0 1 @9223372036854775807",
        "prog 0 2 @9223372036854775807", "trackEnd"}},
      {"delta time cut off", smfHeader(0, 1, 96) + smfTrack(smfBytes({0x81, 0x80}), 9),
       {"header 0 1 96", "trackStart", "error premature EOF"}},
      {"meta length past the end",
       smfHeader(0, 1, 96) + smfTrack(smfBytes({0, 0xFF, 0x51, 0x8F, 0xFF, 0xFF, 0x7F, 7, 0xA1})),
       {"header 0 1 96", "trackStart", "error premature EOF"}},
      {"meta length of ten bytes", smfHeader(0, 1, 96) + smfTrack(smfBytes({0, 0xFF, 0x01}) + maxDelta + "abc"),
       {"header 0 1 96", "trackStart", "error premature EOF"}},
      {"meta type cut off", smfHeader(0, 1, 96) + smfTrack(smfBytes({0, 0xFF}), 4),
       {"header 0 1 96", "trackStart", "error premature EOF"}},
      {"sysex length past the end",
       smfHeader(0, 1, 96) + smfTrack(smfBytes({0, 0xF0, 0x7F, 0x43, 0x10})),
       {"header 0 1 96", "trackStart", "error premature EOF"}},
      {"packet length past the end", smfHeader(0, 1, 96) + smfTrack(smfBytes({0, 0xF7, 0x05, 0x01})),
       {"header 0 1 96", "trackStart", "error premature EOF"}},
      {"meta length past its chunk reads on into the next",
       smfHeader(1, 2, 96) + smfTrack(smfBytes({0, 0xFF, 0x03, 0x0C})) + smfTrack(note),
       {"header 1 2 96", "trackStart", "text 3 MTrk" + smfBytes({0, 0, 0, 4}) + note, "trackEnd",
        "error EOF while expecting MTrk"}},
  };
}

// A case expects hasError exactly when one of its expected lines starts with "error ";
// rfind(prefix, 0) == 0 is a prefix test. Every case here that reports an unknown chunk also ends
// in a real error.
TEST(MidifileReaderMalformed, EndsInAClearErrorAndReadsNoFurther) {
  for (const MalformedCase& c : malformedCases()) {
    SCOPED_TRACE(c.name);
    RecordingReader reader(c.input);
    EXPECT_EQ(reader.read(), c.expected);
    bool expectsError = false;
    for (const std::string& line : c.expected) expectsError |= line.rfind("error ", 0) == 0;
    EXPECT_EQ(reader.hasError(), expectsError);
  }
}

}  // namespace
