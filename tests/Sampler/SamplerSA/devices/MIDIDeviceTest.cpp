/*
 * Checks the MIDIDevice factory singleton against the scripted PortMidi: how a scan files ports,
 * what opening and closing inputs print and call, how read messages reach listeners, and how die
 * shuts down with or without a worker. The fake's logs of opens, closes, reads and terminations
 * show which PortMidi calls were made, and captured stdout shows what the factory printed.
 * Listeners are stack objects that record into one shared vector, so the order of deliveries
 * across listeners is visible.
 */
#include "MIDIDevice.h"

#include <atomic>

#include "MIDISandbox.h"

namespace devices_test {
namespace {

using zelvane::MIDIDevice::Factory;
using zelvane::MIDIDevice::Listener;

// One delivery: port, message and the number of the listener that got it; the defaulted == lets
// whole vectors be compared.
struct Heard {
  int32_t port;
  uint32_t message;
  int listener;
  bool operator==(const Heard&) const = default;
};

// All listeners of a test push into one vector, so delivery order across them is kept.
struct RecordingListener : Listener {
  RecordingListener(std::vector<Heard>& heard, int number) : heard_(heard), number_(number) {}
  void onMIDIMessage(int32_t port, uint32_t message) override { heard_.push_back({port, message, number_}); }
  std::vector<Heard>& heard_;
  int number_;
};

class MIDIDeviceTest : public MIDISandbox {};

TEST_F(MIDIDeviceTest, ScanRecordsNamedPortsByDirectionAndTheHighestIdWins) {
  // Ids 0 to 5: Keys in, Out out, Keys in, unnamed input, Out out, Pads in. The later Keys (2) and
  // Out (4) replace the earlier ones, and the unnamed port is not filed.
  midi.setPorts({{"Keys"}, {"Out", false}, {"Keys"}, {"", true, false}, {"Out", false}, {"Pads"}});
  ASSERT_TRUE(factory()->scanDevices());
  EXPECT_EQ(factory()->getInputs(), (std::map<std::string, int32_t>{{"Keys", 2}, {"Pads", 5}}));
  EXPECT_EQ(factory()->getOutputs(), (std::map<std::string, int32_t>{{"Out", 4}}));
}

TEST_F(MIDIDeviceTest, ScanFailsWhenPortMidiCannotStart) {
  midi.setPorts({{"Keys"}});
  // A failed start of PortMidi fails the scan and files no inputs.
  midi.initializeAnswer = pmHostError;
  EXPECT_FALSE(factory()->scanDevices());
  EXPECT_TRUE(factory()->getInputs().empty());
}

TEST_F(MIDIDeviceTest, OpeningPrintsTheResultAndKeepsOtherInputsOpen) {
  midi.setPorts({{"A"}, {"B"}, {"C"}, {"D"}});
  midi.refused = {2};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(factory()->openInput(1));
  EXPECT_TRUE(factory()->openInput(3));
  EXPECT_FALSE(factory()->openInput(2));
  const std::string printed = testing::internal::GetCapturedStdout();
  // Each open prints its port and result; the successes print 0, and the refused port prints the
  // fake's pmHostError code.
  EXPECT_EQ(printed, "Pm_OpenInput on 1: 0\nPm_OpenInput on 3: 0\nPm_OpenInput on 2: -10000\n");
  EXPECT_TRUE(factory()->isInputOpen(1));
  EXPECT_TRUE(factory()->isInputOpen(3));
  EXPECT_FALSE(factory()->isInputOpen(2));
  // Opening more inputs closed none of those already open.
  EXPECT_TRUE(midi.closes().empty());
}

TEST_F(MIDIDeviceTest, ReopeningAnOpenInputClosesItFirst) {
  midi.setPorts({{"A"}, {"B"}});
  factory()->openInput(0);
  factory()->openInput(1);
  factory()->openInput(1);
  EXPECT_EQ(midi.opens(), (std::vector<int>{0, 1, 1}));
  // Only the reopen of 1 closed anything.
  EXPECT_EQ(midi.closes(), (std::vector<int>{1}));
  EXPECT_TRUE(factory()->closeInput(1));
  EXPECT_TRUE(factory()->closeInput(1));  // nothing left to close
  // The explicit close adds the second 1; the repeated close reaches PortMidi no more, yet returns
  // true.
  EXPECT_EQ(midi.closes(), (std::vector<int>{1, 1}));
  EXPECT_TRUE(factory()->isInputOpen(0));
}

TEST_F(MIDIDeviceTest, AFailedCloseIsPrinted) {
  midi.setPorts({{"A"}, {"B"}, {"C"}});
  factory()->openInput(2);
  midi.closeFails = true;
  testing::internal::CaptureStdout();
  factory()->closeInput(2);
  // The failed close is printed, yet the input still counts as closed.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Pm_Close 0 on 2\n");
  EXPECT_FALSE(factory()->isInputOpen(2));
}

TEST_F(MIDIDeviceTest, EveryListenerHearsEachMessageOnceInRegistrationOrder) {
  midi.setPorts({{"A"}});
  std::vector<Heard> heard;
  RecordingListener first(heard, 1), second(heard, 2);
  factory()->openInput(0);
  factory()->addListener(&first);
  factory()->addListener(&second);
  // Adding `first` again changes nothing: each message goes once to each listener, in the order
  // they were first added.
  factory()->addListener(&first);
  midi.send(0, 0x1090);
  midi.send(0, 0x2090);
  factory()->readInput(0);
  EXPECT_EQ(heard, (std::vector<Heard>{{0, 0x1090, 1}, {0, 0x1090, 2}, {0, 0x2090, 1}, {0, 0x2090, 2}}));
  heard.clear();
  factory()->removeListener(&first);
  factory()->removeListener(&first);  // not registered any more: ignored
  midi.send(0, 0x3090);
  factory()->readInput(0);
  EXPECT_EQ(heard, (std::vector<Heard>{{0, 0x3090, 2}}));
  // Removed before the local listener goes out of scope, so the factory holds no pointer to it.
  factory()->removeListener(&second);
}

TEST_F(MIDIDeviceTest, AReadTakesOnePortAndAtMostABufferFull) {
  midi.setPorts({{"A"}, {"B"}});
  std::vector<Heard> heard;
  RecordingListener listener(heard, 1);
  factory()->addListener(&listener);
  factory()->openInput(0);
  factory()->openInput(1);
  // kBufferEvents + 10 messages wait on port 0 and one on port 1.
  for (int i = 0; i < Factory::kBufferEvents + 10; ++i) midi.send(0, static_cast<uint32_t>(i));
  midi.send(1, 0x7777);
  factory()->readInput(0);
  ASSERT_EQ(heard.size(), static_cast<size_t>(Factory::kBufferEvents));
  EXPECT_EQ(heard.back().message, static_cast<uint32_t>(Factory::kBufferEvents - 1));
  // One read took exactly a buffer of kBufferEvents from port 0, leaving 10 there and port 1
  // untouched.
  EXPECT_EQ(midi.waiting(0), 10u);
  EXPECT_EQ(midi.waiting(1), 1u);
  heard.clear();
  factory()->readInput(0);
  EXPECT_EQ(heard.size(), 10u);
  // The next read gets the 10 left, in the order sent.
  EXPECT_EQ(heard.front().message, static_cast<uint32_t>(Factory::kBufferEvents));
  factory()->removeListener(&listener);
}

TEST_F(MIDIDeviceTest, ReadingAClosedOrRefusedInputReadsNothing) {
  midi.setPorts({{"A"}, {"B"}});
  midi.refused = {1};
  std::vector<Heard> heard;
  RecordingListener listener(heard, 1);
  factory()->addListener(&listener);
  midi.send(0, 1);
  midi.send(1, 2);
  factory()->readInput(0);  // never opened
  factory()->openInput(1);
  factory()->readInput(1);
  factory()->readInput(42);
  EXPECT_TRUE(heard.empty());
  // A never-opened input, a refused one and an id out of range are not read from PortMidi at all.
  EXPECT_EQ(midi.reads(), 0);
  factory()->removeListener(&listener);
}

// The end request comes right after the worker started: it must not be lost even when
// the worker has not reached its wait yet, and die returns only after the inputs are
// closed and PortMidi is terminated.
TEST_F(MIDIDeviceTest, DieEndsTheWorkerAfterClosingTheInputs) {
  midi.setPorts({{"A"}, {"B"}});
  for (int round = 0; round < 20; ++round) {
    // Each round gets a fresh factory after the last was released, so PortMidi ends once per
    // round.
    Factory* worker = factory();
    worker->openInput(0);
    worker->openInput(1);
    std::atomic<int32_t> done{0};
    worker->die(&done);
    Factory::releaseInstance();
    EXPECT_EQ(done.load(), 1);
    // No input was still open when PortMidi was ended.
    EXPECT_TRUE(midi.openAtTermination().empty());
    EXPECT_EQ(midi.terminations(), round + 1);
  }
  // Each of the 20 rounds logs the worker's start, the setting of done, and the exit of die once.
  EXPECT_EQ(lines("I:MIDIFactory::entry() in").size(), 20u);
  EXPECT_EQ(lines("I:WorkerThread::Entry die set done!").size(), 20u);
  EXPECT_EQ(lines("I:MIDIDevice::Factory()::die() out").size(), 20u);
}

struct UnstartedFactory : Factory {
  // Built with false: the test expects no worker log from it.
  UnstartedFactory() : Factory(false) {}
};

TEST_F(MIDIDeviceTest, AFactoryWithoutAWorkerEndsWithoutWaiting) {
  midi.setPorts({{"A"}});
  auto* lone = new UnstartedFactory();
  lone->openInput(0);
  std::atomic<int32_t> done{0};
  lone->die(&done);  // returns at once and deletes it
  EXPECT_EQ(done.load(), 1);
  // Without a worker, die still closes the open input and ends PortMidi once.
  EXPECT_EQ(midi.closes(), (std::vector<int>{0}));
  EXPECT_EQ(midi.terminations(), 1);
  EXPECT_TRUE(lines("I:MIDIFactory::entry() in").empty());
}

}  // namespace
}  // namespace devices_test
