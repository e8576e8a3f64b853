#include "MIDIDriver.h"

#include <memory>

#include "MIDISandbox.h"

namespace devices_test {
namespace {

using zelvane::MIDIDriver;

struct Popped {
  uint8_t status = 0, data1 = 0, data2 = 0;
  bool operator==(const Popped&) const = default;
};

// Pops until pop reports false, so the result holds every unread message in pop order; the single
// Popped is copied into the vector on each push.
std::vector<Popped> drain(MIDIDriver& driver) {
  std::vector<Popped> result;
  Popped p;
  while (driver.pop(p.status, p.data1, p.data2)) result.push_back(p);
  return result;
}

class MIDIDriverTest : public MIDISandbox {
 protected:
  void SetUp() override {
    MIDISandbox::SetUp();
    // "Keys" is port 0 and "Pads" port 1, both inputs; the false flag makes "Synth", port 2, an
    // output, as the registry tests show.
    midi.setPorts({{"Keys"}, {"Pads"}, {"Synth", false}});
  }
};

TEST_F(MIDIDriverTest, PopMasksTheDataBytesButNotTheStatus) {
  MIDIDriver driver(0);
  // The top byte is set and data1 has its high bit set: 0xBC comes back as 0xBC & 0x7F = 0x3C,
  // while the status 0x90 keeps its high bit and the extra top bits show up in no returned byte.
  driver.onMIDIMessage(0, midiMessage(0x90, 0xBC, 0x7F) | 0xFF000000u);
  Popped p;
  ASSERT_TRUE(driver.pop(p.status, p.data1, p.data2));
  EXPECT_EQ(p, (Popped{0x90, 0x3C, 0x7F}));
  EXPECT_FALSE(driver.pop(p.status, p.data1, p.data2));
}

TEST_F(MIDIDriverTest, RingWrapsAfterAFullRoundOfStoresAndTakes) {
  MIDIDriver driver(0);
  Popped p;
  // Each message is taken right after it is stored, so after kRingSize rounds both the write and
  // read positions have gone all the way round.
  for (int i = 0; i < MIDIDriver::kRingSize; ++i) {
    driver.onMIDIMessage(0, midiMessage(0x90, static_cast<uint8_t>(i & 0x7F), 1));
    ASSERT_TRUE(driver.pop(p.status, p.data1, p.data2));
    ASSERT_EQ(p.data1, i & 0x7F);
  }
  EXPECT_FALSE(driver.pop(p.status, p.data1, p.data2));
  driver.onMIDIMessage(0, midiMessage(0x80, 5, 0));  // lands in slot 0 again
  EXPECT_EQ(drain(driver), (std::vector<Popped>{{0x80, 5, 0}}));
}

// A full ring keeps what waits and drops what comes on top, so that nothing already
// stored is lost when the reader falls behind.
TEST_F(MIDIDriverTest, FullRingDropsTheNewestMessages) {
  struct Case {
    int stored;
    int kept;
  };
  // Storing one fewer than kRingSize, exactly kRingSize, or 500 more all keep kRingSize - 1, so
  // the ring holds at most one message fewer than its size.
  for (const Case c : {Case{MIDIDriver::kRingSize - 1, MIDIDriver::kRingSize - 1},
                       Case{MIDIDriver::kRingSize, MIDIDriver::kRingSize - 1},
                       Case{MIDIDriver::kRingSize + 500, MIDIDriver::kRingSize - 1}}) {
    SCOPED_TRACE(c.stored);
    MIDIDriver driver(0);
    // data1 and data2 carry the low seven bits and the next seven bits of i, so each index can be
    // read back; for example i = 200 gives data1 72 and data2 1.
    for (int i = 0; i < c.stored; ++i) driver.onMIDIMessage(0, midiMessage(0xB0, i & 0x7F, (i >> 7) & 0x7F));
    const std::vector<Popped> taken = drain(driver);
    ASSERT_EQ(taken.size(), static_cast<size_t>(c.kept));
    // The kept entries are indices 0 to kept - 1, which shows that the oldest messages stayed and
    // every later one was dropped.
    for (int i = 0; i < c.kept; ++i) {
      ASSERT_EQ(taken[static_cast<size_t>(i)].data1, i & 0x7F);
      ASSERT_EQ(taken[static_cast<size_t>(i)].data2, (i >> 7) & 0x7F);
    }
    // Room again once read.
    driver.onMIDIMessage(0, midiMessage(0xC0, 9, 0));
    EXPECT_EQ(drain(driver), (std::vector<Popped>{{0xC0, 9, 0}}));
  }
}

TEST_F(MIDIDriverTest, ClearDropsEveryUnreadMessage) {
  MIDIDriver driver(0);
  for (int i = 0; i < 10; ++i) driver.onMIDIMessage(0, midiMessage(0x90, 60, 100));
  driver.clear();
  EXPECT_TRUE(drain(driver).empty());
  driver.onMIDIMessage(0, midiMessage(0x80, 60, 0));
  EXPECT_EQ(drain(driver).size(), 1u);
}

TEST_F(MIDIDriverTest, KeepsOnlyTheMessagesOfItsOwnPort) {
  MIDIDriver keys(0), pads(1);
  midi.send(0, midiMessage(0x90, 60, 1));
  midi.send(1, midiMessage(0x99, 36, 2));
  midi.send(0, midiMessage(0x80, 60, 0));
  // Each poll reads only its own port, and port 0's two messages keep their order even though port
  // 1's message was sent between them.
  keys.poll();
  pads.poll();
  EXPECT_EQ(drain(keys), (std::vector<Popped>{{0x90, 60, 1}, {0x80, 60, 0}}));
  EXPECT_EQ(drain(pads), (std::vector<Popped>{{0x99, 36, 2}}));
}

TEST_F(MIDIDriverTest, EachDriverOpensItsPortAndClosesOnlyItsOwn) {
  auto keys = std::make_unique<MIDIDriver>(0);
  auto pads = std::make_unique<MIDIDriver>(1);
  // Constructing a driver opens its port, in construction order, and requests a buffer of 4096.
  EXPECT_EQ(midi.opens(), (std::vector<int>{0, 1}));
  EXPECT_EQ(midi.lastBufferSize, 4096);
  keys.reset();
  EXPECT_FALSE(midi.isOpen(0));
  EXPECT_TRUE(midi.isOpen(1));
  midi.send(1, midiMessage(0x99, 38, 3));
  pads->poll();
  EXPECT_EQ(drain(*pads), (std::vector<Popped>{{0x99, 38, 3}}));
  pads.reset();
  EXPECT_EQ(midi.closes(), (std::vector<int>{0, 1}));
}

TEST_F(MIDIDriverTest, ARefusedPortLeavesADriverThatReceivesNothing) {
  // Opening port 1 is refused, yet the driver is still built; its poll never reads the port, as
  // the read count of 0 shows.
  midi.refused = {1};
  MIDIDriver driver(1);
  midi.send(1, midiMessage(0x90, 1, 1));
  driver.poll();
  EXPECT_TRUE(drain(driver).empty());
  EXPECT_EQ(midi.reads(), 0);
}

TEST_F(MIDIDriverTest, MessagesArriveWhenTheyAreDue) {
  MIDIDriver driver(0);
  // The third argument is the time the message is due; with the clock at 0 only the first message
  // is read, and the second only after the clock reaches 10.
  midi.send(0, midiMessage(0x90, 60, 1), 0);
  midi.send(0, midiMessage(0x90, 62, 1), 10);
  driver.poll();
  EXPECT_EQ(drain(driver), (std::vector<Popped>{{0x90, 60, 1}}));
  midi.setClock(10);
  driver.poll();
  EXPECT_EQ(drain(driver), (std::vector<Popped>{{0x90, 62, 1}}));
}

}  // namespace
}  // namespace devices_test
