// MIDI input from the port to the engine's event list: PortMidi ports read once per
// block by the audio callback, one module per enabled port, the graph handing each
// block's events to the instrument.
#include <mutex>

#include "DeviceSandbox.h"
#include "MIDIDevice.h"
#include "MIDIDeviceModule.h"

namespace devices_test {
namespace {

using zelvane::EngineMIDIEvent;

// Holds one delivered event: the number of blocks the instrument had finished before it, counted
// from 0, its status, its first data byte and its frame offset in the block.
struct Received {
  int block;
  uint8_t status, data1;
  int32_t frame;
};

// Keeps every event with the number of the block that brought it.
class RecordingInstrument : public zelvane::SMPLModule {
 public:
  // Runs on the audio callback's thread while the test reads from its own, so every access goes
  // through lock_. blocks_ is raised only after the block's events are recorded, so the first
  // block's events carry 0. Both output channels are filled with silence.
  void processInstrument(std::span<const EngineMIDIEvent> events, void*, float** out, uint32_t frames,
                         int32_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (const EngineMIDIEvent& event : events) received_.push_back({blocks_, event.status, event.data1, event.frameOffset});
    for (uint32_t i = 0; i < frames; ++i) out[0][i] = out[1][i] = 0.0f;
    ++blocks_;
  }
  std::vector<Received> received() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }
  int blocks() {
    std::lock_guard<std::mutex> hold(lock_);
    return blocks_;
  }

 private:
  std::mutex lock_;
  std::vector<Received> received_;
  int blocks_ = 0;
};

class MIDIInputPathTest : public DeviceSandbox {
 protected:
  // The fake ports must be in place before start. The instrument goes into graph slot 0, and the
  // created device becomes the graph's audio device; a failure in either ends SetUp through
  // ASSERT.
  void SetUp() override {
    midi.setPorts({{"Keys"}, {"Synth", false}, {"Pads"}});
    FakePortAudio& pa = fake({{"Out A", 0, 2}});
    start(&pa);
    zelvane::Factory::getInstance();
    instrument = new RecordingInstrument();
    ASSERT_TRUE(graph()->addInstrument(0, instrument));
    device = createDevice(0);
    ASSERT_NE(device, nullptr);
    graph()->setAudioDevice(device);
  }
  void TearDown() override {
    // Stops only if the instance still plays, so a test that stopped on its own does not request a
    // second stop.
    if (manager()->isPlaying(&instance, true)) stop();
    DeviceSandbox::TearDown();
  }
  static zelvane::GraphManager* graph() { return zelvane::GraphManager::getInstance(); }
  // What enabling a MIDI input does: create, init, acquire, add to the graph.
  bool enable(int32_t id) {
    // Fails at createById when the port cannot be had, for instance when it is already in use (see
    // EnablingAndDisablingWhileStopped). When init fails, the module was never added to the graph,
    // so it is deleted here.
    zelvane::MIDIDeviceModule* module = zelvane::MIDIDeviceFactory::getInstance()->createById(&instance, id);
    if (!module) return false;
    if (!module->init(&instance, instance.getDSPInfo())) {
      delete module;
      return false;
    }
    module->acquire();
    graph()->addMIDIDevice(id, module, 1);
    return true;
  }
  void disable(int32_t id) { graph()->removeMIDIDevice(id); }
  void play() {
    // The graph's modules start before the play request; stop reverses the order, with the stop
    // request first and then stopModules.
    graph()->startModules();
    ASSERT_TRUE(manager()->playStopRequest(&instance, true));
  }
  void stop() {
    ASSERT_TRUE(manager()->playStopRequest(&instance, false));
    graph()->stopModules();
  }
  bool receivedAtLeast(size_t count) {
    // Rechecks the recorded count until it reaches count, or until waitUntil gives up at the 5000
    // limit.
    return waitUntil([&] { return instrument->received().size() >= count; }, 5000);
  }

  RecordingInstrument* instrument = nullptr;
  zelvane::AudioDevice* device = nullptr;
};

TEST_F(MIDIInputPathTest, WaitingMessagesReachTheFirstBlockInOrder) {
  ASSERT_TRUE(enable(0));
  // All ten notes wait on the port before play, so the first callback reads them together: each
  // lands in block 0 and gets its index 0 to 9 as its frame offset.
  for (uint8_t key = 60; key < 70; ++key) midi.send(0, midiMessage(0x90, key, 100));
  play();
  ASSERT_TRUE(receivedAtLeast(10));
  const std::vector<Received> received = instrument->received();
  ASSERT_EQ(received.size(), 10u);
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].block, 0);
    EXPECT_EQ(received[i].status, 0x90);
    EXPECT_EQ(received[i].data1, 60 + i);
    EXPECT_EQ(received[i].frame, static_cast<int32_t>(i));
  }
}

TEST_F(MIDIInputPathTest, SeveralPortsDeliverEachMessageOnce) {
  ASSERT_TRUE(enable(0));
  ASSERT_TRUE(enable(2));
  play();
  // Both ports' messages are due at 5 while the clock stays at 0. The test waits until more than
  // three blocks have passed without delivery, then moves the clock, then allows 20 ms more so
  // that a second delivery of any message would be counted.
  const int32_t due = 5;
  for (uint8_t i = 0; i < 20; ++i) {
    midi.send(0, midiMessage(0x90, i, 1), due);
    midi.send(2, midiMessage(0x99, static_cast<uint8_t>(100 + i), 1), due);
  }
  ASSERT_TRUE(waitUntil([&] { return instrument->blocks() > 3; }, 5000));
  midi.setClock(due);
  ASSERT_TRUE(receivedAtLeast(40));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::vector<Received> received = instrument->received();
  ASSERT_EQ(received.size(), 40u) << "no message may arrive twice";
  std::vector<int> keys, pads;
  for (const Received& r : received) {
    EXPECT_GT(r.block, 0) << "nothing was due before the clock moved";
    (r.status == 0x90 ? keys : pads).push_back(r.data1);
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(keys[static_cast<size_t>(i)], i);
    EXPECT_EQ(pads[static_cast<size_t>(i)], 100 + i);
  }
}

TEST_F(MIDIInputPathTest, EnablingAndDisablingWhileStopped) {
  ASSERT_TRUE(enable(0));
  ASSERT_TRUE(enable(2));
  // Port 2 is already held by the first enable(2), so a second module for it cannot be created.
  EXPECT_FALSE(enable(2)) << "a port in use is not handed out twice";
  disable(0);
  EXPECT_FALSE(midi.isOpen(0));
  EXPECT_TRUE(midi.isOpen(2));
  // Disabling closes port 0 and marks its device entry free again.
  EXPECT_TRUE(manager()->findMIDIDeviceInfo(0)->free);
  // Port 0 is closed at this point, so only port 2's message reaches the instrument.
  midi.send(0, midiMessage(0x90, 1, 1));
  midi.send(2, midiMessage(0x99, 2, 1));
  play();
  ASSERT_TRUE(receivedAtLeast(1));
  stop();
  EXPECT_EQ(instrument->received().size(), 1u);
  EXPECT_EQ(instrument->received()[0].data1, 2);

  ASSERT_TRUE(enable(0));
  EXPECT_TRUE(midi.isOpen(0));
  midi.send(0, midiMessage(0x90, 3, 1));
  play();
  ASSERT_TRUE(receivedAtLeast(2));
  EXPECT_EQ(instrument->received()[1].data1, 3);
  // After port 0 is enabled again, the second event the instrument records is the new note 3, not
  // the note sent while the port was closed, and nothing is left waiting on the port.
  EXPECT_EQ(midi.waiting(0), 0u);
}

// The audio callback keeps polling while inputs come and go; a module on its way out must
// never be polled (the sanitizer build reports any use after it is freed).
TEST_F(MIDIInputPathTest, InputsComeAndGoWhileBlocksRun) {
  play();
  for (int round = 0; round < 100; ++round) {
    ASSERT_TRUE(enable(0));
    midi.send(0, midiMessage(0x90, 1, 1));
    const int blocks = instrument->blocks();
    // Waits for at least two more blocks, so at least one whole callback polls the module before
    // it is removed.
    ASSERT_TRUE(waitUntil([&] { return instrument->blocks() > blocks + 1; }, 5000));
    disable(0);
  }
  EXPECT_GT(instrument->received().size(), 0u);
  EXPECT_TRUE(manager()->findMIDIDeviceInfo(0)->free);
}

TEST_F(MIDIInputPathTest, QuittingEndsTheWaitingWorker) {
  ASSERT_TRUE(enable(0));
  ASSERT_TRUE(enable(2));
  play();
  stop();
  // Deleting the graph destroys its modules, which close both ports. The registry release then
  // ends the factory, with exactly one PortMidi termination and one log line of the factory's
  // worker ending.
  zelvane::GraphManager::deleteInstance();  // the modules close their ports
  EXPECT_FALSE(midi.isOpen(0));
  EXPECT_FALSE(midi.isOpen(2));
  EXPECT_TRUE(zelvane::releaseMIDIPortRegistry());
  EXPECT_EQ(zelvane::MIDIDevice::Factory::peekInstance(), nullptr);
  EXPECT_EQ(midi.terminations(), 1);
  EXPECT_EQ(lines("I:MIDIDevice::Factory()::die() out").size(), 1u);
}

}  // namespace
}  // namespace devices_test
