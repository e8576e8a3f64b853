/*
 * Drives MIDIDeviceModule against the scripted PortMidi: each test builds a module for input port
 * 0 ("Keys") with a DSPInfo, calls init and checks log lines, block sizing, or the events that one
 * audio block fetches. block() stands for that audio block: poll the port, then take what the
 * module collected. The cases cover block sizing and jitter reduction per rate and block length,
 * frame placement of queued notes, ports that are not a single input, offline rendering, the
 * context handed to the driver, and drivers that throw while being made.
 */
#include "MIDIDeviceModule.h"

#include <stdexcept>

#include "DSPInfo.h"
#include "MIDIDriver.h"
#include "MIDISandbox.h"

namespace devices_test {
namespace {

using zelvane::DSPInfo;
using zelvane::EngineMIDIEvent;
using zelvane::MIDIDeviceModule;

class MIDIDeviceModuleTest : public MIDISandbox {
 protected:
  // Port 0 is the input "Keys" read by every module here; port 1 is output only.
  void SetUp() override {
    MIDISandbox::SetUp();
    midi.setPorts({{"Keys"}, {"Synth", false}});
  }
  // Sends `count` note-ons with rising keys to port 0.
  void sendNotes(int count) {
    // Note-ons (0x90), velocity 100, time stamp 0, so all are readable at once; they are dropped
    // unless the module has opened port 0.
    for (int i = 0; i < count; ++i) midi.send(0, midiMessage(0x90, static_cast<uint8_t>(i), 100));
  }
  // Poll before fetch, in the order one audio block would run them.
  static std::vector<EngineMIDIEvent> block(MIDIDeviceModule& module) {
    std::vector<EngineMIDIEvent> events;
    module.pollInput();
    module.fetchEvents(events);
    return events;
  }
};

TEST_F(MIDIDeviceModuleTest, ConstructionAndInitAreLogged) {
  DSPInfo dsp(44100, 512);
  MIDIDeviceModule module("MidiInput_0", 0, 1, 0, 0, "Keys(in)");
  // Checked before init, when no DSPInfo has been given yet.
  EXPECT_EQ(module.getEventsPerBlock(), 64u);
  EXPECT_TRUE(module.reducesJitter());
  ASSERT_TRUE(module.init(nullptr, &dsp));
  EXPECT_NE(module.getDriver(), nullptr);
  EXPECT_EQ(lines("I:MIDIDevice:  "),
            (std::vector<std::string>{"I:MIDIDevice:  id:0 ins:1 outs:0 name:Keys(in) allocated!"}));
  // After init at 44100/512 the log says reduceJitter:0, though reducesJitter() was true before
  // init.
  EXPECT_EQ(lines("I:MIDI Dev:"), (std::vector<std::string>{"I:MIDI Dev:0 init reduceJitter:0"}));
}

TEST_F(MIDIDeviceModuleTest, EventsPerBlockFollowTheBlockRate) {
  struct Case {
    uint32_t rate, block, events;
    bool jitter;
  };
  // As the table shows, blocks of 12 ms or longer (576 frames at 48000) reduce jitter and shorter
  // ones do not. Short blocks get 64 events, and both blocks near 186 ms (4096 at 22050, 8192 at
  // 44100) get 193.
  const Case cases[] = {
      {44100, 512, 64, false},   // 12.1 computed
      {22050, 4096, 193, true},  // 193.6 computed
      {44100, 8192, 193, true},
      {48000, 576, 64, true},    // exactly 12 ms
      {96000, 64, 64, false},
  };
  DSPInfo first(44100, 512);
  MIDIDeviceModule module("MidiInput_0", 0, 1, 0, 0, "Keys(in)");
  ASSERT_TRUE(module.init(nullptr, &first));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.block));
    DSPInfo dsp(c.rate, c.block);
    module.setDSPInfo(&dsp);
    EXPECT_EQ(module.getEventsPerBlock(), c.events);
    EXPECT_EQ(module.reducesJitter(), c.jitter);
  }
  // setDSPInfo writes one log line per call, one per case.
  EXPECT_EQ(lines("I:MIDI Dev:0 setDSPInfo reduceJitter:").size(), std::size(cases));
}

TEST_F(MIDIDeviceModuleTest, MessagesSitOnConsecutiveFramesAndTheRestWaits) {
  DSPInfo dsp(44100, 512);
  MIDIDeviceModule module("MidiInput_0", 0, 1, 0, 0, "Keys(in)");
  ASSERT_TRUE(module.init(nullptr, &dsp));
  sendNotes(100);
  const std::vector<EngineMIDIEvent> first = block(module);
  // 64 of the 100 notes fit this block; the other 36 stay queued.
  ASSERT_EQ(first.size(), 64u);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].status, 0x90);
    EXPECT_EQ(first[i].data1, i);
    EXPECT_EQ(first[i].data2, 100);
    EXPECT_EQ(first[i].zero, 0);
    // Each event takes the next frame, starting at 0.
    EXPECT_EQ(first[i].frameOffset, static_cast<int32_t>(i));
    EXPECT_EQ(first[i].reserved, 0);
    EXPECT_EQ(first[i].noteTag, 0u);
  }
  const std::vector<EngineMIDIEvent> second = block(module);
  // The leftover 36 start again at frame 0, first key 64.
  ASSERT_EQ(second.size(), 36u);
  EXPECT_EQ(second.front().data1, 64);
  EXPECT_EQ(second.front().frameOffset, 0);
  // A third block finds the queue drained.
  EXPECT_TRUE(block(module).empty());
}

TEST_F(MIDIDeviceModuleTest, ShortBlocksStackTheLateMessagesOnTheLastFrame) {
  DSPInfo dsp(44100, 32);
  MIDIDeviceModule module("MidiInput_0", 0, 1, 0, 0, "Keys(in)");
  ASSERT_TRUE(module.init(nullptr, &dsp));
  sendNotes(64);
  const std::vector<EngineMIDIEvent> events = block(module);
  ASSERT_EQ(events.size(), 64u);
  // At 32 frames, events 0 to 30 take their own frames and events 31 to 63 all land on frame 31.
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].frameOffset, i < 31 ? static_cast<int32_t>(i) : 31);
}

TEST_F(MIDIDeviceModuleTest, OnlyAPortWithOneInputYieldsEvents) {
  struct Case {
    int32_t inputs, outputs, direction;
  };
  DSPInfo dsp(44100, 512);
  // Two inputs, one output, or no ports at all: none reads the port, and the direction passed in
  // is reported unchanged.
  for (const Case c : {Case{2, 0, 0}, Case{0, 1, 1}, Case{0, 0, 0}}) {
    MIDIDeviceModule module("M", 0, c.inputs, c.outputs, c.direction, "Keys(in)");
    ASSERT_TRUE(module.init(nullptr, &dsp));
    sendNotes(3);
    EXPECT_TRUE(block(module).empty());
    EXPECT_EQ(module.getDirection(), c.direction);
  }
}

TEST_F(MIDIDeviceModuleTest, OfflineBlocksDropLivePlaying) {
  DSPInfo dsp(44100, 512);
  MIDIDeviceModule module("MidiInput_0", 0, 1, 0, 0, "Keys(in)");
  ASSERT_TRUE(module.init(nullptr, &dsp));
  sendNotes(5);
  dsp.offline = 1;
  EXPECT_TRUE(block(module).empty());
  // The offline block still emptied the port, so the five notes are lost rather than held.
  EXPECT_EQ(midi.waiting(0), 0u);
  dsp.offline = 0;
  sendNotes(2);
  // Back live, only the two new notes arrive.
  EXPECT_EQ(block(module).size(), 2u);
}

TEST_F(MIDIDeviceModuleTest, StartHandsTheContextToTheDriver) {
  DSPInfo dsp(44100, 512);
  MIDIDeviceModule module("MidiInput_0", 0, 1, 0, 0, "Keys(in)");
  ASSERT_TRUE(module.init(nullptr, &dsp));
  auto* context = reinterpret_cast<zelvane::Instance*>(&dsp);  // only compared
  module.setContext(context);
  module.start();
  EXPECT_EQ(module.getDriver()->getContext(), context);
  module.stop();
  // start and stop each log one line, in call order.
  EXPECT_EQ(lines("I:MIDIDevice::st"), (std::vector<std::string>{"I:MIDIDevice::start()", "I:MIDIDevice::stop()"}));
}

// A driver that cannot be made: the module reports it and is left without one.
template <class Thrown>
struct FailingModule : MIDIDeviceModule {
  explicit FailingModule(Thrown thrown) : MIDIDeviceModule("MidiInput_4", 0, 1, 0, 0, "Keys(in)"), thrown_(thrown) {}
  // Throws whatever it was given, so both a standard exception and a plain int can be tried.
  zelvane::MIDIDriver* createDriver(int32_t) override { throw thrown_; }
  Thrown thrown_;
};

TEST_F(MIDIDeviceModuleTest, AFailedDriverFailsTheInit) {
  DSPInfo dsp(44100, 512);
  FailingModule<std::runtime_error> standard(std::runtime_error(" no port"));
  EXPECT_FALSE(standard.init(nullptr, &dsp));
  FailingModule<int> other(7);
  EXPECT_FALSE(other.init(nullptr, &dsp));
  // A standard exception logs its message after "init()"; the int logs the generic error naming
  // the device.
  EXPECT_EQ(lines("E:"), (std::vector<std::string>{"E:MIDIDevice::init() no port",
                                                  "E:ERROR: init Of MIDIDevice Keys(in)"}));
  EXPECT_EQ(standard.getDriver(), nullptr);
  // With no driver, polling and fetching yield nothing.
  standard.pollInput();
  std::vector<EngineMIDIEvent> events;
  standard.fetchEvents(events);
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace devices_test
