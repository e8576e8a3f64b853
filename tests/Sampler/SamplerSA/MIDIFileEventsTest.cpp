/*
 * Checks how MIDI file events turn into three message bytes: the channel is ORed into the status
 * nibble, data bytes are masked to 7 bits, a note velocity above 127 is capped at 127, and a byte
 * cut off by the end of the file (-1) becomes 0 as a velocity but 0x7F in a simple event. For
 * example key 0xC8 gives 0xC8 & 0x7F = 0x48, and a note-off keeps the velocity it was given
 * instead of being forced to 0.
 */
#include "MIDIFileEvents.h"

#include <gtest/gtest.h>

#include <memory>

using zelvane::Pmds_midiEvent;
using zelvane::Pmds_note;
using zelvane::Pmds_simple;

namespace {

struct BytesCase {
  const char* name;
  std::shared_ptr<Pmds_midiEvent> event;
  int status, data1, data2;
};

TEST(MIDIFileEvents, ToBytesGivesTheMessageWithSevenBitData) {
  const BytesCase cases[] = {
      {"note-on", std::make_shared<Pmds_note>(3, 60, 100, 0.0, true), 0x93, 60, 100},
      {"note-off keeps its velocity", std::make_shared<Pmds_note>(0, 61, 64, 0.0, false), 0x80, 61, 64},
      {"velocity 127", std::make_shared<Pmds_note>(15, 0, 127, 0.0, true), 0x9F, 0, 127},
      {"velocity 1", std::make_shared<Pmds_note>(0, 1, 1, 0.0, true), 0x90, 1, 1},
      {"key and velocity above 127 are masked and capped",
       std::make_shared<Pmds_note>(0, 0xC8, 0xFF, 0.0, true), 0x90, 0x48, 127},
      {"velocity cut off by the end of the file",
       std::make_shared<Pmds_note>(0, 60, -1, 0.0, false), 0x80, 60, 0},
      {"controller", std::make_shared<Pmds_simple>(2, 0xB0, 7, 90), 0xB2, 7, 90},
      {"program", std::make_shared<Pmds_simple>(4, 0xC0, 5, 0), 0xC4, 5, 0},
      {"pitch bend", std::make_shared<Pmds_simple>(9, 0xE0, 0x01, 0x40), 0xE9, 0x01, 0x40},
      {"data above 127 and a cut-off byte are masked",
       std::make_shared<Pmds_simple>(0, 0xB0, 0x85, -1), 0xB0, 0x05, 0x7F},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t status = 0, data1 = 0, data2 = 0;
    c.event->toBytes(status, data1, data2);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(data1, c.data1);
    EXPECT_EQ(data2, c.data2);
  }
}

// Sweeps every valid velocity, 0 to 127, to show that neither the cap nor the mask alters an
// in-range value.
TEST(MIDIFileEvents, EveryVelocityComesBackUnchanged) {
  for (int velocity = 0; velocity <= 127; ++velocity) {
    uint8_t status, key, back;
    Pmds_note(0, 60, velocity, 0.0, true).toBytes(status, key, back);
    EXPECT_EQ(back, velocity);
  }
}

}  // namespace
