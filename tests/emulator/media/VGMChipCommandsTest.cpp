/*
 * Drives a VGMX document's chip-command handlers, both directly and through parseVGM, and checks
 * the register writes they become. The handlers covered are DAC stream commands 0x90-0x95, the
 * SegaPCM, the OKIM6295 and the 32X PWM. Their writes land on chips numbered from 84, as stream 2
 * on 86 and SegaPCM channel 5 on 89. An event shows its register and value, then after a slash its
 * port when that is not 0, so 16-bit values ride as value and port: 0x3E80 reads 3E/80. The
 * fixture keeps one document and one set of accumulators across a test's calls, so each handler
 * sees the state left by earlier calls, and newEvents returns only what each call added.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VGMBytes.h"
#include "VGMEvents.h"
#include "media/VGMX.h"
#include "media/VirtualRAMFile.h"

namespace {

using testing_support::chipIds;
using testing_support::eventsOf;
using testing_support::le16;
using testing_support::le32;
using testing_support::VGMBuilder;
using testing_support::vgmBytes;

class ChipCommands : public testing::Test {
 protected:
  // Hands streamCommand the operand bytes as they would follow the command byte in a VGM file,
  // along with the fixture's shared accumulators.
  void stream(uint8_t command, const std::string& operands) {
    document.streamCommand(accumulators, command,
                           reinterpret_cast<const uint8_t*>(operands.data()));
  }
  // Events of one chip since the last call for it.
  std::string newEvents(int32_t chip) {
    // A chip that was never written has no entry and counts as having no events.
    std::string all = document.song.chips.count(chip) ? eventsOf(document, chip) : "";
    std::string& seen = seen_[chip];
    // The clamp keeps substr in range. Fresh is the appended tail: seen "S0" and all "S0 W0:0E=00"
    // give " W0:0E=00", and the separating space is dropped next.
    std::string fresh = all.substr(std::min(seen.size(), all.size()));
    seen = all;
    if (!fresh.empty() && fresh[0] == ' ') fresh.erase(0, 1);
    return fresh;
  }

  VGM::VGMX document;
  VGM::VGMX::DeltaAccumulators accumulators{};

 private:
  // The event string last returned for each chip id.
  std::map<int32_t, std::string> seen_;
};

TEST_F(ChipCommands, StreamCommandsBecomeStreamRegisters) {
  struct Case {
    uint8_t command;
    std::string operands;
    // Cases run in order on one fixture, so later cases see streams set up by earlier ones. 0x93
    // writes the 0A/0B length halves only for modes 0x01, 0x02 and 0x81 here, and register 0C
    // takes the mode byte as given.
    const char* events;  // on stream 2, chip 86
  } cases[] = {
      {0x90, vgmBytes({0x02, 0x02, 0x00, 0x2A}), "W0:00=02 W0:01=2A"},
      {0x90, vgmBytes({0x12, 0x02, 0x01, 0x2B}), "W0:00=02 W0:01=2B/01"},  // ss & 0x0F
      {0x91, vgmBytes({0x02, 0x00, 0x01, 0x00}), "W0:02=00 W0:03=01"},
      {0x92, vgmBytes({0x02}) + le32(0x00013E80), "W0:04=00/01 W0:05=3E/80"},
      {0x93, vgmBytes({0x02}) + le32(0x12345678) + vgmBytes({0x01}) + le32(0x100),
       "W0:08=12/34 W0:09=56/78 W0:0A=00 W0:0B=01 W0:0C=01"},
      {0x93, vgmBytes({0x02}) + le32(0x10) + vgmBytes({0x02}) + le32(0x20),
       "W0:08=00 W0:09=00/10 W0:0A=00 W0:0B=00/20 W0:0C=02"},
      {0x93, vgmBytes({0x02}) + le32(0x10) + vgmBytes({0x03}) + le32(0x20),
       "W0:08=00 W0:09=00/10 W0:0C=03"},
      {0x93, vgmBytes({0x02}) + le32(0x10) + vgmBytes({0x80}) + le32(0x20),
       "W0:08=00 W0:09=00/10 W0:0C=80"},
      // A looping count keeps its length: the flags ride above the mode.
      {0x93, vgmBytes({0x02}) + le32(0x10) + vgmBytes({0x81}) + le32(0x20),
       "W0:08=00 W0:09=00/10 W0:0A=00 W0:0B=00/20 W0:0C=81"},
      {0x94, vgmBytes({0x02}), "W0:0E=00"},
      // The block index is 16 bits: a high byte that is not 0 goes ahead in register 16.
      {0x95, vgmBytes({0x02}) + le16(0x0103) + vgmBytes({0x01}), "W0:10=01 W0:0D=03/01"},
      {0x95, vgmBytes({0x02}) + le16(0x0100) + vgmBytes({0x00}), "W0:10=01 W0:0D=00"},
      {0x95, vgmBytes({0x02}) + le16(0xFF00) + vgmBytes({0x00}), "W0:10=FF W0:0D=00"},
      {0x95, vgmBytes({0x02}) + le16(0x00FF) + vgmBytes({0x10}), "W0:0D=FF/10"},
  };
  for (const Case& c : cases) {
    stream(c.command, c.operands);
    EXPECT_EQ(newEvents(86), c.events) << std::hex << int(c.command);
  }
}

TEST_F(ChipCommands, StopAllReachesOnlyStreamsInUse) {
  // Stream 2 is started by 0x93 and stream 5 by 0x95, while stream 7 is only set up. 0x94 with FF
  // must then stop chips 86 and 89 alone.
  stream(0x93, vgmBytes({0x02}) + le32(0) + vgmBytes({0x00}) + le32(0));
  stream(0x95, vgmBytes({0x05}) + le16(0) + vgmBytes({0x00}));
  stream(0x90, vgmBytes({0x07, 0x02, 0x00, 0x2A}));  // set up, never started
  // Drains the events so far so that only the stop's writes are compared.
  for (int32_t chip = 84; chip < 100; ++chip) newEvents(chip);
  stream(0x94, vgmBytes({0xFF}));
  for (int32_t chip = 84; chip < 100; ++chip)
    EXPECT_EQ(newEvents(chip), chip == 86 || chip == 89 ? "W0:0E=00" : "") << chip;
}

TEST_F(ChipCommands, SegaPCMChannelStartsAndStops) {
  document.writeSegaPCM(4000000, accumulators, 0x0006, 0x0F);  // end high byte
  document.writeSegaPCM(4000000, accumulators, 0x0086, 0x02);  // flags: bit 0 clear starts
  // Length 0B=10 is 0x1000: end high byte 0x0F gives 0x1000, less the start of 0.
  EXPECT_EQ(newEvents(84), "W0:08=00 W0:09=00 W0:0A=00 W0:0B=10 W0:00=C0 W0:02=00 W0:0C=02");
  document.writeSegaPCM(4000000, accumulators, 0x0084, 0x10);  // start moves while playing
  // The whole set is sent again with start 0x0010 and length 0x1000 - 0x10 = 0x0FF0.
  EXPECT_EQ(newEvents(84), "W0:08=00 W0:09=00/10 W0:0A=00 W0:0B=0F/F0 W0:00=C0 W0:02=00 W0:0C=02");
  document.writeSegaPCM(4000000, accumulators, 0x0084, 0x10);
  // The same start value again sends nothing.
  EXPECT_EQ(newEvents(84), "");
  document.writeSegaPCM(4000000, accumulators, 0x0086, 0x03);
  // Flag bit 0 set stops the channel with 0E=00. Stopping it again sends nothing.
  EXPECT_EQ(newEvents(84), "W0:0E=00");
  document.writeSegaPCM(4000000, accumulators, 0x0086, 0x03);
  EXPECT_EQ(newEvents(84), "");
  document.writeSegaPCM(4000000, accumulators, 0x0006, 0x1F);  // stopped: stored only
  EXPECT_EQ(newEvents(84), "");
}

TEST_F(ChipCommands, SegaPCMRegistersOfOtherChannels) {
  const uint16_t channel5 = 5 << 3;
  document.writeSegaPCM(4000000, accumulators, channel5 | 0x07, 0x80);
  EXPECT_EQ(newEvents(89), "W0:04=00 W0:05=3D/09");  // 15625 Hz
  document.writeSegaPCM(4000000, accumulators, channel5 | 0x02, 0xFF);
  document.writeSegaPCM(4000000, accumulators, channel5 | 0x03, 0x81);
  // Levels keep their low seven bits: 0xFF gives 7F and 0x81 gives 01.
  EXPECT_EQ(newEvents(89), "W0:06=7F W0:07=01");
  document.writeSegaPCM(4000000, accumulators, channel5 | 0x04, 0x12);  // loop: stored only
  document.writeSegaPCM(4000000, accumulators, channel5 | 0x01, 0x12);  // ignored
  EXPECT_EQ(newEvents(89), "");
  // An end high byte of 0xFF gives end 0: the channel does not start.
  document.writeSegaPCM(4000000, accumulators, channel5 | 0x06, 0xFF);
  document.writeSegaPCM(4000000, accumulators, channel5 | 0x86, 0x00);
  EXPECT_EQ(newEvents(89), "");
  EXPECT_FALSE(document.segaPCM[5].playing);
}

TEST_F(ChipCommands, SegaPCMBankOffsetComesFromTheFlags) {
  document.segaPCMBankShift = 0x0D;
  document.segaPCMBankMask = 0x70;
  document.writeSegaPCM(4000000, accumulators, 0x0006, 0x00);
  document.writeSegaPCM(4000000, accumulators, 0x0086, 0x10);
  // The offset is (0x10 & 0x70) << 0x0D = 0x20000, which shows as the start's high half 00/02.
  // Length 0x100 follows from end high byte 0x00.
  EXPECT_EQ(document.segaPCM[0].bankOffset, 0x20000u);
  EXPECT_EQ(newEvents(84), "W0:08=00/02 W0:09=00 W0:0A=00 W0:0B=01 W0:00=C0 W0:02=00 W0:0C=00");
}

TEST_F(ChipCommands, OKIM6295PhrasesPlayOnTheSelectedStream) {
  document.writeOKIM6295(1000000, accumulators, 0x00, 0x85);  // phrase 5 pending
  EXPECT_EQ(document.okiPendingPhrase, 0x85);
  document.writeOKIM6295(1000000, accumulators, 0x00, 0x12);  // stream 1, volume 2
  // No ROM image yet: the record is all zeros. 1000000 / 165 rounds to 6061.
  EXPECT_EQ(newEvents(85),
            "W0:00=B8 W0:02=00 W0:04=00 W0:05=17/AD W0:08=00 W0:09=00 W0:0A=00 W0:0B=00 "
            "W0:06=40 W0:07=40 W0:0F=00");
  // Once a phrase plays, the pending slot returns to -1.
  EXPECT_EQ(document.okiPendingPhrase, -1);

  document.okiROMs.resize(2);
  // This record reaches the writes below: 3 in register 02, start 0x1234 and length 0x50.
  document.okiROMs[1].phrases[5] = {true, 3, 0x1234, 0x50};
  // With bit 31 of the clock set, the rate is 1000000 / 132, which rounds to 7576 (1D98) in place
  // of 6061.
  document.writeOKIM6295(1000000 | 0x80000000u, accumulators, 0x80, 0x85);
  document.writeOKIM6295(1000000 | 0x80000000u, accumulators, 0x80, 0x0F);
  EXPECT_EQ(newEvents(84),
            "W0:00=B8 W0:02=03 W0:04=00 W0:05=1D/98 W0:08=00 W0:09=12/34 W0:0A=00 W0:0B=00/50 "
            "W0:06=08 W0:07=08 W0:0F=00");

  document.writeOKIM6295(1000000, accumulators, 0x00, 0x08);  // a stop, nothing pending
  EXPECT_EQ(newEvents(84), "W0:0E=00");
  document.writeOKIM6295(1000000, accumulators, 0x01, 0x85);  // not the command register
  // A write to another register leaves nothing pending.
  EXPECT_EQ(document.okiPendingPhrase, -1);
}

TEST_F(ChipCommands, PWMCycleSetsTheStreamRate) {
  document.pwm.clock = 23011361;
  document.writePWM(accumulators, 0x01, 0x05);  // control, timer 1
  EXPECT_EQ(document.pwm.cycle, 4095);
  EXPECT_EQ(document.pwm.rate, 5621);  // 23011361 / 4094 rounded
  EXPECT_EQ(document.pwm.timer, 1);
  EXPECT_EQ(newEvents(84), "");
  // Register 0x14 puts its low nibble above the value, giving 0x417 = 1047. Then 23011361 / 1046
  // rounds to 21999 (55EF), and that rate is sent.
  document.writePWM(accumulators, 0x14, 0x17);  // cycle 1047
  EXPECT_EQ(document.pwm.rate, 21999);
  EXPECT_EQ(document.pwm.lastCycleWritten, 1047);
  EXPECT_EQ(newEvents(84), "W0:04=00 W0:05=55/EF");
  document.writePWM(accumulators, 0x10, 0x01);  // a cycle of 1 keeps the rate
  EXPECT_EQ(document.pwm.rate, 21999);
  // The unchanged rate is still sent again.
  EXPECT_EQ(newEvents(84), "W0:04=00 W0:05=55/EF");
  document.writePWM(accumulators, 0x00, 0x00);  // control with cycle 1: nothing more
  EXPECT_EQ(document.pwm.rate, 21999);
  // A timer field of 0 reads as 16.
  EXPECT_EQ(document.pwm.timer, 16);
  document.writePWM(accumulators, 0x10, 0x00);  // cycle 0
  EXPECT_EQ(document.pwm.cycle, 4095);
  // Cycle 0 reads as 4095, which brings the rate back to 5621 (15F5).
  EXPECT_EQ(newEvents(84), "W0:04=00 W0:05=15/F5");
}

TEST_F(ChipCommands, PWMSampleQueuesHoldThree) {
  document.pwm.clock = 23011361;
  // Four samples go into a queue of three, so the oldest, 1, is dropped. The full queue then
  // reports status 0x8000.
  for (uint8_t sample = 1; sample <= 4; ++sample) document.writePWM(accumulators, 0x20, sample);
  EXPECT_EQ(document.pwm.leftCount, 3);
  EXPECT_EQ(document.pwm.left, (std::array<uint16_t, 3>{2, 3, 4}));
  EXPECT_EQ(document.pwm.leftStatus, 0x8000);
  EXPECT_EQ(document.pwm.rightCount, 0);
  document.writePWM(accumulators, 0x40, 9);  // both
  EXPECT_EQ(document.pwm.rightCount, 1);
  // A queue holding one sample reports status 0.
  EXPECT_EQ(document.pwm.rightStatus, 0);
  document.writePWM(accumulators, 0x01, 0x01);  // control with channel bits empties both
  EXPECT_EQ(document.pwm.leftCount, 0);
  // Status 0x4000 marks an empty queue.
  EXPECT_EQ(document.pwm.leftStatus, 0x4000);
  EXPECT_EQ(document.pwm.rightStatus, 0x4000);
  // Sample writes and control writes here make no events.
  EXPECT_EQ(newEvents(84), "");

  // Parsing may run where nothing may print: an undefined register is only counted.
  testing::internal::CaptureStdout();
  document.writePWM(accumulators, 0x5A, 0xBC);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(document.pwm.undefinedWrites, 1u);
  // The undefined write leaves control as it was.
  EXPECT_EQ(document.pwm.control, 0x101);
}

TEST_F(ChipCommands, DACChipsOfOneFamily) {
  // Two DAC chips of one family get ids 84 and 85, each holding only S0.
  document.addDACChips(23011361, 2, "32X PWM", 0);
  EXPECT_EQ(chipIds(document), "84,85");
  const VGMXChip& chip = document.song.chips.at(85);
  EXPECT_EQ(chip.modelName, "DAC");
  EXPECT_EQ(chip.familyName, "32X PWM");
  EXPECT_EQ(chip.clock, 23011361u);
  EXPECT_EQ(eventsOf(document, 85), "S0");
}

bool parse(VGM::VGMX& document, const std::string& file) {
  // Wraps the bytes in a VirtualRAMFile so parseVGM reads them as it would read a file.
  zelvane::VirtualRAMFile source(file.data(), file.size());
  return document.parseVGM(source, true);
}

// Sample-chip writes count only when the header clocks that chip.
TEST(VGMParserChipCommands, SampleChipWritesNeedTheirClock) {
  // C0 writes go to the SegaPCM, B2 writes to the PWM and B8 writes to the OKIM6295. 0x62 waits
  // 735 samples and 0x66 ends the data.
  const std::string writes =
      vgmBytes({0xC0, 0x06, 0x00, 0x0F, 0xC0, 0x86, 0x00, 0x00, 0x62, 0xC0, 0x86, 0x00,
                0x01, 0xB2, 0x10, 0x00, 0xB8, 0x00, 0x85, 0xB8, 0x00, 0x00, 0x66});
  VGM::VGMX document;
  VGMBuilder segaPCM(0x171);
  // Header 0x38 clocks the SegaPCM and 0x3C sets its interface register. The B2 and B8 writes are
  // dropped because their chips have no clock.
  segaPCM.set32(0x38, 4000000).set32(0x3C, 0x0D).totalSamples(735).commands(writes);
  ASSERT_TRUE(parse(document, segaPCM.bytes()));
  EXPECT_EQ(chipIds(document), "84");
  EXPECT_EQ(eventsOf(document, 84),
            "S0 W0:08=00 W0:09=00 W0:0A=00 W0:0B=10 W0:00=C0 W0:02=00 W0:0C=00 W735:0E=00 E0");

  VGM::VGMX unclocked;
  // With no chip clocked, every write is dropped and the parse fails.
  EXPECT_FALSE(parse(unclocked, VGMBuilder(0x171).totalSamples(735).commands(writes).bytes()));
  EXPECT_EQ(unclocked.log, "no chips used?\n");

  VGM::VGMX pwm;
  VGMBuilder pwmSong(0x171);
  pwmSong.set32(0x70, 23011361).totalSamples(735).commands(writes);
  ASSERT_TRUE(parse(pwm, pwmSong.bytes()));
  // Only B2 10 00, a cycle of 0, counts here. It gives rate 5621 (15F5) after the 735-sample wait,
  // which the dropped SegaPCM writes do not delay further.
  EXPECT_EQ(eventsOf(pwm, 84), "S0 W735:04=00 W0:05=15/F5 E0");
  EXPECT_EQ(pwm.song.chips.at(84).familyName, "32X PWM");
  EXPECT_EQ(pwm.log, "");
}

// Writes to undefined PWM registers are said once, in the song's log, with their count;
// nothing goes to standard output.
TEST(VGMParserChipCommands, UndefinedPWMRegistersAreCountedInTheLog) {
  // Three writes to undefined PWM registers, sent twice, make six in all, reported in a single log
  // line.
  const std::string undefined = vgmBytes({0xB2, 0x5A, 0xBC, 0xB2, 0xF0, 0x01, 0xB2, 0x60, 0x00});
  VGMBuilder song(0x171);
  song.set32(0x70, 23011361).totalSamples(735);
  song.commands(vgmBytes({0xB2, 0x10, 0x00}) + undefined + vgmBytes({0x62}) + undefined + vgmBytes({0x66}));
  VGM::VGMX document;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(parse(document, song.bytes()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(document.log, "32X PWM: 6 writes to undefined registers ignored\n");
  // The rate events come from B2 10 00 alone; the undefined writes add none.
  EXPECT_EQ(eventsOf(document, 84), "S0 W0:04=00 W0:05=15/F5 E735");

  // A second parse into the same document starts counting again.
  VGMBuilder clean(0x171);
  clean.set32(0x70, 23011361).totalSamples(735).commands(vgmBytes({0xB2, 0x10, 0x00, 0x62, 0x66}));
  ASSERT_TRUE(parse(document, clean.bytes()));
  EXPECT_EQ(document.log, "");
}

TEST(VGMParserChipCommands, StreamCommandsInTheCommandStream) {
  VGMBuilder song(0x171);
  song.totalSamples(735);
  // Stream 0 becomes chip 84. 0x92 with 22050 gives 0x5622 (56/22). 0x95 starts block 0 at tick
  // 735, after the wait, and 0x94 FF stops it.
  song.commands(vgmBytes({0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00}));
  song.commands(vgmBytes({0x92, 0x00}) + le32(22050) + vgmBytes({0x62}));
  song.commands(vgmBytes({0x95, 0x00, 0x00, 0x00, 0x00, 0x94, 0xFF, 0x66}));
  VGM::VGMX document;
  ASSERT_TRUE(parse(document, song.bytes()));
  EXPECT_EQ(chipIds(document), "84");
  EXPECT_EQ(eventsOf(document, 84),
            "W0:00=02 W0:01=2A W0:02=00 W0:03=01 W0:04=00 W0:05=56/22 W735:0D=00 W0:0E=00 E0");
  EXPECT_EQ(document.song.chips.at(84).familyName, "DAC");
}

}  // namespace
