/*
 * Tests GraphManager against the scripted engine. The fixture answers each block's process call by
 * filling both outputs with 0.5 and saving that block's event list in blocks. Tests then read back
 * how device and file events are merged and how gains scale the output. FakePort queues events,
 * counts fetches, starts and stops, keeps the last DSPInfo and can call back from its destructor.
 * The graph deletes a port when it is removed, which lets one test render a block while that
 * removal holds the graph lock.
 */
#include "GraphManager.h"

#include <cstring>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DSPInfo.h"
#include "Instance.h"
#include "SMFBytes.h"
#include "SamplerSandbox.h"
#include "TempDir.h"

using namespace sampler_test;
using namespace zelvane;
using scripted_engine::Call;
using scripted_engine::script;

namespace {

constexpr uint32_t kFrames = 512;

// A MIDI port that hands out the events the test queued.
struct FakePort : MIDIPortModule {
  // Direction 0 marks an input, which the graph asks for events; 1 marks an output, which the
  // graph only starts and stops.
  explicit FakePort(int32_t direction, std::vector<EngineMIDIEvent> events = {})
      : direction(direction), pending(std::move(events)) {}
  ~FakePort() override {
    if (onDelete) onDelete();
  }
  int32_t getDirection() const override { return direction; }
  // Each fetch hands out the queued events once and empties the queue, so later blocks get none
  // from this port.
  void fetchEvents(std::vector<EngineMIDIEvent>& events) override {
    ++fetches;
    events.insert(events.end(), pending.begin(), pending.end());
    pending.clear();
  }
  void start() override { ++starts; }
  void stop() override { ++stops; }
  void setDSPInfo(DSPInfo* info) override { lastInfo = info; }

  int32_t direction;
  std::vector<EngineMIDIEvent> pending;
  int fetches = 0, starts = 0, stops = 0;
  DSPInfo* lastInfo = nullptr;
  std::function<void()> onDelete;
};

// Makes a note-on with velocity 100; key becomes data1 and offset becomes the frameOffset that the
// tests read back.
EngineMIDIEvent note(uint8_t key, int32_t offset) { return {0x90, key, 100, 0, offset, 0, 0}; }

struct DeviceBuffer {
  std::vector<float> left, right;
  float* channels[2];
  // The channels point at this buffer's own left and right vectors, in the form that graph.process
  // takes.
  explicit DeviceBuffer(size_t frames, float fill = 0.0f) : left(frames, fill), right(frames, fill) {
    channels[0] = left.data();
    channels[1] = right.data();
  }
};

class GraphManagerTest : public testing::Test {
 protected:
  GraphManagerTest() {
    instance.init();
    // The engine renders a constant 0.5 and keeps the events of every block.
    script().opcodeAnswers[ENGINE_OP_PROCESS_MIDI] = [this](const Call& call) {
      const auto* list = static_cast<const EngineMIDIEventList*>(call.p1);
      blocks.emplace_back(list->events, list->events + list->count);
      auto** out = static_cast<float**>(call.p2);
      for (int32_t i = 0; i < call.i1; ++i) out[0][i] = out[1][i] = 0.5f;
      return 0;
    };
    // graph.init comes after instance.init because it takes the instance's DSPInfo.
    graph.init(&instance, instance.getDSPInfo());
  }

  SMPLModule* addEngineInstrument(int32_t slot = 0) {
    auto* module = new SMPLModule();
    module->init(&instance, instance.getDSPInfo());
    // A failed add is reported, but the module is still returned.
    EXPECT_TRUE(graph.addInstrument(slot, module));
    return module;
  }

  SamplerSandbox sandbox;
  Instance instance;
  std::vector<std::vector<EngineMIDIEvent>> blocks;
  GraphManager graph;
};

TEST_F(GraphManagerTest, EventsOfEqualOffsetKeepInputOrderAndTheBlockIsSorted) {
  addEngineInstrument();
  // The third argument is the remember flag that getUsedMIDIDevices lists. Port 3 is added before
  // port 1.
  graph.addMIDIDevice(3, new FakePort(0, {note(60, 0), note(61, 5)}), 1);
  graph.addMIDIDevice(1, new FakePort(0, {note(40, 0), note(41, 9)}), 0);
  DeviceBuffer io(kFrames);
  graph.process(io.channels, kFrames);
  ASSERT_EQ(blocks.size(), 1u);
  std::vector<std::pair<int, int>> order;
  for (const EngineMIDIEvent& event : blocks[0]) order.emplace_back(event.data1, event.frameOffset);
  // At offset 0 the event from port 1 comes before the one from port 3, although port 3 was added
  // first. The rest are sorted by offset, so 61 at 5 comes before 41 at 9.
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{40, 0}, {60, 0}, {61, 5}, {41, 9}}));

  graph.process(io.channels, kFrames);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(blocks[1].empty()) << "the list is emptied after each block";
}

TEST_F(GraphManagerTest, GainsPassTheFirstBlockWholeAndMetersSeeTheOutput) {
  addEngineInstrument();
  // The buffer starts at 9, so the check shows the output is written over rather than added to.
  DeviceBuffer io(kFrames, 9.0f);
  graph.process(io.channels, kFrames);
  // Dry gain and main gain start at full gain: the first block is not faded in.
  for (uint32_t i = 0; i < kFrames; ++i) {
    ASSERT_EQ(io.left[i], 0.5f) << i;
    ASSERT_EQ(io.right[i], 0.5f) << i;
  }

  uint8_t clip = 9;
  float peak = 0, held = 0, loudest = 0;
  for (int32_t channel : {0, 1}) {
    ASSERT_TRUE(graph.getAudioStatForChannel(channel, &clip, &peak, &held, &loudest));
    EXPECT_EQ(clip, 0);
    EXPECT_NEAR(peak, 0.5f, 1e-5);
    EXPECT_NEAR(loudest, 0.5f, 1e-5);
  }
  EXPECT_FALSE(graph.getAudioStatForChannel(0, &clip, &peak, &held, &loudest)) << "nothing new since the read";
}

TEST_F(GraphManagerTest, DryAndMainGainsScaleTheMix) {
  addEngineInstrument();
  DeviceBuffer io(kFrames);
  EXPECT_TRUE(graph.setInstrumentDryGain(0, 0.5f));
  graph.setMainGain(0.5f);
  float gain = 0.0f;
  EXPECT_TRUE(graph.getInstrumentDryGain(0, &gain));
  EXPECT_EQ(gain, 0.5f);
  EXPECT_EQ(graph.getMainGain(), 0.5f);
  graph.process(io.channels, kFrames);
  graph.process(io.channels, kFrames);
  // 0.5 from the engine × 0.5 dry gain × 0.5 main gain gives 0.125, checked on the second block
  // after the change.
  EXPECT_NEAR(io.left[100], 0.125f, 1e-5);
}

TEST_F(GraphManagerTest, BlockDuringAGraphChangeLeavesTheDeviceBuffersAndMeters) {
  addEngineInstrument();
  DeviceBuffer io(kFrames, 0.0f);
  graph.process(io.channels, kFrames);
  uint8_t clip;
  float peak, held, loudest;
  // Draining the meter here makes the later false read prove that the block run inside the removal
  // updated nothing.
  graph.getAudioStatForChannel(0, &clip, &peak, &held, &loudest);

  // The port is deleted under the graph lock; a block arriving meanwhile finds it busy.
  auto* port = new FakePort(0);
  DeviceBuffer during(kFrames, 0.0f);
  port->onDelete = [&] { graph.process(during.channels, kFrames); };
  graph.addMIDIDevice(7, port, 0);
  const size_t rendered = blocks.size();
  graph.removeMIDIDevice(7);
  EXPECT_EQ(blocks.size(), rendered);
  EXPECT_TRUE(std::all_of(during.left.begin(), during.left.end(), [](float v) { return v == 0.0f; }));
  EXPECT_FALSE(graph.getAudioStatForChannel(0, &clip, &peak, &held, &loudest)) << "no meter update";
  EXPECT_EQ(graph.getMIDIDevice(7), nullptr);
}

TEST_F(GraphManagerTest, OutputPortsStartAndStopButAreNeverAskedForEvents) {
  addEngineInstrument();
  auto* input = new FakePort(0);
  auto* output = new FakePort(1);
  graph.addMIDIDevice(2, input, 1);
  // Input ports and output ports are kept in separate maps, so the same id can be used once in
  // each.
  graph.addMIDIDevice(2, output, 0);  // same id, other map
  graph.startModules();
  DeviceBuffer io(kFrames);
  graph.process(io.channels, kFrames);
  graph.stopModules();
  EXPECT_EQ(input->fetches, 1);
  EXPECT_EQ(output->fetches, 0);
  EXPECT_EQ(output->starts, 1);
  EXPECT_EQ(output->stops, 1);
  // One start and one stop of processing reach the engine for the whole start and stop cycle.
  EXPECT_EQ(callsOf(ENGINE_OP_START_PROCESSING).size(), 1u);
  EXPECT_EQ(callsOf(ENGINE_OP_STOP_PROCESSING).size(), 1u);
  EXPECT_EQ(graph.getMIDIDevice(2), input) << "the inputs are looked up first";

  graph.addMIDIDevice(5, new FakePort(1), 1);
  const struct {
    int32_t which;
    std::vector<std::pair<int32_t, int32_t>> listed;
  } cases[] = {{0, {{2, 1}}}, {1, {{2, 0}, {5, 1}}}, {2, {{2, 1}, {2, 0}, {5, 1}}}, {3, {}}};
  for (const auto& c : cases) {
    std::vector<GraphManager::UsedMIDIDevice> used;
    graph.getUsedMIDIDevices(&used, c.which);
    std::vector<std::pair<int32_t, int32_t>> listed;
    for (const auto& device : used) listed.emplace_back(device.id, device.remember);
    EXPECT_EQ(listed, c.listed) << "which " << c.which;
  }
}

TEST_F(GraphManagerTest, SlotsAreTakenOnceAndEmptySlotsAnswerWithAnErrorLine) {
  SMPLModule* first = addEngineInstrument(0);
  auto* second = new SMPLModule();
  // The add fails without taking the module, so the test deletes it itself.
  EXPECT_FALSE(graph.addInstrument(0, second));
  delete second;
  EXPECT_FALSE(graph.removeInstrument(4));

  void* data = nullptr;
  uint32_t size = 0;
  bool shown = true;
  float gain = 0.0f;
  EXPECT_FALSE(graph.showInstrumentUI(4, nullptr));
  EXPECT_FALSE(graph.closeInstrumentUI(4));
  EXPECT_FALSE(graph.isInstrumentUIShown(4, &shown));
  // shown was true before the call, and a missing slot still sets it to false.
  EXPECT_FALSE(shown);
  EXPECT_FALSE(graph.saveInstrumentChunk(4, &data, &size));
  EXPECT_FALSE(graph.saveInstrumentChunkEnd(4));
  EXPECT_FALSE(graph.loadInstrumentChunk(4, data, size));
  EXPECT_FALSE(graph.setInstrumentDryGain(4, 1.0f));
  EXPECT_FALSE(graph.getInstrumentDryGain(4, &gain));
  uint8_t clip;
  float peak, held, loudest;
  // Channels 0 and 1 answer, while 2 fails with a differently worded line.
  EXPECT_FALSE(graph.getAudioStatForChannel(2, &clip, &peak, &held, &loudest));

  auto lines = sandbox.log();
  // Keeps only the graph's error lines, so other log output does not affect the check.
  std::erase_if(lines, [](const std::string& line) { return !line.starts_with("E:GraphManager"); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "E:GraphManager::addInstrument, already an instrument in slot: 0",
                       "E:GraphManager::removeInstrument, no instrument in slot: 4",
                       "E:GraphManager::showInstrumentUI, no instrument in slot: 4",
                       "E:GraphManager::closeInstrumentUI, no instrument in slot: 4",
                       "E:GraphManager::isInstrumentUIShown, no instrument in slot: 4",
                       "E:GraphManager::saveInstrumentChunk, no instrument in slot: 4",
                       "E:GraphManager::saveInstrumentChunkEnd, no instrument in slot: 4",
                       "E:GraphManager::loadInstrumentChunk, no instrument in slot: 4",
                       "E:GraphManager::setInstrumentDryGain, no instrument in slot: 4",
                       "E:GraphManager::getInstrumentDryGain, no instrument in slot: 4",
                       "E:GraphManager::getAudioStatForChannel bad channel number : 2",
                   }));

  // The occupied slot still works and its chunk calls reach the engine.
  EXPECT_TRUE(graph.saveInstrumentChunk(0, &data, &size));
  // The chunk saved just above is loaded back with the size that was reported.
  EXPECT_TRUE(graph.loadInstrumentChunk(0, data, size));
  EXPECT_TRUE(graph.isInstrumentUIShown(0, &shown));
  EXPECT_FALSE(shown);
  (void)first;
  EXPECT_TRUE(graph.removeInstrument(0));
  EXPECT_TRUE(script().instances.empty()) << "removing the slot destroyed the engine instance";
}

TEST_F(GraphManagerTest, NewSettingsReachEveryModuleAndResizeTheBuffers) {
  addEngineInstrument();
  auto* port = new FakePort(0);
  graph.addMIDIDevice(1, port, 0);
  // The rate and block size change before setDSPInfo passes them on. The port receives the pointer
  // itself, and the engine receives a rate-and-block call with the rate in i1 and the block size
  // in s1.
  instance.resetStaticDSP(48000, 1024);
  graph.setDSPInfo(instance.getDSPInfo());
  EXPECT_EQ(port->lastInfo, instance.getDSPInfo());
  const Call rate = callsOf(ENGINE_OP_SET_RATE_AND_BLOCK).back();
  EXPECT_EQ(rate.i1, 48000);
  EXPECT_EQ(rate.s1, 1024);
  DeviceBuffer io(1024);
  graph.process(io.channels, 1024);  // the sanitizer sees any buffer still sized for 512
  graph.process(io.channels, 1024);
  // The level is read at the last of 1024 frames, which a buffer of 512 frames would not reach.
  EXPECT_NEAR(io.left[1023], 0.5f, 1e-5);
}

TEST_F(GraphManagerTest, MIDIFileEventsFollowTheDeviceEventsIntoTheInstrument) {
  using namespace testing_support;
  addEngineInstrument();
  graph.addMIDIDevice(1, new FakePort(0, {note(40, 0), note(41, 300)}), 0);
  // 22050 ticks per quarter note at 120 per minute: a block of 512 frames is 512 ticks.
  TempDir dir;
  // The song ends at tick 4 × 22050, which is two seconds or 88200 frames, and its notes start at
  // frames 0 and 128.
  const std::string song = smfFormat0(
      22050, smfEvent(0, smfBytes({0x90, 60, 100})) + smfEvent(128, smfBytes({0x90, 62, 100})) +
                 smfEvent(4 * 22050 - 128, smfEndOfTrack()));
  EXPECT_FALSE(graph.loadMIDIFile(dir.file("missing.mid")));
  ASSERT_TRUE(graph.loadMIDIFile(dir.write("song.mid", song)));
  graph.playMIDIFile();
  DeviceBuffer io(kFrames);
  graph.process(io.channels, kFrames);
  ASSERT_EQ(blocks.size(), 1u);
  std::vector<std::pair<int, int>> order;
  for (const EngineMIDIEvent& event : blocks[0]) order.emplace_back(event.data1, event.frameOffset);
  // At equal offset the device's event comes before the file's, so 40 comes before 60 at frame 0.
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{40, 0}, {60, 0}, {62, 128}, {41, 300}}));
  // The position is the share of the song played so far: 512 of 88200 frames, written here as 2 ×
  // 512 / 44100 / 4.
  EXPECT_NEAR(graph.getMIDIFilePosition(), 2.0 * 512 / 44100 / 4, 1e-12);

  EXPECT_TRUE(graph.seekMIDIFile(0.5f));
  // Seeking sets the share directly, so it reads back as exactly 0.5.
  EXPECT_EQ(graph.getMIDIFilePosition(), 0.5);
  graph.stopMIDIFile();
  graph.process(io.channels, kFrames);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].size(), 48u + 2u) << "the release and the two held notes";
}

TEST(GraphManagerSingleton, IsCreatedOnFirstUseAndDeletedOnRequest) {
  GraphManager* graph = GraphManager::getInstance();
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(GraphManager::getInstance(), graph);
  GraphManager::deleteInstance();
  // peekInstance only looks, so after deleteInstance it answers null.
  EXPECT_EQ(GraphManager::peekInstance(), nullptr);
}

}  // namespace
