// One host block: parameter routing, note conversion, the order and cap of the events,
// bypass and parameter flushes, and the transport taken from the process context.
#include <algorithm>
#include <cmath>

#include "Vst3Fixture.h"
#include "ZVK/MidiValues.h"

using namespace vst3_test;
using namespace zelvane;
using scripted_engine::script;

namespace {

struct Midi {
  uint8_t status, data1, data2;
  bool operator==(const Midi&) const = default;
};

// Prints the three bytes in hex for failure messages, then restores decimal output.
std::ostream& operator<<(std::ostream& out, const Midi& m) {
  return out << std::hex << int(m.status) << " " << int(m.data1) << " " << int(m.data2) << std::dec;
}

Midi midiOf(const EngineEvent& e) { return {e.midiStatus, e.midiData1, e.midiData2}; }

// Events built from MIDI bytes carry flags 1 and leave key, channel and note id at zero; the data
// travels only in the MIDI fields.
void expectMidi(const EngineEvent& e, Midi expected, uint32_t offset) {
  EXPECT_EQ(e.kind, ENGINE_EVENT_MIDI);
  EXPECT_EQ(e.flags, 1);
  EXPECT_EQ(midiOf(e), expected);
  EXPECT_EQ(e.sampleOffset, offset);
  EXPECT_EQ(e.key, 0);
  EXPECT_EQ(e.channel, 0);
  EXPECT_EQ(e.noteId, 0);
}

Event noteOn(int32 offset, int16 channel, int16 pitch, float velocity, int32 noteId, float tuning = 0.0f) {
  Event e{};
  e.sampleOffset = offset;
  e.type = Event::kNoteOnEvent;
  // Fields in the SDK's NoteOnEvent order: channel, pitch, tuning, velocity, length, noteId.
  e.noteOn = {channel, pitch, tuning, velocity, 0, noteId};
  return e;
}

Event noteOff(int32 offset, int16 channel, int16 pitch, float velocity, int32 noteId, float tuning = 0.0f) {
  Event e{};
  e.sampleOffset = offset;
  e.type = Event::kNoteOffEvent;
  // NoteOffEvent's order differs: channel, pitch, velocity, noteId, tuning.
  e.noteOff = {channel, pitch, velocity, noteId, tuning};
  return e;
}

Event expression(int32 offset, NoteExpressionTypeID type, int32 noteId, double value) {
  Event e{};
  e.sampleOffset = offset;
  e.type = Event::kNoteExpressionValueEvent;
  e.noteExpressionValue = {type, noteId, value};
  return e;
}

class Process : public Vst3Fixture {
 protected:
  void SetUp() override { ASSERT_TRUE(createAndStart()); }

  // Every block gets the fixture's changes and events, so points and events left in them are sent
  // again unless a test clears them.
  tresult run(int32 frames, ProcessContext* context = nullptr) {
    return plug.process(frames, &changes, &events, context);
  }
  void add(Event e) { events.addEvent(e); }
  std::vector<float> silence(size_t frames) const { return std::vector<float>(frames, 0.0f); }
  // The first `frames` samples of an output channel from the last block.
  std::vector<float> written(int32 channel, size_t frames) const {
    const auto& all = plug.output(0, channel);
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(frames)};
  }

  vst3host::ParameterChanges changes;
  vst3host::EventList events;
};

// ---- Parameter routing ----

struct RoutingCase {
  ParamID id;
  double value;
  Midi midi;
};

TEST_F(Process, MidiParameterIdsBecomeMidiEvents) {
  // Controller ids give 0xB0|c with the value scaled to 0..127, so 0.5 gives 64. Aftertouch ids
  // give 0xD0|c with the value in the first data byte. Pitch bend ids give 0xE0|c split over 14
  // bits: 0.5 gives LSB 0, MSB 64, and 1.0 gives 127, 127. Ids 12080..12095 give program change
  // 0xC0|c. 9001 and 9002 are channel-0 aftertouch and pitch bend. The point's offset of 5 is
  // kept, and no engine parameter is written.
  const RoutingCase cases[] = {
      {10131, 1.0, {0xB1, 3, 127}},    {10000, 0.0, {0xB0, 0, 0}},       {12047, 0.5, {0xBF, 127, 64}},
      {12048, 1.0, {0xD0, 127, 0}},    {12063, 0.0, {0xDF, 0, 0}},       {12064, 0.5, {0xE0, 0, 64}},
      {12064, 1.0, {0xE0, 127, 127}},  {12079, 0.0, {0xEF, 0, 0}},       {12080, 1.0, {0xC0, 127, 0}},
      {12095, 0.0, {0xCF, 0, 0}},      {9001, 1.0, {0xD0, 127, 0}},      {9002, 0.5, {0xE0, 0, 64}},
      {9002, 1.0, {0xE0, 127, 127}},
  };
  for (const RoutingCase& c : cases) {
    SCOPED_TRACE(c.id);
    changes.clear();
    changes.add(c.id, 5, c.value);
    script().calls.clear();
    run(64);
    ASSERT_EQ(lastEvents().size(), 1u);
    expectMidi(lastEvents()[0], c.midi, 5);
    EXPECT_TRUE(script().callsOf(ENGINE_OP_SET_PARAM_VALUE).empty());
  }
}

TEST_F(Process, OtherIdsWriteEngineParameters) {
  changes.add(5, 0, 0.25);
  changes.add(0x10007, 0, 0.75);  // only the low 16 bits name the parameter
  changes.add(12096, 0, 1.0);     // past the engine's parameters: dropped by the gateway
  script().calls.clear();
  run(64);
  const auto sets = script().callsOf(ENGINE_OP_SET_PARAM_VALUE);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].i1, 5);
  EXPECT_FLOAT_EQ(sets[0].f, 0.25f);
  EXPECT_EQ(sets[1].i1, 7);
  EXPECT_FLOAT_EQ(sets[1].f, 0.75f);
  EXPECT_TRUE(lastEvents().empty());
}

// Only the last point added to a queue counts, not the one with the latest offset: offset 4 with
// value 0.5, which is 64.
TEST_F(Process, OnlyTheLastPointOfAQueueCounts) {
  changes.add(10001, 1, 0.0);
  changes.add(10001, 9, 1.0);
  changes.add(10001, 4, 0.5);
  run(64);
  ASSERT_EQ(lastEvents().size(), 1u);
  expectMidi(lastEvents()[0], {0xB0, 1, 64}, 4);
}

TEST_F(Process, TheParameterEditedInTheEngineViewIsLeftAlone) {
  // The engine view is editing parameter 12, so the host's point for 12 is skipped while 13 is
  // still written.
  processor()->editedParameter = 12;
  changes.add(12, 0, 0.5);
  changes.add(13, 0, 0.5);
  script().calls.clear();
  run(64);
  const auto sets = script().callsOf(ENGINE_OP_SET_PARAM_VALUE);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].i1, 13);
}

TEST_F(Process, BypassFollowsParameter9000) {
  const struct {
    double value;
    bool bypassed;
  } cases[] = {{1.0, true}, {0.5, false}, {0.5001, true}, {0.0, false}};
  for (const auto& c : cases) {
    changes.clear();
    changes.add(PlugProcessor::kBypassId, 0, c.value);
    script().calls.clear();
    run(64);
    EXPECT_EQ(processor()->bypassed(), c.bypassed) << c.value;
    EXPECT_TRUE(script().callsOf(ENGINE_OP_SET_PARAM_VALUE).empty());
  }
}

// ---- Host events ----

TEST_F(Process, NoteEventsWithIdsKeepTheirIds) {
  // Notes with a note id of 0 or more become note events keeping key, channel, id and tuning. A
  // note-on with velocity 0 becomes a note off. No MIDI bytes are set.
  add(noteOn(1, 2, 60, 0.5f, 7, 12.5f));
  add(noteOn(2, 3, 61, 0.0f, 8));
  add(noteOff(3, 4, 62, 0.25f, 9, -3.0f));
  run(64);
  const auto& e = lastEvents();
  ASSERT_EQ(e.size(), 3u);
  const struct {
    uint32_t kind;
    int32_t key;
    float value;
    int16_t channel;
    int32_t noteId;
    float tuning;
  } expected[] = {{ENGINE_EVENT_NOTE_ON, 60, 0.5f, 2, 7, 12.5f},
                  {ENGINE_EVENT_NOTE_OFF, 61, 0.0f, 3, 8, 0.0f},
                  {ENGINE_EVENT_NOTE_OFF, 62, 0.25f, 4, 9, -3.0f}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i].kind, expected[i].kind);
    EXPECT_EQ(e[i].key, expected[i].key);
    EXPECT_FLOAT_EQ(e[i].value, expected[i].value);
    EXPECT_EQ(e[i].channel, expected[i].channel);
    EXPECT_EQ(e[i].noteId, expected[i].noteId);
    EXPECT_FLOAT_EQ(e[i].tuningCents, expected[i].tuning);
    EXPECT_EQ(e[i].flags, 0);
    EXPECT_EQ(midiOf(e[i]), (Midi{0, 0, 0}));
    EXPECT_EQ(e[i].sampleOffset, i + 1);
  }
}

TEST_F(Process, EventsWithoutIdsBecomeMidiBytes) {
  // Notes with id -1 become MIDI bytes with velocity scaled to 0..127. A velocity-0 note-on stays
  // status 0x90 with 0. Channel 17 wraps to 1, giving 0x81. Poly pressure becomes 0xA0|channel
  // with pitch and scaled pressure.
  add(noteOn(0, 1, 60, 1.0f, -1));
  add(noteOn(0, 0, 61, 0.0f, -1));
  add(noteOff(0, 17, 62, 0.5f, -1));  // the channel is taken modulo 16
  Event pressure{};
  pressure.type = Event::kPolyPressureEvent;
  pressure.polyPressure = {5, 64, 1.0f, 3};  // a note id does not matter here
  add(pressure);
  run(64);
  const auto& e = lastEvents();
  ASSERT_EQ(e.size(), 4u);
  expectMidi(e[0], {0x91, 60, 127}, 0);
  expectMidi(e[1], {0x90, 61, 0}, 0);
  expectMidi(e[2], {0x81, 62, static_cast<uint8_t>(unitToMIDI7(0.5f))}, 0);
  expectMidi(e[3], {0xA5, 64, 127}, 0);
}

TEST_F(Process, NoteExpressions) {
  const struct {
    NoteExpressionTypeID type;
    double value;
    int32_t key;
    float expected;
  } cases[] = {
      {0, 0.25, 0, 0.25f},            // volume
      {2, 0.75, 2, 6000.0f},          // tuning in cents: (0.75 - 0.5) x 240 x 100
      {2, 0.0, 2, -12000.0f},
      {100000, 0.5, 6, 0.5f},          // the instrument's own types map onto 6 and 7
      {100001, 0.125, 7, 0.125f},
      {100002, 1.0, 100002, 1.0f},
  };
  for (const auto& c : cases) add(expression(4, c.type, 42, c.value));
  add(expression(4, 6, 42, 0.5));  // text and phoneme carry nothing
  add(expression(4, 7, 42, 0.5));
  Event chord{};
  chord.type = Event::kChordEvent;
  add(chord);
  run(64);
  const auto& e = lastEvents();
  ASSERT_EQ(e.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i].kind, ENGINE_EVENT_NOTE_EXPRESSION);
    EXPECT_EQ(e[i].key, cases[i].key);
    EXPECT_FLOAT_EQ(e[i].value, cases[i].expected);
    EXPECT_EQ(e[i].noteId, 42);
    EXPECT_EQ(e[i].channel, 0);
    EXPECT_EQ(e[i].tuningCents, 0.0f);
    EXPECT_EQ(e[i].sampleOffset, 4u);
  }
}

class ReasonProcess : public Vst3Fixture {
 protected:
  // Reports a host name under which notes are always sent as MIDI bytes, even when they carry a
  // note id.
  ReasonProcess() : Vst3Fixture(u"Reason") {}
};

TEST_F(ReasonProcess, NotesAlwaysBecomeMidiBytes) {
  ASSERT_TRUE(createAndStart());
  vst3host::EventList events;
  Event on = noteOn(0, 0, 60, 1.0f, 5), off = noteOff(1, 0, 60, 0.0f, 5);
  events.addEvent(on);
  events.addEvent(off);
  plug.process(64, nullptr, &events);
  const auto& e = lastEvents();
  ASSERT_EQ(e.size(), 2u);
  expectMidi(e[0], {0x90, 60, 127}, 0);
  expectMidi(e[1], {0x80, 60, 0}, 1);
}

// ---- Order and capacity ----

TEST_F(Process, EventsAreSortedStablyByOffset) {
  changes.add(10000, 3, 1.0);  // parameter events come first among equal offsets
  // Two notes at offset 3 keep their insertion order behind the parameter event at 3, and the note
  // at 7 comes last.
  add(noteOn(7, 0, 1, 1.0f, -1));
  add(noteOn(3, 0, 2, 1.0f, -1));
  add(noteOn(3, 0, 3, 1.0f, -1));
  run(64);
  const auto& e = lastEvents();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(midiOf(e[0]), (Midi{0xB0, 0, 127}));
  EXPECT_EQ(e[1].midiData1, 2);
  EXPECT_EQ(e[2].midiData1, 3);
  EXPECT_EQ(e[3].midiData1, 1);
  EXPECT_EQ((std::vector<uint32_t>{e[0].sampleOffset, e[1].sampleOffset, e[2].sampleOffset, e[3].sampleOffset}),
            (std::vector<uint32_t>{3, 3, 3, 7}));
}

TEST_F(Process, MoreThan2048EventsAreCutAndReportedOffTheAudioThread) {
  // 2049 note-ons land at offsets 2048 down to 0. After sorting, the one at 2048 is the one
  // dropped by the 2048-event cap.
  for (int i = 0; i < 2049; ++i) add(noteOn(2048 - i, 0, static_cast<int16>(i % 128), 1.0f, -1));
  run(512);
  ASSERT_EQ(lastEvents().size(), 2048u);
  // The latest offset is the one that falls off.
  EXPECT_EQ(lastEvents().front().sampleOffset, 0u);
  EXPECT_EQ(lastEvents().back().sampleOffset, 2047u);
  auto log = logEntries();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("Too many") != l.npos; }),
            0) << "the audio thread writes no log";

  events.clear();
  add(noteOn(0, 0, 1, 1.0f, -1));
  run(64);
  EXPECT_EQ(lastEvents().size(), 1u) << "the buffer starts empty again";

  plug.stop();  // a control call: what the audio thread counted is written now
  log = logEntries();
  EXPECT_EQ(std::count(log.begin(), log.end(), "E:Too many events! (1 block, 1 event dropped)"), 1);
}

// A block with more events than the engine takes drops what it must, but the end of a
// note only when nothing else is left: a note must never be left hanging.
TEST_F(Process, NotesEndEvenInAnOverfullBlock) {
  // 2048 note-ons fill the buffer before three note ends are added: a MIDI note off, a note off
  // with an id, and a velocity-0 note-on. Making room for the ends drops the starts at 2047, 2046
  // and 2045.
  for (int i = 0; i < 2048; ++i) add(noteOn(i, 0, static_cast<int16>(i % 128), 1.0f, -1));
  add(noteOff(100, 0, 60, 0.0f, -1));
  add(noteOff(200, 0, 61, 0.0f, 9));
  add(noteOn(300, 0, 62, 0.0f, -1));  // velocity 0: a note off too
  run(2048);
  const auto& e = lastEvents();
  ASSERT_EQ(e.size(), 2048u);
  const auto endsNote = [](const EngineEvent& event) {
    return event.kind == ENGINE_EVENT_NOTE_OFF || (event.kind == ENGINE_EVENT_MIDI && event.midiData2 == 0);
  };
  EXPECT_EQ(std::count_if(e.begin(), e.end(), endsNote), 3);
  EXPECT_EQ(e.back().sampleOffset, 2044u) << "the three latest note starts made room";
  EXPECT_TRUE(std::is_sorted(e.begin(), e.end(), [](const EngineEvent& a, const EngineEvent& b) {
    return a.sampleOffset < b.sampleOffset;
  }));
}

// ---- Bypass and parameter flushes ----

TEST_F(Process, BypassedBlockWithoutEventsFlushesParametersAndIsSilent) {
  // Bypassed with only parameter events, the engine is still called once, with zero frames and no
  // transport. The point at offset 9 arrives at 0, and the output stays silent.
  changes.add(PlugProcessor::kBypassId, 0, 1.0);
  changes.add(10002, 9, 1.0);
  run(64);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].record.frames, 0u);
  EXPECT_FALSE(blocks[0].hadTransport);
  ASSERT_EQ(blocks[0].events.size(), 1u);
  expectMidi(blocks[0].events[0], {0xB0, 2, 127}, 0);
  EXPECT_EQ(written(0, 64), silence(64));
  EXPECT_EQ(written(1, 64), silence(64));
}

TEST_F(Process, BypassedNotesWaitForTheNextEngineCall) {
  changes.add(PlugProcessor::kBypassId, 0, 1.0);
  // While bypassed, notes are held back and the engine is not called. The next block that is not
  // bypassed delivers them first at offset 0, then its own events at their offsets.
  add(noteOn(10, 0, 60, 1.0f, -1));
  run(64);
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(written(0, 64), silence(64));

  changes.clear();
  changes.add(PlugProcessor::kBypassId, 0, 0.0);
  events.clear();
  add(noteOn(5, 0, 61, 1.0f, -1));
  run(64);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].record.frames, 64u);
  const auto& e = blocks[0].events;
  ASSERT_EQ(e.size(), 2u);
  expectMidi(e[0], {0x90, 60, 127}, 0);
  expectMidi(e[1], {0x90, 61, 127}, 5);
}

TEST_F(Process, EventsCarriedOverABypassAreNotDroppedSilently) {
  changes.add(PlugProcessor::kBypassId, 0, 1.0);
  // The event list is never cleared, so each block adds 2000 more held events: 2000, then 4000,
  // then 6000. The last two overflow, giving 2 blocks and 6000 - 2048 = 3952 dropped. That is
  // reported once, at stop.
  for (int i = 0; i < 2000; ++i) add(noteOn(0, 0, 60, 1.0f, -1));
  run(64);
  changes.clear();
  run(64);  // 2000 more: the buffer fills up
  run(64);  // and again: still one report, once a control call comes
  EXPECT_TRUE(blocks.empty());
  plug.stop();
  const auto log = logEntries();
  EXPECT_EQ(std::count(log.begin(), log.end(), "E:Too many events! (2 blocks, 3952 events dropped)"), 1);
}

TEST_F(Process, BypassZeroesTheOutputsAndFlagsThemSilent) {
  changes.add(PlugProcessor::kBypassId, 0, 1.0);
  run(64);
  // Buffers start at 0.5 so that zeroing is visible. silenceFlags 3 sets the bits of both
  // channels.
  std::vector<float> left(32, 0.5f), right(32, 0.5f);
  float* channels[2] = {left.data(), right.data()};
  AudioBusBuffers out{};
  out.numChannels = 2;
  out.channelBuffers32 = channels;
  ProcessData data{};
  data.numSamples = 32;
  data.numOutputs = 1;
  data.outputs = &out;
  EXPECT_EQ(plug.processor()->process(data), kResultOk);
  EXPECT_EQ(left, silence(32));
  EXPECT_EQ(right, silence(32));
  EXPECT_EQ(out.silenceFlags, 3u);

  changes.clear();
  changes.add(PlugProcessor::kBypassId, 0, 0.0);
  data.inputParameterChanges = &changes;
  EXPECT_EQ(plug.processor()->process(data), kResultOk);
  EXPECT_EQ(out.silenceFlags, 0u) << "the engine's output is not silent";
}

TEST_F(Process, FlushBlockCallsTheEngineWithoutFramesOrOutputs) {
  changes.add(10005, 0, 0.0);
  // A zero-frame block with a parameter change calls the engine once, with null inputs and
  // outputs, no transport and the one event.
  run(0);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].record.frames, 0u);
  EXPECT_EQ(blocks[0].record.outputs, nullptr);
  EXPECT_EQ(blocks[0].record.inputs, nullptr);
  EXPECT_FALSE(blocks[0].hadTransport);
  ASSERT_EQ(blocks[0].events.size(), 1u);
}

TEST_F(Process, PlayingBlockCarriesOutputsTransportAndFrames) {
  // Playing blocks carry record version 2, their frames, outputs and transport, and frameCounter
  // advances by 100 + 28 = 128.
  const uint64_t before = processor()->frameCounter;
  run(100);
  run(28);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].record.version, 2u);
  EXPECT_EQ(blocks[0].record.frames, 100u);
  EXPECT_NE(blocks[0].record.outputs, nullptr);
  EXPECT_TRUE(blocks[0].hadTransport);
  EXPECT_EQ(processor()->frameCounter - before, 128u);
}

// ---- Transport ----

TEST_F(Process, ProcessContextBecomesTheTransport) {
  // Each field is copied only when its valid flag is set. The bar position becomes barStart, the
  // cycle becomes the loop, and the state bits give playing, recording and loopActive. blockLength
  // is the block's frame count.
  ProcessContext context{};
  context.state = ProcessContext::kPlaying | ProcessContext::kRecording | ProcessContext::kCycleActive |
                  ProcessContext::kSystemTimeValid | ProcessContext::kProjectTimeMusicValid |
                  ProcessContext::kTempoValid | ProcessContext::kBarPositionValid | ProcessContext::kCycleValid |
                  ProcessContext::kTimeSigValid | ProcessContext::kClockValid;
  context.sampleRate = 48000.0;
  context.projectTimeSamples = 96000;
  context.systemTime = 5000;
  context.projectTimeMusic = 8.0;
  context.barPositionMusic = 8.0;
  context.cycleStartMusic = 4.0;
  context.cycleEndMusic = 16.0;
  context.tempo = 90.0;
  context.timeSigNumerator = 3;
  context.timeSigDenominator = 8;
  context.samplesToNextClock = 17;
  run(256, &context);
  ASSERT_EQ(blocks.size(), 1u);
  const HostTransport& t = blocks[0].transport;
  EXPECT_EQ(t.samplePosition, 96000.0);
  EXPECT_EQ(t.sampleRate, 48000.0);
  EXPECT_EQ(t.systemTime, 5000.0);
  EXPECT_EQ(t.position, 8.0);
  EXPECT_EQ(t.tempo, 90.0);
  EXPECT_EQ(t.barStart, 8.0);
  EXPECT_EQ(t.loopStart, 4.0);
  EXPECT_EQ(t.loopEnd, 16.0);
  EXPECT_EQ(t.numerator, 3);
  EXPECT_EQ(t.denominator, 8);
  EXPECT_EQ(t.samplesToNextClock, 17);
  EXPECT_EQ(t.playing, 1);
  EXPECT_EQ(t.recording, 1);
  EXPECT_EQ(t.loopActive, 1);
  EXPECT_EQ(t.blockLength, 256);
}

TEST_F(Process, MissingContextFieldsTakeTheirDefaults) {
  // State is 0, so only sample position and rate are copied. The rest take defaults: system time
  // 0, tempo 120, 4/4, loop start 0 and samplesToNextClock 0xFFFFFF, and the transport is not
  // playing.
  ProcessContext context{};
  context.sampleRate = 44100.0;
  context.projectTimeSamples = 10;
  context.systemTime = 99;
  context.tempo = 60.0;
  context.timeSigNumerator = 7;
  context.timeSigDenominator = 16;
  context.cycleStartMusic = 1.0;
  context.samplesToNextClock = 5;
  run(64, &context);
  const HostTransport& t = blocks[0].transport;
  EXPECT_EQ(t.samplePosition, 10.0);
  EXPECT_EQ(t.systemTime, 0.0);
  EXPECT_EQ(t.tempo, 120.0);
  EXPECT_EQ(t.numerator, 4);
  EXPECT_EQ(t.denominator, 4);
  EXPECT_EQ(t.loopStart, 0.0);
  EXPECT_EQ(t.samplesToNextClock, 0xFFFFFF);
  EXPECT_EQ(t.playing, 0);
}

TEST_F(Process, WithoutAContextTheTransportStays) {
  // A block without a context keeps the previous transport, so the tempo of 100 and playing carry
  // over into the second block.
  ProcessContext context{};
  context.state = ProcessContext::kTempoValid | ProcessContext::kPlaying;
  context.sampleRate = 44100.0;
  context.tempo = 100.0;
  run(64, &context);
  run(64);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].transport.tempo, 100.0);
  EXPECT_EQ(blocks[1].transport.playing, 1);
}

}  // namespace
