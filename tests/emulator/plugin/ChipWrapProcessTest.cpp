// Block processing: events dispatched at their place and echoed, the render chain, the
// settings events and the MIDI messages of the control path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ParameterEvent.h"
#include "RenderDoubles.h"
#include "TempDir.h"
#include "plugin/ChipWrap.h"

namespace {

using plugin_test::parameterEvent;
using plugin_test::RecordingSynth;
using plugin_test::ToneController;
using Log = std::vector<std::string>;

OvkaEvent rawMidi(uint8_t status, uint8_t data1, uint8_t data2, uint32_t offset = 0) {
  OvkaEvent e{};
  e.midi[0] = status;
  e.midi[1] = data1;
  e.midi[2] = data2;
  e.flags = 1;
  e.frameOffset = offset;
  return e;
}

OvkaEvent shortMidi(uint32_t kind, int32_t data1, float value, uint32_t offset = 0) {
  OvkaEvent e{};
  e.kind = kind;
  e.index = data1;
  e.value = value;
  e.tuning = kOvkaNoRawMidi;
  e.frameOffset = offset;
  return e;
}

class ChipWrapProcess : public ::testing::Test {
 protected:
  void SetUp() override { build(2123); }
  void build(uint32_t version, double rate = 48000.0) {
    wrap_ = std::make_unique<acme::ChipWrap>(nullptr, "MD", &plugin_test::makeToneController);
    const OvkaAudioConfig config = makeOvkaAudioConfig(rate, 256);
    wrap_->setAudioConfig(&config);
    wrap_->activate(folder_.path().c_str(), 0, version);
    runBlock({}, 0);  // hands out the chip-rate report of the activation
    synth().log.clear();
    controller().calls.clear();
  }
  ToneController& controller() { return *static_cast<ToneController*>(wrap_->controller()); }
  RecordingSynth& synth() { return *controller().recordingSynth(); }

  // Runs one block with the events; left and right keep the output.
  void runBlock(const std::vector<OvkaEvent>& events, int32_t frames, const OvkaTransport* transport = nullptr) {
    auto input = std::make_unique<OvkaEventBuffer<64>>();
    input->count = events.size();
    for (size_t i = 0; i < events.size(); ++i) input->events[i] = events[i];
    left.assign(static_cast<size_t>(std::max(frames, 1)), 9.0f);
    right.assign(left.size(), 9.0f);
    float* outputs[2] = {left.data(), right.data()};
    output->count = 12345;
    wrap_->process(outputs, frames, input->list(), output->list(), transport);
  }
  std::vector<float> render(const std::vector<int32_t>& blocks) {
    std::vector<float> all;
    for (int32_t n : blocks) {
      runBlock({}, n);
      all.insert(all.end(), left.begin(), left.begin() + n);
    }
    return all;
  }

  testing_support::TempDir folder_;
  std::unique_ptr<acme::ChipWrap> wrap_;
  std::unique_ptr<OvkaEventBuffer<kOvkaMaxEvents>> output = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  std::vector<float> left, right;
};

TEST_F(ChipWrapProcess, PitchBendParameterBecomesABendMessage) {
  struct Case {
    float value;
    float bend;  // what the synth reads back from the two data bytes
  };
  const Case cases[] = {{-1.0f, -1.0f}, {1.0f, 8191.0f / 8192.0f}, {0.0f, 0.0f}, {5.0f, 8191.0f / 8192.0f},
                        {-0.5f, -0.5f}};
  for (const Case& c : cases) {
    runBlock({parameterEvent(128, c.value)}, 16);
    EXPECT_EQ(synth().blocks[0].pitchBend.value(), c.bend) << c.value;
  }
}

TEST_F(ChipWrapProcess, ParameterIndicesReachTheirOwners) {
  runBlock({parameterEvent(5, 1.0f), parameterEvent(129, 1.0f), parameterEvent(384 + 5, 0.5f),
            parameterEvent(768 + 3, 0.25f), parameterEvent(1791, 1.0f), parameterEvent(1792, 1.0f),
            parameterEvent(-1, 1.0f)},
           16);
  // 0-127 and 129-255 are ignored, as are indices beyond the space; 1791 is a step
  // modulator parameter of a slot the synth ignores.
  EXPECT_EQ(controller().calls, (Log{"setting 5 0.5", "parameter 3 0.25"}));
}

TEST_F(ChipWrapProcess, ShortMidiKindsAndRawMidi) {
  runBlock({shortMidi(0xB3, 7, 100.0f / 127.0f), shortMidi(0xC0, 0x85, 0.0f), rawMidi(0xB0, 10, 64)}, 16);
  EXPECT_EQ(synth().log, (Log{"cc 7 100", "program 5", "cc 10 64"}));
  // A raw MIDI event whose tuning word says "none" is a plain event of its kind.
  OvkaEvent notRaw = rawMidi(0xB0, 11, 1);
  notRaw.tuning = kOvkaNoRawMidi;
  synth().log.clear();
  runBlock({notRaw}, 16);
  EXPECT_TRUE(synth().log.empty());
}

TEST_F(ChipWrapProcess, ZeroFrameBlocksHoldRawMidiBackAfterVersion2113) {
  struct Case {
    uint32_t version;
    Log expected;
  };
  for (const Case& c : {Case{2114, {"program 1", "cc 7 1"}}, Case{2113, {"cc 7 1", "program 1"}}}) {
    build(c.version);
    runBlock({rawMidi(0xB0, 7, 1, 0), shortMidi(0xC0, 1, 0.0f, 3)}, 0);
    EXPECT_EQ(synth().log, c.expected) << c.version;
    EXPECT_EQ(+output->count, 2u);
  }
  // An offset beyond the empty block is taken as its end.
  synth().log.clear();
  runBlock({shortMidi(0xC0, 1, 0.0f, 0), shortMidi(0xC0, 2, 0.0f, 4)}, 0);
  EXPECT_EQ(synth().log, (Log{"program 1", "program 2"}));
  EXPECT_EQ(+output->count, 2u);
}

TEST_F(ChipWrapProcess, EchoesComeInInputOrderAheadOfGeneratedReports) {
  // Instance setting 0 re-selects the clock, which reports the chip rate: after the
  // echo of the event that caused it, before the echo of the next one.
  runBlock({shortMidi(0xC0, 1, 0.0f, 8), parameterEvent(256, 1.0f, 8), parameterEvent(300, 0.0f, 20)}, 64);
  ASSERT_EQ(+output->count, 4u);
  EXPECT_EQ(+output->events[0].kind, 0xC0u);
  EXPECT_EQ(+output->events[1].index, 256);
  EXPECT_EQ(+output->events[2].index, 262);
  EXPECT_EQ(+output->events[2].value, static_cast<float>(53203424.0 / 48));
  EXPECT_EQ(+output->events[3].index, 300);
  EXPECT_EQ(+output->events[3].frameOffset, 20u);
}

TEST_F(ChipWrapProcess, OutOfOrderAndLateEventsArePutInOrderAndClamped) {
  struct Case {
    std::vector<OvkaEvent> events;
    Log dispatched;
    std::vector<uint32_t> echoedOffsets;
  };
  const Case cases[] = {
      {{shortMidi(0xC0, 1, 0.0f, 100), shortMidi(0xC0, 2, 0.0f, 50)}, {"program 2", "program 1"}, {50, 100}},
      {{shortMidi(0xC0, 1, 0.0f, 300)}, {"program 1"}, {256}},
      // Equal times keep their order, also when they come after a later one.
      {{shortMidi(0xC0, 3, 0.0f, 200), shortMidi(0xC0, 1, 0.0f, 10), shortMidi(0xC0, 2, 0.0f, 10),
        shortMidi(0xC0, 4, 0.0f, 9999)},
       {"program 1", "program 2", "program 3", "program 4"},
       {10, 10, 200, 256}},
  };
  for (const Case& c : cases) {
    synth().log.clear();
    runBlock(c.events, 256);
    EXPECT_EQ(synth().log, c.dispatched);
    ASSERT_EQ(+output->count, c.echoedOffsets.size());
    for (size_t i = 0; i < c.echoedOffsets.size(); ++i) EXPECT_EQ(+output->events[i].frameOffset, c.echoedOffsets[i]) << i;
    double energy = 0.0;
    for (float v : left) energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 0.0);  // the block is rendered
  }
}

TEST_F(ChipWrapProcess, QueueIsCappedAndAnEmptyQueueLeavesTheListAlone) {
  for (int i = 0; i < 3000; ++i) wrap_->queueEvent(1, 0xB0, i, 0.0f);
  runBlock({}, 16);
  EXPECT_EQ(+output->count, 2048u);
  EXPECT_EQ(+output->events[2047].index, 2047);
  EXPECT_EQ(+output->events[0].channel, 1u);
  runBlock({}, 16);
  EXPECT_EQ(+output->count, 12345u);
  // Without an output list the queue is emptied all the same.
  wrap_->queueEvent(0, 0xB0, 1, 0.0f);
  float* outputs[2] = {left.data(), right.data()};
  OvkaEventBuffer<1> none{};
  wrap_->process(outputs, 16, none.list(), nullptr, nullptr);
  EXPECT_TRUE(wrap_->pendingOutputEvents().empty());
}

TEST_F(ChipWrapProcess, TransportSetsTempoPositionAndBarStart) {
  OvkaTransport transport{};
  transport.position = 6.5;
  transport.tempo = 97.0;
  transport.barStart = 4.0;
  runBlock({}, 16, &transport);
  EXPECT_EQ(controller().calls, (Log{"setting 0 97", "setting 1 6.5", "setting 15 4"}));
}

TEST_F(ChipWrapProcess, ABusyInstanceKeepsTheEventsForTheNextBlock) {
  ASSERT_TRUE(wrap_->mutex().lock());
  runBlock({shortMidi(0xC0, 1, 0.0f, 10), shortMidi(0xB3, 7, 1.0f, 3)}, 64);
  runBlock({shortMidi(0xC0, 2, 0.0f, 40)}, 64);
  wrap_->mutex().unlock();
  EXPECT_TRUE(synth().log.empty());
  EXPECT_EQ(+output->count, 12345u);
  for (float v : left) EXPECT_EQ(v, 0.0f);
  // Delivered at the start of the next block that runs, in arrival order, before its own.
  runBlock({shortMidi(0xC0, 3, 0.0f, 0)}, 64);
  EXPECT_EQ(synth().log, (Log{"program 1", "cc 7 127", "program 2", "program 3"}));
  ASSERT_EQ(+output->count, 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(+output->events[i].frameOffset, 0u) << i;
  synth().log.clear();
  runBlock({}, 64);
  EXPECT_TRUE(synth().log.empty());
}

TEST_F(ChipWrapProcess, ABusyInstanceNeverLosesANoteOff) {
  // Far more events arrive while busy than are kept: every note off still gets through.
  OvkaEvent on = shortMidi(OVKA_EVENT_NOTE_ON, 60, 0.8f);
  on.noteId = 9;
  runBlock({on}, 16);
  ASSERT_EQ(synth().getHeldKeyCount(0), 1);
  ASSERT_TRUE(wrap_->mutex().lock());
  OvkaEvent off = shortMidi(OVKA_EVENT_NOTE_OFF, 60, 0.0f, 5);
  off.noteId = 9;
  const std::vector<OvkaEvent> parameters(60, parameterEvent(768 + 3, 0.5f));
  runBlock(parameters, 16);
  runBlock({off}, 16);
  for (int block = 0; block < 40; ++block) runBlock(parameters, 16);
  wrap_->mutex().unlock();
  controller().calls.clear();
  runBlock({}, 16);
  EXPECT_EQ(synth().getHeldKeyCount(0), 0);
  EXPECT_EQ(controller().calls.size(), kOvkaMaxEvents - 1);  // the note off took one place
}

TEST_F(ChipWrapProcess, ABusyInstanceThatOverflowsKeepsEveryReleaseAndTheNewestOfTheRest) {
  // More events arrive while busy than are kept. The oldest that release nothing go
  // first; only when releases alone overflow do the oldest releases go. What is kept
  // arrives in its order. Releases are "all notes off" (on channel 4: a kind of 0xB0 is
  // a parameter), the rest program changes, both tagged by arrival so that the log shows
  // which were kept.
  struct Case {
    const char* name;
    size_t events;
    bool (*releases)(size_t arrival);
  };
  const Case cases[] = {
      {"a release now and then", 2300, [](size_t i) { return i % 97 == 0; }},
      {"releases, then others", 2130, [](size_t i) { return i < 2100; }},
      {"others, releases, others", 2150, [](size_t i) { return i >= 100 && i < 2100; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build(2123);
    std::vector<OvkaEvent> arrivals;
    std::vector<std::string> logged;
    size_t others = 0;
    for (size_t i = 0; i < c.events; ++i) {
      const auto tag = static_cast<int>(i % 128);
      const bool release = c.releases(i);
      arrivals.push_back(release ? shortMidi(0xB3, 123, static_cast<float>(tag) / 127.0f) : shortMidi(0xC0, tag, 0.0f));
      logged.push_back((release ? "cc 123 " : "program ") + std::to_string(tag));
      others += release ? 0 : 1;
    }
    ASSERT_TRUE(wrap_->mutex().lock());
    for (size_t from = 0; from < arrivals.size(); from += 50) {
      const auto end = arrivals.begin() + static_cast<std::ptrdiff_t>(std::min(from + 50, arrivals.size()));
      runBlock(std::vector<OvkaEvent>(arrivals.begin() + static_cast<std::ptrdiff_t>(from), end), 16);
    }
    wrap_->mutex().unlock();
    runBlock({}, 16);
    size_t dropOthers = std::min(c.events - kOvkaMaxEvents, others);
    size_t dropReleases = c.events - kOvkaMaxEvents - dropOthers;
    Log expected;
    for (size_t i = 0; i < c.events; ++i) {
      size_t& drop = c.releases(i) ? dropReleases : dropOthers;
      if (drop > 0) {
        --drop;
        continue;
      }
      expected.push_back(logged[i]);
    }
    ASSERT_EQ(expected.size(), kOvkaMaxEvents);
    EXPECT_EQ(synth().log, expected);
    // The loss is counted, and the next control call says it.
    const uint64_t dropped = c.events - kOvkaMaxEvents;
    EXPECT_EQ(wrap_->droppedEvents(), dropped);
    testing_support::LogCapture log;
    int32_t value = 0;
    OvkaEntry* entry = wrap_->entry();
    entry->dispatcher(entry, OVKA_OP_RESUME, nullptr, &value);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{
                                 "W:" + std::to_string(dropped) +
                                 " events that came while the instrument was busy did not play"}));
  }
}

TEST_F(ChipWrapProcess, TheToneSoundsAndBlockSizesDoNotChangeIt) {
  const std::vector<float> whole = render({2048});
  build(2123);
  const std::vector<float> pieces = render({1, 255, 3, 700, 64, 1025});
  ASSERT_EQ(whole.size(), pieces.size());
  double energy = 0.0;
  for (size_t i = 0; i < whole.size(); ++i) {
    ASSERT_EQ(whole[i], pieces[i]) << i;
    energy += whole[i] * whole[i];
  }
  EXPECT_GT(energy / static_cast<double>(whole.size()), 1e-4);
}

// A block that throws unwinds to the engine's entry, which answers with silence; the
// instance mutex it held is released on the way, so the next block plays and control
// calls that wait for the mutex get it.
TEST_F(ChipWrapProcess, ABlockThatThrowsLeavesTheInstanceFree) {
  controller().failRender = true;
  left.assign(256, 9.0f);
  right.assign(256, 9.0f);
  float* outputs[2] = {left.data(), right.data()};
  EXPECT_THROW(wrap_->process(outputs, 256, nullptr, nullptr, nullptr), std::runtime_error);
  ASSERT_TRUE(wrap_->mutex().tryLock());
  wrap_->mutex().unlock();

  OvkaEntry* entry = wrap_->entry();
  std::fill(left.begin(), left.end(), 9.0f);
  std::fill(right.begin(), right.end(), 9.0f);
  entry->process(entry, outputs, 256, nullptr, nullptr, nullptr);
  for (size_t i = 0; i < 256; ++i) ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
  EXPECT_EQ(wrap_->failedBlocks(), 1u);
  ASSERT_TRUE(wrap_->mutex().tryLock());
  wrap_->mutex().unlock();

  controller().failRender = false;
  const std::vector<float> sound = render({2048});
  EXPECT_GT(*std::max_element(sound.begin(), sound.end()), 0.01f);
}

TEST_F(ChipWrapProcess, ChannelGainScalesTheRender) {
  const std::vector<float> loud = render({1024});
  build(2123);
  const float factor = 0.5f / wrap_->channelGain(0);
  wrap_->setChannelGain(0, 1);  // gain 1 / 2 instead of the chip's own
  const std::vector<float> soft = render({1024});
  float peak = 0.0f;
  for (float v : loud) peak = std::max(peak, std::fabs(v * factor));
  ASSERT_GT(peak, 0.0f);
  for (size_t i = 0; i < loud.size(); ++i) ASSERT_NEAR(soft[i], loud[i] * factor, 1e-4f * peak) << i;
}

TEST_F(ChipWrapProcess, TheDefaultProfilePassesTheSignal) {
  const float* coefficients = wrap_->chip(0)->getProfileParams();
  ASSERT_NE(coefficients, nullptr);
  EXPECT_EQ(coefficients[0], 1.0f);
  EXPECT_EQ(coefficients[1], 1.0f);
  for (int i = 2; i < 32; ++i) EXPECT_EQ(coefficients[i], 0.0f) << i;
}

TEST_F(ChipWrapProcess, SettingsEventsReachTheMasterSettings) {
  struct Case {
    int32_t type;
    int64_t payload;
    double value;
    const char* expected;  // "" when nothing happens
  };
  const Case cases[] = {
      {1, 0, -1.0, "bend range 200"},  {1, 0, 300.0, "bend range 300"}, {2, 0, 12.5, "tune 12.5"},
      {3, 4, 0.0, "voices 4"},         {4, 0, 0.5, "velocity 0.5"},      {6, 2, 0.0, "retrigger 1"},
      {7, 5, 0.0, "mode 5"},           {9, 0, 0.0, "key on 0"},          {10, 0, 0.0, "tuning"},
      {11, 0x1FF, 0.0, "fixed 255"},   {0x10003, 0, 2.5, "A 3 2.5"},     {0x20001, 0, 1.0, "B 1 1"},
      {0, 1, 1.0, ""},                 {5, 1, 1.0, ""},                  {8, 1, 1.0, ""},
      {12, 1, 1.0, ""},
  };
  for (const Case& c : cases) {
    synth().log.clear();
    OvkaSettingsEvent event{};
    event.type = c.type;
    event.payload = c.payload;
    event.value = c.value;
    OvkaEntry* entry = wrap_->entry();
    entry->dispatcher(entry, OVKA_OP_SETTINGS_EVENT, &event, nullptr);
    EXPECT_EQ(synth().log, c.expected[0] ? Log{c.expected} : Log{}) << c.type;
  }
}

TEST_F(ChipWrapProcess, HostNotesReachTheVoiceManager) {
  OvkaEvent on = shortMidi(OVKA_EVENT_NOTE_ON, 60, 0.8f);
  on.noteId = 5;
  OvkaEvent expression = shortMidi(OVKA_EVENT_NOTE_EXPRESSION, 0, 0.5f, 4);
  expression.noteId = 5;
  runBlock({on, expression}, 16);
  EXPECT_EQ(synth().getHeldKeyCount(0), 1);
  OvkaEvent off = shortMidi(OVKA_EVENT_NOTE_OFF, 60, 0.0f);
  off.noteId = 5;
  runBlock({off}, 16);
  EXPECT_EQ(synth().getHeldKeyCount(0), 0);
}

TEST_F(ChipWrapProcess, ControlPathMidiReachesAControllerThatTakesIt) {
  controller().mutex = &wrap_->mutex();
  controller().takeRawMidi = true;
  const uint8_t bytes[] = {0xF0, 0x7E, 0xF7};
  OvkaMidiMessage sysex{};
  sysex.isSysex = 1;
  sysex.byteCount = sizeof(bytes);
  sysex.bytes = bytes;
  OvkaMidiMessage note{};
  note.status = 0x90;
  note.data1 = 60;
  note.data2 = 100;
  OvkaMidiMessage clock{};
  clock.status = 0xF8;
  OvkaEntry* entry = wrap_->entry();
  for (OvkaMidiMessage* m : {&sysex, &note, &clock}) entry->dispatcher(entry, OVKA_OP_MIDI_MESSAGE, m, nullptr);
  EXPECT_EQ(controller().calls, (Log{"sysex bytes 3 locked", "midi 144 60 100 locked"}));
}

TEST_F(ChipWrapProcess, MidiMessagesOfTheControlPathKeepTheDefaults) {
  const uint8_t bytes[] = {0xF0, 0x7E, 0xF7};
  OvkaMidiMessage sysex{};
  sysex.isSysex = 1;
  sysex.byteCount = sizeof(bytes);
  sysex.bytes = bytes;
  OvkaMidiMessage note{};
  note.status = 0x90;
  note.data1 = 60;
  note.data2 = 100;
  OvkaEntry* entry = wrap_->entry();
  entry->dispatcher(entry, OVKA_OP_MIDI_MESSAGE, &sysex, nullptr);
  entry->dispatcher(entry, OVKA_OP_MIDI_MESSAGE, &note, nullptr);
  // Notes reach the synth only through the block's events.
  EXPECT_TRUE(synth().log.empty());
  EXPECT_TRUE(wrap_->mutex().tryLock());
  wrap_->mutex().unlock();
}

}  // namespace
