// One plug-in instance: start-up, activation and processing opcodes, and how each block
// turns CLAP events and the transport into the engine's records.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "ClapFixture.h"

using namespace clap_test;
using namespace zelvane;
using scripted_engine::Call;
using scripted_engine::script;

namespace {

// Fixture with the plug-in started before each test, so blocks can be processed at once.
class Instance : public ClapFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(plug.start()); }
};

// Keeps only the out summary lines that start with "end:", in out's order; rfind from position 0
// tests for the prefix.
std::vector<std::string> ended(const OutputEvents& out) {
  std::vector<std::string> lines;
  for (const std::string& line : out.summary())
    if (line.rfind("end:", 0) == 0) lines.push_back(line);
  return lines;
}

}  // namespace

// ---- Start-up and lifecycle ----

TEST_F(ClapFixture, InitStartsTheEngineWithTheClapCallback) {
  ASSERT_TRUE(plug.init());
  // Init asks for these six host extensions in this order and calls nothing on the host.
  EXPECT_EQ(host.askedExtensions,
            (std::vector<std::string>{CLAP_EXT_VOICE_INFO, CLAP_EXT_STATE, CLAP_EXT_PARAMS, CLAP_EXT_GUI,
                                      CLAP_EXT_POSIX_FD_SUPPORT, CLAP_EXT_TIMER_SUPPORT}));
  scripted_engine::Instance* engine = engineInstance();
  ASSERT_NE(engine, nullptr);
  // The engine is created with its callback set and capability mask 0xF0, and with 44100 and 1024
  // as rate and block size before any activation.
  EXPECT_EQ(engine->capabilities, 0xF0);
  EXPECT_NE(engine->callback, nullptr);
  EXPECT_EQ(engine->sampleRate, 44100);
  EXPECT_EQ(engine->blockSize, 1024);
  int64_t hostKind = 0;
  // The create record carries the host kind as a 64-bit value at byte offset 16.
  std::memcpy(&hostKind, engine->createRecord.data() + 16, sizeof hostKind);
  EXPECT_EQ(hostKind, HOST_KIND_CLAP);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ClapFixture, LifecycleSendsItsOpcodesAndLogLines) {
  ASSERT_TRUE(plug.init());
  scripted_engine::Instance* engine = engineInstance();
  const auto callback = engine->callback;
  script().calls.clear();

  // Activation sends only the I/O configuration: no inputs, two outputs, the rate cut to whole
  // hertz (48000.9 gives 48000) and the block size.
  ASSERT_TRUE(plug.activate(48000.9, 256));
  ASSERT_EQ(script().opcodes(), std::vector<int32_t>{ENGINE_OP_SET_IO_CONFIG});
  const auto io = script().calls[0].recordAs<IOConfiguration>();
  EXPECT_EQ(io.inputChannels, 0u);
  EXPECT_EQ(io.outputChannels, 2u);
  EXPECT_EQ(io.sampleRate, 48000u);
  EXPECT_EQ(io.maxBlockSize, 256u);

  script().calls.clear();
  ASSERT_TRUE(plug.startProcessing());
  // Starting sends the rate and block first, with the rate in i1 and the block size in s1, then
  // starts processing with a null pointer and i1 0.
  ASSERT_EQ(script().opcodes(), (std::vector<int32_t>{ENGINE_OP_SET_RATE_AND_BLOCK, ENGINE_OP_START_PROCESSING}));
  EXPECT_EQ(script().calls[0].i1, 48000);
  EXPECT_EQ(script().calls[0].s1, 256);
  EXPECT_EQ(script().calls[1].p1, nullptr);
  EXPECT_EQ(script().calls[1].i1, 0);

  script().calls.clear();
  const size_t linesBefore = logEntries().size();
  // stop_processing and reset together give three engine calls.
  plug.plugin()->stop_processing(plug.plugin());
  plug.plugin()->reset(plug.plugin());
  // Reset silences the voices with a block of no frames before it stops.
  EXPECT_EQ(script().opcodes(),
            (std::vector<int32_t>{ENGINE_OP_STOP_PROCESSING, ENGINE_OP_PROCESS, ENGINE_OP_STOP_PROCESSING}));
  // Those three calls come on the audio thread: they write no log line, they are counted
  // and the counts are written at deactivation.
  EXPECT_EQ(logEntries().size(), linesBefore);
  EXPECT_TRUE(host.callsStartingWith("request_callback").empty()) << "only errors ask for a callback";

  script().calls.clear();
  plug.destroy();
  // Destroy removes the host callback, passing the pointer saved at init, before it destroys the
  // engine; afterwards the script holds no instance.
  ASSERT_EQ(script().opcodes(), (std::vector<int32_t>{ENGINE_OP_REMOVE_HOST_CALLBACK, ENGINE_OP_DESTROY}));
  EXPECT_EQ(script().calls[0].p1, reinterpret_cast<void*>(callback));
  EXPECT_TRUE(script().instances.empty());

  std::vector<std::string> lines;
  // Keeps the plug-in's own method lines, which contain "()" but not "::". stop_processing reads 2
  // times though the host called it once, because reset's own stop is counted too.
  for (const std::string& entry : logEntries())
    if (entry.find("()") != std::string::npos && entry.find("::") == std::string::npos) lines.push_back(entry);
  EXPECT_EQ(lines, (std::vector<std::string>{"I:activate()", "I:start_processing() (1 time)",
                                             "I:stop_processing() (2 times)", "I:reset() (1 time)",
                                             "I:deactivate()", "I:close()"}));
}

// Engine errors on the audio thread are counted; the host is asked once for a
// main-thread callback, which writes them.
TEST_F(Instance, AudioThreadErrorsAreWrittenFromTheMainThread) {
  const size_t linesBefore = logEntries().size();
  // Each PROCESS answers error 7. Two failing blocks write nothing and ask once for a main-thread
  // callback; the second error does not ask again while one is pending.
  script().fail(ENGINE_OP_PROCESS, 7);
  plug.process(in);
  plug.process(in);
  EXPECT_EQ(logEntries().size(), linesBefore);
  EXPECT_EQ(host.callsStartingWith("request_callback").size(), 1u);
  // on_main_thread writes one line with the error and the number of failed calls, and after that
  // the next failure asks again.
  plug.plugin()->on_main_thread(plug.plugin());
  EXPECT_EQ(logEntries().back(), "E:engine error:7 (2 calls on the audio thread)");
  plug.process(in);
  EXPECT_EQ(host.callsStartingWith("request_callback").size(), 2u) << "asked again once served";
}

TEST_F(ClapFixture, ActivationAnswersTheEngine) {
  ASSERT_TRUE(plug.init());
  script().calls.clear();
  // Rates the instrument does not play at are refused before the engine hears of them.
  for (const double rate : {0.0, std::nan(""), 1.0, 50.0, 200.0, 1234.5678, 7999.99, 384000.5, 1e9})
    EXPECT_FALSE(plug.activate(rate)) << rate;
  EXPECT_TRUE(script().calls.empty());
  EXPECT_EQ(logEntries().back(), "E:activate(): the instrument plays at 8000 to 384000 Hz, not at 1000000000 Hz");
  // A block size of 0 and an engine failure of the I/O configuration each refuse activation.
  EXPECT_FALSE(plug.activate(48000.0, 0));
  script().fail(ENGINE_OP_SET_IO_CONFIG, 5);
  EXPECT_FALSE(plug.activate(48000.0));
  // Not active: a parameter list change is rescanned at once, not at a deactivation.
  EXPECT_EQ(callEngineHost(HOSTOP_PARAMS_CHANGED), 0);
  // "re" matches both request_restart and rescan, so this also shows that no restart was asked.
  EXPECT_EQ(host.callsStartingWith("re"), std::vector<std::string>{"rescan:9"});
}

// An engine, or the plug-in itself, that fails with an exception must not take the host
// down: the callback answers its failure, and the next control call says so in the log.
TEST_F(ClapFixture, AnExceptionNeverReachesTheHost) {
  ASSERT_TRUE(plug.init());
  // Throws from inside the engine's opcode answers; each of the three calls below must return its
  // failure value instead of letting the exception out.
  const auto thrower = [](const Call&) -> int32_t { throw std::length_error("too long"); };
  script().opcodeAnswers[ENGINE_OP_SET_IO_CONFIG] = thrower;
  EXPECT_FALSE(plug.activate());
  script().opcodeAnswers.erase(ENGINE_OP_SET_IO_CONFIG);
  ASSERT_TRUE(plug.activate());
  ASSERT_TRUE(plug.startProcessing());
  script().opcodeAnswers[ENGINE_OP_PROCESS] = thrower;
  EXPECT_EQ(plug.process(in), CLAP_PROCESS_ERROR);
  script().opcodeAnswers[ENGINE_OP_GET_CHUNK] = thrower;
  OutStream saved;
  EXPECT_FALSE(plug.extension<clap_plugin_state_t>(CLAP_EXT_STATE)->save(plug.plugin(), saved.stream()));
  plug.deactivate();
  const auto log = logEntries();
  // The three caught failures are written as one line with their count, at deactivation.
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "E:a call from the host failed inside the plug-in and was answered as refused (3 times)"),
            1);
}

TEST_F(ClapFixture, WithoutAnEngineEveryCallFailsQuietly) {
  // Without the product configuration no engine can start: init fails and shows one message box,
  // captured here.
  sandbox.removeConfiguration(gateway_test::kProductConfiguration);
  {
    gateway_test::BoxCapture boxes;
    EXPECT_FALSE(plug.init());
    EXPECT_EQ(boxes.boxes().size(), 1u);
  }
  // Every later call fails without a crash; process answers CONTINUE, not an error, and never
  // reaches the engine.
  EXPECT_FALSE(plug.activate());
  EXPECT_FALSE(plug.startProcessing());
  EXPECT_EQ(plug.process(in), CLAP_PROCESS_CONTINUE);
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(plug.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS)->count(plug.plugin()), 0u);
}

TEST_F(ClapFixture, CallsBeforeInitFailQuietly) {
  // Before init there is no engine, so every call fails or does nothing and the script records no
  // call.
  EXPECT_FALSE(plug.activate());
  EXPECT_FALSE(plug.startProcessing());
  plug.plugin()->stop_processing(plug.plugin());
  plug.plugin()->reset(plug.plugin());
  EXPECT_EQ(plug.process(in), CLAP_PROCESS_CONTINUE);
  EXPECT_TRUE(script().calls.empty());
}

// ---- One block ----

TEST_F(Instance, BlockCarriesOutputsTransportAndFrames) {
  // A block of 100 frames reaches the engine as a version 2 record with no inputs and a transport
  // record, and the host's two output channel pointers are passed through.
  ASSERT_EQ(plug.process(in, 100), CLAP_PROCESS_CONTINUE);
  ASSERT_EQ(blocks.size(), 1u);
  const EngineBlock& block = blocks[0];
  EXPECT_EQ(block.record.version, 2u);
  EXPECT_EQ(block.record.inputs, nullptr);
  EXPECT_EQ(block.record.frames, 100u);
  EXPECT_NE(block.record.transport, nullptr);
  EXPECT_EQ(block.outputs, (std::vector<float*>{plug.left.data(), plug.right.data()}));
  EXPECT_TRUE(block.events.empty());
}

TEST_F(Instance, BlockWithoutAStereoOutputIsRefusedUntouched) {
  float sample = 0.0f;
  float* one[1] = {&sample};
  float* nulls[2] = {&sample, nullptr};
  // Each of these buffers is refused: none at all, one channel, a null channel pointer, and only
  // 64-bit data.
  clap_audio_buffer_t mono{one, nullptr, 1, 0, 0};
  clap_audio_buffer_t missingChannel{nulls, nullptr, 2, 0, 0};
  clap_audio_buffer_t only64{nullptr, nullptr, 2, 0, 0};
  in.add(note(CLAP_EVENT_NOTE_ON, 1, 60));
  for (clap_audio_buffer_t* buffer : {static_cast<clap_audio_buffer_t*>(nullptr), &mono, &missingChannel, &only64}) {
    clap_process_t process{};
    process.frames_count = 16;
    process.audio_outputs = buffer;
    process.audio_outputs_count = buffer ? 1 : 0;
    process.in_events = in.list();
    process.out_events = plug.out.list();
    EXPECT_EQ(plug.processWith(process), CLAP_PROCESS_ERROR);
  }
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(plug.process(InputEvents{}), CLAP_PROCESS_CONTINUE);
  EXPECT_TRUE(lastEvents().empty()) << "the refused blocks' events never reached the engine";
}

// ---- Notes ----

TEST_F(Instance, NoteWithoutIdIsKnownByItsKeyAndReportedEnded) {
  // A note-on with id -1 at offset 5, channel 2 and velocity 0.5. With no id, the engine's note id
  // becomes the key, 60.
  in.add(note(CLAP_EVENT_NOTE_ON, -1, 60, 5, 2, 0, 0.5));
  plug.process(in);
  ASSERT_EQ(lastEvents().size(), 1u);
  const EngineEvent& on = lastEvents()[0];
  EXPECT_EQ(on.kind, ENGINE_EVENT_NOTE_ON);
  EXPECT_EQ(on.key, 60);
  EXPECT_EQ(on.noteId, 60);
  EXPECT_FLOAT_EQ(on.value, 0.5f);
  EXPECT_EQ(on.channel, 2);
  EXPECT_EQ(on.sampleOffset, 5u);

  in.clear();
  in.add(note(CLAP_EVENT_NOTE_OFF, -1, 60, 9, 2));
  plug.process(in);
  ASSERT_EQ(lastEvents().size(), 1u);
  EXPECT_EQ(lastEvents()[0].kind, ENGINE_EVENT_NOTE_OFF);
  EXPECT_EQ(lastEvents()[0].noteId, 60);
  EXPECT_TRUE(plug.out.events.empty()) << "note ends go out with the next block";

  plug.process(InputEvents{});
  ASSERT_EQ(plug.out.events.size(), 1u);
  // The end reports the host's own id, -1, not the key that stood in for it in the engine.
  const auto end = plug.out.events[0].as<clap_event_note_t>();
  EXPECT_EQ(end.header.size, sizeof(clap_event_note_t));
  EXPECT_EQ(end.header.type, CLAP_EVENT_NOTE_END);
  EXPECT_EQ(end.header.time, 0u);
  EXPECT_EQ(end.header.flags, 0u);
  EXPECT_EQ(end.note_id, -1);
  EXPECT_EQ(end.key, 60);
  EXPECT_EQ(end.channel, 2) << "the note end names the note-on's channel";

  plug.process(InputEvents{});
  // out is not cleared, so a size still at 1 means the third block added no second end.
  EXPECT_EQ(plug.out.events.size(), 1u) << "each end is reported once";
}

TEST_F(Instance, NoteOffWithAnIdEndsOnlyThatNote) {
  // Two notes on key 60 have ids 5 and 6. The off with id 5 is the third engine event and ends
  // only note 5; ended lines read end:id/key.
  in.add(note(CLAP_EVENT_NOTE_ON, 5, 60)).add(note(CLAP_EVENT_NOTE_ON, 6, 60));
  in.add(note(CLAP_EVENT_NOTE_OFF, 5, 60));
  plug.process(in);
  EXPECT_EQ(lastEvents()[2].noteId, 5);
  plug.process(InputEvents{});
  EXPECT_EQ(ended(plug.out), std::vector<std::string>{"end:5/60"});

  // Note 6 is still sounding: an expression without id reaches it, its off ends it.
  in.clear();
  in.add(expression(CLAP_NOTE_EXPRESSION_PRESSURE, -1, 60, 0.3)).add(note(CLAP_EVENT_NOTE_OFF, -1, 60));
  plug.process(in);
  ASSERT_EQ(lastEvents().size(), 2u);
  // The pressure without id goes to note 6, the only note left on key 60.
  EXPECT_EQ(lastEvents()[0].noteId, 6);
  plug.process(InputEvents{});
  EXPECT_EQ(ended(plug.out), (std::vector<std::string>{"end:5/60", "end:6/60"}));
}

// -1 stands for any note id, key, channel or port of a note off: every active note it
// matches ends, each with an off that names its key (the engine knows notes by key),
// and each is reported ended. Notes it does not match sound on.
TEST_F(Instance, WildcardNoteOffsEndEveryNoteTheyMatch) {
  // Each case starts the same three notes: id 1 on key 60, no id on key 62, and id 2 on key 64 on
  // channel 1.
  struct Case {
    const char* name;
    int32_t noteId;
    int16_t key, channel, port;
    std::vector<std::string> offs;  // key/note id/channel of each off the engine gets
    std::vector<std::string> ends;
  };
  const Case cases[] = {
      {"any key on channel 0", -1, -1, 0, 0, {"60/1/0", "62/62/0"}, {"end:-1/62", "end:1/60"}},
      {"anything", -1, -1, -1, -1, {"60/1/0", "62/62/0", "64/2/1"}, {"end:-1/62", "end:1/60", "end:2/64"}},
      {"note id 1, any key", 1, -1, 0, 0, {"60/1/0"}, {"end:1/60"}},
      {"note id 2, any key, any channel", 2, -1, -1, -1, {"64/2/1"}, {"end:2/64"}},
      {"any key on port 1", -1, -1, -1, 1, {}, {}},
      {"key 64 on channel 0", -1, 64, 0, 0, {"64/64/0"}, {}},
      {"key 60 named", -1, 60, 0, 0, {"60/1/0"}, {"end:1/60"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputEvents on;
    on.add(note(CLAP_EVENT_NOTE_ON, 1, 60)).add(note(CLAP_EVENT_NOTE_ON, -1, 62));
    on.add(note(CLAP_EVENT_NOTE_ON, 2, 64, 0, 1));
    plug.process(on);
    // Clears the output so that only this case's ends are read.
    plug.out.events.clear();
    InputEvents off;
    off.add(note(CLAP_EVENT_NOTE_OFF, c.noteId, c.key, 5, c.channel, c.port));
    plug.process(off);
    std::vector<std::string> offs;
    for (const EngineEvent& event : lastEvents()) {
      EXPECT_EQ(event.kind, ENGINE_EVENT_NOTE_OFF);
      EXPECT_EQ(event.sampleOffset, 5u);
      offs.push_back(std::to_string(event.key) + "/" + std::to_string(event.noteId) + "/" +
                     std::to_string(event.channel));
    }
    EXPECT_EQ(offs, c.offs);
    plug.process(InputEvents{});
    EXPECT_EQ(ended(plug.out), c.ends);
    // What is left ends with an off of every note, and is reported then.
    InputEvents rest;
    // A fully wildcard off ends every leftover note and the next block reports them, so the next
    // case starts with nothing tracked.
    rest.add(note(CLAP_EVENT_NOTE_OFF, -1, -1, 0, -1, -1));
    plug.process(rest);
    plug.process(InputEvents{});
  }
}

TEST_F(Instance, EveryNoteEndedInABlockIsReportedInIdOrder) {
  in.add(note(CLAP_EVENT_NOTE_ON, -1, 62)).add(note(CLAP_EVENT_NOTE_ON, -1, 60));
  in.add(note(CLAP_EVENT_NOTE_ON, 9, 64)).add(note(CLAP_EVENT_NOTE_ON, 3, 64));
  plug.process(in);
  in.clear();
  // The off without id on key 64 ends both notes 9 and 3.
  in.add(note(CLAP_EVENT_NOTE_OFF, -1, 62)).add(note(CLAP_EVENT_NOTE_OFF, -1, 60)).add(note(CLAP_EVENT_NOTE_OFF, -1, 64));
  // An id the instance never saw start is still reported as ended.
  in.add(note(CLAP_EVENT_NOTE_OFF, 40, 70));
  plug.process(in);
  plug.process(InputEvents{});
  // Ends are sorted by note id, and notes without id by key, so 60 comes before 62 though 62
  // started first.
  EXPECT_EQ(ended(plug.out), (std::vector<std::string>{"end:-1/60", "end:-1/62", "end:3/64", "end:9/64", "end:40/70"}));
}

TEST_F(Instance, ExpressionsFanOutToTheActiveNotesOfTheirKey) {
  in.add(expression(CLAP_NOTE_EXPRESSION_VOLUME, -1, 60, 2.0));  // no note yet: nothing
  in.add(note(CLAP_EVENT_NOTE_ON, 11, 60)).add(note(CLAP_EVENT_NOTE_ON, -1, 60)).add(note(CLAP_EVENT_NOTE_ON, 12, 61));
  in.add(expression(CLAP_NOTE_EXPRESSION_PAN, -1, 60, 0.25, 7));
  in.add(expression(CLAP_NOTE_EXPRESSION_TUNING, 12, 61, 0.5, 8));
  plug.process(in);
  // Six events reach the engine: three note-ons, two pan copies and one tuning.
  ASSERT_EQ(lastEvents().size(), 6u);
  // The pan aimed at key 60 without an id is copied to each active note on that key, in start
  // order: note 11, then the note without id.
  const EngineEvent* pan = &lastEvents()[3];
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pan[i].kind, ENGINE_EVENT_NOTE_EXPRESSION);
    EXPECT_EQ(pan[i].key, CLAP_NOTE_EXPRESSION_PAN);
    EXPECT_FLOAT_EQ(pan[i].value, 0.25f);
    EXPECT_EQ(pan[i].channel, 3);
    EXPECT_EQ(pan[i].sampleOffset, 7u);
  }
  EXPECT_EQ(pan[0].noteId, 11);
  EXPECT_EQ(pan[1].noteId, -1);
  const EngineEvent& tuning = lastEvents()[5];
  EXPECT_EQ(tuning.key, CLAP_NOTE_EXPRESSION_TUNING);
  // Tuning 0.5 is multiplied by 100, so half a semitone becomes 50 cents.
  EXPECT_FLOAT_EQ(tuning.value, 50.0f) << "semitones become cents";
  EXPECT_EQ(tuning.noteId, 12);
}

TEST_F(Instance, EventsPastTheBufferAreDroppedButNotesStayTracked) {
  // 2048 MIDI events fill the engine's list. The note-on after them is dropped from the block, yet
  // its id 77 is tracked and later reported ended.
  for (int i = 0; i < 2048; ++i) in.add(midi(0xB0, 1, i & 0x7F, i / 8));
  in.add(note(CLAP_EVENT_NOTE_ON, 77, 50, 300));
  const size_t logLines = logEntries().size();
  plug.process(in);
  EXPECT_EQ(logEntries().size(), logLines) << "dropped without a log line";
  ASSERT_EQ(lastEvents().size(), 2048u);
  EXPECT_EQ(lastEvents().back().kind, ENGINE_EVENT_MIDI);
  in.clear();
  in.add(note(CLAP_EVENT_NOTE_OFF, -1, 50));
  plug.process(in);
  plug.process(InputEvents{});
  EXPECT_EQ(ended(plug.out), std::vector<std::string>{"end:77/50"});
}

TEST_F(Instance, ResetSilencesEveryVoiceAndEndsEveryTrackedNote) {
  in.add(note(CLAP_EVENT_NOTE_ON, 5, 60));
  in.add(note(CLAP_EVENT_NOTE_ON, 6, 64));
  in.add(note(CLAP_EVENT_NOTE_ON, -1, 67));
  plug.process(in);
  plug.out.events.clear();

  // Reset sends a zero-frame block with null outputs and ends every tracked note.
  plug.plugin()->reset(plug.plugin());
  // All sound off on every channel, in a block of no frames.
  const EngineBlock& silence = blocks.back();
  EXPECT_EQ(silence.record.frames, 0u);
  EXPECT_EQ(silence.record.outputs, nullptr);
  ASSERT_EQ(silence.events.size(), 16u);
  // One event per channel: controller 120 with value 0, whose status is 0xB0 plus the channel.
  for (uint8_t channel = 0; channel < 16; ++channel) {
    const EngineEvent& event = silence.events[channel];
    EXPECT_EQ(event.kind, ENGINE_EVENT_MIDI);
    EXPECT_EQ(event.flags, 1);
    EXPECT_EQ(event.midiStatus, 0xB0 | channel);
    EXPECT_EQ(event.midiData1, 120);
    EXPECT_EQ(event.midiData2, 0);
  }

  // The host hears that each note ended; nothing is left to end later.
  plug.process(InputEvents{});
  // The ended notes go out with the next block in id order, and no note-off for them reaches the
  // engine.
  EXPECT_EQ(ended(plug.out), (std::vector<std::string>{"end:-1/67", "end:5/60", "end:6/64"}));
  EXPECT_TRUE(lastEvents().empty());
  plug.out.events.clear();
  in.clear();
  // Key 67 is no longer tracked, so this off reports nothing.
  in.add(note(CLAP_EVENT_NOTE_OFF, -1, 67));
  plug.process(in);
  plug.process(InputEvents{});
  EXPECT_TRUE(ended(plug.out).empty());
}

// ---- Other events ----

TEST_F(Instance, ParameterAndMidiEventsBecomeTheirRecords) {
  // A value, a modulation, a MIDI 1 and a MIDI 2 event each become one engine record, in order.
  in.add(paramValue(17, 0.625, 3)).add(paramMod(4, -0.5, 21, 4)).add(midi(0x92, 64, 100, 5, 3));
  in.add(midi2(0x40903C00, 0x80000000, 7, 8, 6, 2));
  plug.process(in);
  ASSERT_EQ(lastEvents().size(), 4u);

  const EngineEvent& value = lastEvents()[0];
  EXPECT_EQ(value.kind, ENGINE_EVENT_PARAM_VALUE);
  EXPECT_EQ(value.key, 17);
  EXPECT_FLOAT_EQ(value.value, 0.625f);
  EXPECT_EQ(value.noteId, -1);
  EXPECT_EQ(value.channel, -1);
  EXPECT_EQ(value.sampleOffset, 3u);

  const EngineEvent& mod = lastEvents()[1];
  EXPECT_EQ(mod.kind, ENGINE_EVENT_PARAM_MOD);
  EXPECT_EQ(mod.key, 4);
  EXPECT_FLOAT_EQ(mod.value, -0.5f);
  EXPECT_EQ(mod.noteId, 21);
  EXPECT_EQ(mod.channel, 2);

  const EngineEvent& message = lastEvents()[2];
  EXPECT_EQ(message.kind, ENGINE_EVENT_MIDI);
  EXPECT_EQ(message.key, 0);
  EXPECT_EQ(message.midiStatus, 0x92);
  EXPECT_EQ(message.midiData1, 64);
  EXPECT_EQ(message.midiData2, 100);
  EXPECT_EQ(message.flags, 1);
  EXPECT_EQ(message.portIndex, 0) << "the MIDI port is not kept";
  EXPECT_EQ(message.sampleOffset, 5u);

  uint32_t words[8];
  // The MIDI 2 record is compared as its first eight 32-bit words, in the layout the engine reads.
  std::memcpy(words, &lastEvents()[3], sizeof words);
  EXPECT_EQ(words[0], 0x40903C00u);
  EXPECT_EQ(words[1], 0x80000000u);
  EXPECT_EQ(words[2], 7u);
  EXPECT_EQ(words[3], 8u);
  EXPECT_EQ(words[4], 2u);
  EXPECT_EQ(words[5], 0u);
  EXPECT_EQ(words[6], 0x7F800000u);
  EXPECT_EQ(words[7], 6u);
}

TEST_F(Instance, EventsWithoutAnEngineRecordAreSkipped) {
  // Choke, note-end, sysex and gesture events have no engine record and are skipped.
  clap_event_midi_sysex_t sysex{};
  static const uint8_t bytes[] = {0xF0, 0x7E, 0xF7};
  sysex.header = header(CLAP_EVENT_MIDI_SYSEX, sizeof sysex, 0);
  sysex.buffer = bytes;
  sysex.size = sizeof bytes;
  clap_event_param_gesture_t gesture{header(CLAP_EVENT_PARAM_GESTURE_BEGIN, sizeof(clap_event_param_gesture_t), 0), 3};
  in.add(note(CLAP_EVENT_NOTE_CHOKE, 1, 60)).add(note(CLAP_EVENT_NOTE_END, 1, 60)).add(sysex).add(gesture);
  // A note-on whose size does not cover the note record is not read.
  clap_event_note_t shortNote = note(CLAP_EVENT_NOTE_ON, 1, 60);
  // With the header size cut to the bare header, the note body is not read and the event is
  // skipped.
  shortNote.header.size = sizeof(clap_event_header_t);
  in.add(shortNote);
  plug.process(in);
  EXPECT_TRUE(lastEvents().empty());
}

// ---- Transport ----

TEST_F(Instance, TransportFieldsFollowTheirFlags) {
  const uint32_t everything = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                              CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
                              CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_IS_RECORDING | CLAP_TRANSPORT_IS_LOOP_ACTIVE;
  // The arguments are transport(flags, beats, seconds, tempo): beats 3.5, 2 seconds and 90 BPM,
  // with the time signature and loop coming from the helper.
  const clap_event_transport_t full = transport(everything, 3.5, 2.0, 90.0);
  plug.process(in, 64, &full);
  HostTransport t = blocks.back().transport;
  EXPECT_DOUBLE_EQ(t.position, 3.5);
  // The sample position is seconds times the activation rate: 2.0 × 48000 = 96000.
  EXPECT_DOUBLE_EQ(t.samplePosition, 96000.0) << "seconds times the activation rate";
  EXPECT_DOUBLE_EQ(t.tempo, 90.0);
  EXPECT_EQ(t.numerator, 3);
  EXPECT_EQ(t.denominator, 4);
  EXPECT_EQ(t.playing, 1);
  EXPECT_EQ(t.recording, 1);
  EXPECT_EQ(t.loopActive, 1);
  EXPECT_DOUBLE_EQ(t.loopStart, 2.0);
  EXPECT_DOUBLE_EQ(t.loopEnd, 10.0);
  EXPECT_DOUBLE_EQ(t.barStart, 0.0) << "the bar start is never taken over";
  EXPECT_DOUBLE_EQ(t.sampleRate, 48000.0);
  EXPECT_EQ(t.blockLength, 64);

  // Absent flags keep the fields; the play state always follows.
  const clap_event_transport_t bare = transport(0, 9.0, 9.0, 200.0);
  // With no flags set, position, tempo and signature keep the previous block's values, while the
  // playing, recording and loop flags all become 0.
  plug.process(in, 32, &bare);
  t = blocks.back().transport;
  EXPECT_DOUBLE_EQ(t.position, 3.5);
  EXPECT_DOUBLE_EQ(t.samplePosition, 96000.0);
  EXPECT_DOUBLE_EQ(t.tempo, 90.0);
  EXPECT_EQ(t.numerator, 3);
  EXPECT_EQ(t.playing, 0);
  EXPECT_EQ(t.recording, 0);
  EXPECT_EQ(t.loopActive, 0);
  EXPECT_EQ(t.blockLength, 32);

  // Without a transport the engine sees the record as the last update left it.
  plug.process(in, 16);
  // Without a transport record, the engine gets exactly the record left by the bare update,
  // blocks[1].
  EXPECT_EQ(std::memcmp(&blocks.back().transport, &blocks[1].transport, sizeof(HostTransport)), 0);
}

TEST_F(Instance, TransportEventUpdatesWithinTheBlock) {
  // A transport event inside the input list updates the block's transport record and is not
  // forwarded as an engine event.
  in.add(transport(CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING, 8.0, 0, 150.0));
  plug.process(in, 48);
  EXPECT_TRUE(lastEvents().empty());
  const HostTransport& t = blocks.back().transport;
  EXPECT_DOUBLE_EQ(t.tempo, 150.0);
  EXPECT_DOUBLE_EQ(t.position, 8.0);
  EXPECT_EQ(t.playing, 1);
  EXPECT_EQ(t.blockLength, 48);
}
