/*
 * Checks the MIDI value helpers against fixed tables: splitting and joining 14-bit values as two
 * seven-bit bytes, mapping unit and bipolar numbers onto the 7-bit and 14-bit ranges with
 * clamping, turning bend bytes back into bipolar values, and rendering raw status and data bytes
 * as text. Each table is walked in a loop that streams the input into the failure message, so a
 * failing row can be found. The float and double forms of each conversion are held to the same
 * expected values.
 */
#include "ZVK/MidiValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace zelvane;

namespace {

TEST(Midi14, JoinAndSplit) {
  uint8_t low = 1, high = 1;
  // 0x4000 is one past the 14-bit range, and both bytes come out 0, so only the low 14 bits
  // survive (0x4000 & 0x3FFF = 0).
  splitMIDI14(0x4000, low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  // 8192 = 64 * 128 + 0: the low byte takes the bottom seven bits and the high byte the next
  // seven.
  splitMIDI14(8192, low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 64);
  splitMIDI14(0x3FFF, low, high);
  EXPECT_EQ(low, 127);
  EXPECT_EQ(high, 127);
  // The low byte comes first: 0 + 64 * 128 = 8192, and 127 + 127 * 128 = 16383.
  EXPECT_EQ(joinMIDI14(0, 64), 8192);
  EXPECT_EQ(joinMIDI14(127, 127), 16383);
}

TEST(Midi7, UnitValuesClampOutsideRange) {
  struct Case {
    float value;
    int midi;
  } cases[] = {{0.5f, 64},      {1.0f, 127}, {-0.01f, 0}, {0.0f, 0},  {1.01f, 127},
               {1.0039f, 127},  {0.04f, 5},  {2.5f, 127}, {-3.0f, 0}, {NAN, 0},
               {INFINITY, 127}, {0.996f, 126}};
  // Taken by value: temporaries are fine, as callers pass computed values.
  for (auto c : cases) {
    // The rows fit scaling by 127 and rounding: 0.5 * 127 = 63.5 gives 64, 0.04 * 127 = 5.08 gives
    // 5, and 0.996 * 127 = 126.49 gives 126; NaN gives 0 and anything past 1, infinity included,
    // gives 127.
    EXPECT_EQ(unitToMIDI7(float{c.value}), c.midi) << c.value;
    EXPECT_EQ(unitToMIDI7Double(double{c.value}), c.midi) << c.value;
  }
}

TEST(Midi14, BipolarValuesClamp) {
  struct Case {
    float value;
    uint16_t midi;
  } cases[] = {{-1.0f, 0},         {0.0f, 8192}, {1.0f, 16383}, {0.99995f, 16383},
               {2.0f, 16383},      {-3.0f, 0},   {NAN, 0},      {0.5f, 12288}};
  for (auto c : cases) {
    // -1..1 maps onto 0..16383 around the centre 8192: 0.5 gives 8192 + 0.5 * 8192 = 12288, 1.0
    // would give 16384 and is held at 16383, and NaN gives 0.
    EXPECT_EQ(bipolarToMIDI14(float{c.value}), c.midi) << c.value;
    EXPECT_EQ(bipolarToMIDI14Double(double{c.value}), c.midi) << c.value;
  }
}

// The bend bytes as the synth takes them, and back through the host's conversion.
TEST(Midi14, BendBytesAsBipolarValues) {
  struct Case {
    uint8_t low, high;
    float bend;
  } cases[] = {{0, 0, -1.0f},          {0, 64, 0.0f},          {127, 127, 8191.0f / 8192.0f},
               {0, 96, 0.5f},          {1, 64, 1.0f / 8192.0f}, {127, 63, -1.0f / 8192.0f},
               {0x81, 0xC0, 1.0f / 8192.0f}};  // only the low seven bits of each byte count
  for (auto c : cases) {
    // The bend is (joined value - 8192) / 8192: bytes 0 and 96 join to 12288, so (12288 - 8192) /
    // 8192 = 0.5; bytes 127 and 63 join to 8191, one step below centre.
    EXPECT_EQ(bendFromMIDI14(c.low, c.high), c.bend) << int{c.low} << " " << int{c.high};
    uint8_t low = 0xFF, high = 0xFF;
    // The return trip is compared with the masked bytes, since 0x81 and 0xC0 come back as 1 and
    // 64.
    splitMIDI14(bipolarToMIDI14(c.bend), low, high);
    EXPECT_EQ(low, c.low & 0x7F);
    EXPECT_EQ(high, c.high & 0x7F);
  }
}

TEST(Describe, MessagesAsText) {
  struct Case {
    uint8_t status, d1, d2;
    bool zeroBased;
    const char* text;
  } cases[] = {
      {0x93, 60, 0, false, "Chn:  4 Note Off( 60):   0"},
      {0x93, 60, 100, false, "Chn:  4 Note On ( 60): 100"},
      {0x80, 200, 64, true, "Chn:  0 Note Off( 72):  64"},
      {0xAF, 1, 2, false, "Chn: 16 Aftertouch(  1):   2"},
      {0xB0, 7, 127, false, "Chn:  1 CC(  7): 127"},
      {0xC2, 5, 0, false, "Chn:  3 Program(  5)"},
      {0xD0, 9, 0, false, "Chn:  1 Channel Pressure:   9"},
      {0xE0, 0, 64, false, "Chn:  1 Pitch Bend:    0"},
      {0xE0, 0, 0, false, "Chn:  1 Pitch Bend: -8192"},
      {0xF1, 200, 0, false, "MTC Qtr Frame: 200"},
      {0xF2, 0x7F, 0x7F, false, "Song Position Ptr: 16383"},
      {0xF3, 3, 0, false, "Song Select:   3"},
      {0xF6, 0, 0, false, "Tune Request"},
      {0xF8, 0, 0, false, "Clock"},
      {0xFA, 0, 0, false, "Start"},
      {0xFB, 0, 0, false, "Continue"},
      {0xFC, 0, 0, false, "Stop"},
      {0xFE, 0, 0, false, "Active Sense"},
      {0xFF, 0, 0, false, "Reset"},
      {0x40, 0, 0, false, "????"},
      {0xF0, 0, 0, false, ""},
      {0xF7, 0, 0, false, ""},
  };
  for (const auto& c : cases) {
    char buffer[64] = {};
    describeMIDIMessage(buffer, sizeof buffer, c.status, c.d1, c.d2, c.zeroBased);
    EXPECT_STREQ(buffer, c.text) << std::hex << int(c.status);
  }
}

TEST(Describe, SmallBuffersAreLeftAlone) {
  char buffer[40];
  memset(buffer, '#', sizeof buffer);
  // With 31 bytes nothing is written at all, not even the first byte.
  describeMIDIMessage(buffer, 31, 0x90, 60, 1, false);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(buffer[30], '#');
  // A null buffer must be accepted with no write.
  describeMIDIMessage(nullptr, 64, 0x90, 60, 1, false);
  // At 32 bytes the last byte is reserved and the text is cut to fit.
  describeMIDIMessage(buffer, 32, 0xA0, 100, 100, false);
  EXPECT_EQ(buffer[31], 0);
  // This text is 28 characters, so substr(0, 30) keeps it whole; the check above is that the
  // reserved byte is zeroed.
  EXPECT_EQ(std::string(buffer), std::string("Chn:  1 Aftertouch(100): 100").substr(0, 30));
}

}  // namespace
