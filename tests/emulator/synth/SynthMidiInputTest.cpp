/*
 * Feeds MIDI bytes, host note calls and MPE configuration into the synth controller and checks
 * where each one lands. A small stream parser delivers the bytes to processMidi one message at a
 * time. The controller's recorded calls then show which manager, voice, note and velocity were
 * reached, while other tests read the modulation source blocks, the channel table and the manager
 * state directly. Channel mode selects the routing: mode 0 drops input, mode 1 sends everything to
 * manager 0, modes 3 and 4 map MIDI channels to managers, and mode 5 applies MPE zones with master
 * and member channels. For MPE settings the zone sizes must be set before setChannelMode(5), which
 * is the call that applies them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SynthControllerFixture.h"
#include "synth/SynthController.h"

using namespace QNT;
using synth_test::ControllerRig;

namespace {

// Feeds a MIDI byte stream message by message, running status included, the way a
// sequencer's wire delivers it.
void feedStream(SynthController& synth, const std::vector<uint8_t>& bytes) {
  // Holds the running status. It stays at zero until a status byte has been seen and is reset
  // after each system message.
  uint8_t status = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    // A byte with the top bit set is a new status and is consumed. Otherwise the previous status
    // is reused for the data that follows.
    if (bytes[i] & 0x80) status = bytes[i++];
    // Every status from 0xF0 up is sent alone with two zero data bytes and clears the running
    // status, so data bytes after it are skipped until a new status arrives.
    if (status >= 0xF0) {
      synth.processMidi(status, 0, 0);
      status = 0;
      continue;
    }
    if (status == 0) {
      ++i;  // data without a status
      continue;
    }
    // Masking with 0xE0 matches 0xC0 to 0xDF, which are program change and channel pressure with
    // one data byte each. Every other channel message takes two.
    const size_t length = (status & 0xE0) == 0xC0 ? 1 : 2;
    // A message cut short at the end of the stream is dropped rather than read past the buffer.
    if (i + length > bytes.size()) break;
    synth.processMidi(status, bytes[i], length == 2 ? bytes[i + 1] : 0);
    i += length;
  }
}

}  // namespace

TEST(SynthMidiInput, ByteStreamsReachTheVoiceManagers) {
  struct Case {
    const char* name;
    int32_t mode;
    std::vector<uint8_t> bytes;
    std::vector<std::string> expected;
  } cases[] = {
      {"running status note on and off", 1,
       {0x90, 60, 100, 62, 80, 60, 0},
       {"start 0/0/60/100", "start 0/1/62/80", "release 0/0/60"}},
      {"mode 1 ignores the channel", 1, {0x95, 64, 127, 0x8A, 64, 0}, {"start 0/0/64/127", "release 0/0/64"}},
      {"mode 3 channel 4 to manager 3, channel 11 dropped", 3,
       {0x93, 60, 100, 0x9A, 61, 100, 0x83, 60, 0},
       {"start 3/0/60/100", "release 3/0/60"}},
      {"mode 4 channel 10 to manager 9", 4, {0x99, 70, 1}, {"start 9/0/70/1"}},
      {"mode 0 drops everything", 0, {0x90, 60, 100, 0xC0, 5}, {}},
      {"sustain holds the release", 1,
       {0x90, 60, 100, 0xB0, 64, 127, 0x80, 60, 0, 0xB0, 64, 0},
       {"start 0/0/60/100", "release 0/0/60"}},
      {"program changes with running status", 1, {0xC0, 5, 7}, {"program 0/5", "program 0/7"}},
      {"system message between notes", 1, {0x90, 60, 100, 0xF8, 0x80, 60, 0},
       {"start 0/0/60/100", "system 248/0", "release 0/0/60"}},
      {"mpe member notes carry their slots", 5,
       {0x91, 60, 100, 0x92, 64, 90, 0x81, 60, 0, 0x90, 50, 100},
       {"start 0/0/60/100", "start 0/1/64/90", "release 0/0/60"}},
  };
  for (const Case& c : cases) {
    ControllerRig rig;
    rig.synth.setChannelMode(c.mode);
    rig.synth.calls.clear();
    feedStream(rig.synth, c.bytes);
    std::vector<std::string> got;
    for (const std::string& call : rig.synth.calls)
      if (call.compare(0, 6, "pitch ") != 0) got.push_back(call);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(SynthMidiInput, PitchBendValues) {
  struct Case {
    uint8_t lsb, msb;
    float bend, up, down;
  } cases[] = {
      {0x00, 0x40, 0.0f, 0.0f, 0.0f},
      {0x00, 0x00, -1.0f, 0.0f, 1.0f},
      {0x7F, 0x7F, 8191.0f / 8192.0f, 8191.0f / 8192.0f, 0.0f},
  };
  for (const Case& c : cases) {
    ControllerRig rig;
    rig.synth.setBendRange(200.0f);
    rig.midi(0x90, 69, 100);
    // The bend is sent on MIDI channel 4 while the rig sits in its default mode, and block 0 and
    // manager 0 must still receive it.
    rig.midi(0xE3, c.lsb, c.msb);
    const LayerModSources& block = rig.synth.blocks[0];
    EXPECT_FLOAT_EQ(block.pitchBend.value(), c.bend);
    EXPECT_FLOAT_EQ(block.bendUp.value(), c.up);
    EXPECT_FLOAT_EQ(block.bendDown.value(), c.down);
    // The manager's bend in cents is the normalised bend times the 200-cent range set above.
    EXPECT_FLOAT_EQ(rig.manager(0).bendCents(), c.bend * 200.0f);
  }
}

TEST(SynthMidiInput, ControllersPressureAndPolyPressureSetSources) {
  ControllerRig rig;
  // Controller 1 only has a source once it has been created on the block, which lets the CC 1
  // below be read back.
  rig.synth.blocks[0].createController(1);
  rig.midi(0x90, 60, 100);
  rig.midi(0xB0, 1, 127);
  rig.midi(0xD0, 64);
  rig.midi(0xA0, 60, 127);
  rig.midi(0xA0, 61, 127);  // no voice plays 61
  const LayerModSources& block = rig.synth.blocks[0];
  // CC 1 at 127 is expected to give 1.0, so controller values are normalised by 127.
  EXPECT_FLOAT_EQ(block.controller(1)->value(), 1.0f);
  EXPECT_FLOAT_EQ(block.channelPressure.value(), 64.0f / 127.0f);
  // Poly pressure reaches only the voice playing key 60. Voice 1 stays at 0 because pressure on
  // key 61 finds no voice.
  EXPECT_FLOAT_EQ(block.voices[0].polyPressure.value(), 1.0f);
  EXPECT_FLOAT_EQ(block.voices[1].polyPressure.value(), 0.0f);
}

TEST(SynthMidiInput, ChannelModeMapsLayersBlocksAndManagers) {
  ControllerRig rig;
  rig.synth.setChannelMode(3);
  for (uint64_t n = 0; n < 10; ++n) {
    EXPECT_EQ(rig.layer(n).voiceManager, n);
    // In mode 3 the layer, block, manager and MIDI channel with the same number are all expected
    // to point to that number.
    EXPECT_EQ(rig.synth.blocks[n].managerIndex, static_cast<int64_t>(n));
    EXPECT_EQ(rig.manager(n).managerIndex, static_cast<int64_t>(n));
    EXPECT_EQ(rig.synth.channel(n).manager, static_cast<int64_t>(n));
  }
  // Channel 10 is the eleventh MIDI channel, which has no manager in mode 3.
  EXPECT_EQ(rig.synth.channel(10).manager, -1);
  rig.synth.setChannelMode(1);
  for (uint64_t n = 0; n < 10; ++n) {
    EXPECT_EQ(rig.layer(n).voiceManager, 0u);
    EXPECT_EQ(rig.manager(n).managerIndex, 0);
  }
  // In mode 1 the channel table is not used for routing, so even channel 0 reports no manager.
  EXPECT_EQ(rig.synth.channel(0).manager, -1);
}

TEST(SynthMpe, LowerZoneOfFifteenMembers) {
  ControllerRig rig;
  rig.synth.setChannelMode(5);
  // The default lower zone uses MIDI channel 1 as master and channels 2 to 16 as members 0 to 14.
  EXPECT_EQ(rig.synth.appliedMemberCount(0), 15u);
  EXPECT_TRUE(rig.synth.channel(0).master);
  EXPECT_EQ(rig.synth.channel(0).manager, 0);
  for (uint64_t ch = 1; ch < 16; ++ch) {
    EXPECT_EQ(rig.synth.channel(ch).manager, 0) << ch;
    EXPECT_EQ(rig.synth.channel(ch).member, static_cast<int64_t>(ch - 1)) << ch;
    EXPECT_FALSE(rig.synth.channel(ch).master) << ch;
  }
}

TEST(SynthMpe, OverlappingUpperZoneWinsButChannelOneStaysMaster) {
  ControllerRig rig;
  // Zone 1 is the upper zone, given three members here, and layer 4 is assigned to it before the
  // mode is applied.
  rig.synth.setMpeZoneChannelCount(1, 3);
  rig.synth.setLayerMpeZone(4, 1);
  rig.synth.setChannelMode(5);
  EXPECT_EQ(rig.layer(4).voiceManager, 1u);
  EXPECT_EQ(rig.layer(3).voiceManager, 0u);
  // The upper zone's master is the last channel, and its members count down from it, so channels
  // 14, 13 and 12 become members 0, 1 and 2.
  EXPECT_TRUE(rig.synth.channel(15).master);
  EXPECT_EQ(rig.synth.channel(15).manager, 1);
  EXPECT_EQ(rig.synth.channel(14).manager, 1);
  EXPECT_EQ(rig.synth.channel(14).member, 0);
  EXPECT_EQ(rig.synth.channel(12).member, 2);
  // Channel 11 lies outside the upper zone's three members, so it stays in the lower zone on
  // manager 0.
  EXPECT_EQ(rig.synth.channel(11).manager, 0);
  EXPECT_TRUE(rig.synth.channel(0).master);
}

TEST(SynthMpe, BendRangeRpnArrivesWithTheDataLsb) {
  ControllerRig rig;
  rig.synth.setChannelMode(5);
  const float before = rig.manager(0).channelBendRange;
  // CC 101 and CC 100 select RPN 0, the pitch bend sensitivity, and CC 6 sends 12 semitones on the
  // master channel.
  rig.cc(0, 101, 0);
  rig.cc(0, 100, 0);
  rig.cc(0, 6, 12);
  // Nothing is applied while only the data MSB has arrived.
  EXPECT_EQ(rig.manager(0).channelBendRange, before);
  rig.cc(0, 38, 0);
  // The LSB completes the value, and 12 semitones become 1200 cents of per-channel range.
  EXPECT_EQ(rig.manager(0).channelBendRange, 1200.0f);
  // The RPN sets only the per-channel range, and bendRange is expected to stay at 1200 cents.
  EXPECT_EQ(rig.manager(0).bendRange, 1200.0f) << "the master bend range is not an RPN's";
}

TEST(SynthMpe, BendRangeRpnNeedsAnAppliedZone) {
  ControllerRig rig;
  rig.synth.setChannelMode(1);
  const float before = rig.manager(0).channelBendRange;
  rig.cc(0, 101, 0);
  rig.cc(0, 100, 0);
  rig.cc(0, 6, 2);
  rig.cc(0, 38, 0);
  // Without an applied MPE zone the RPN is not handled as a bend range. It is only recorded in
  // xrpn as number/value, with number 0/0 and data 2/0.
  EXPECT_EQ(rig.synth.xrpn, std::vector<std::string>{"rpn 0/0/2/0"});
  EXPECT_EQ(rig.manager(0).channelBendRange, before);
}

TEST(SynthMpe, ConfigurationRpnOfTwentyGivesFifteenMembers) {
  ControllerRig rig;
  // The lower zone is set to 4 members before mode 5 applies it.
  rig.synth.setMpeZoneChannelCount(0, 4);
  rig.synth.setChannelMode(5);
  ASSERT_EQ(rig.synth.appliedMemberCount(0), 4u);
  rig.cc(0, 101, 0);
  // RPN 0/6 is the MPE configuration message, whose data MSB gives the member count.
  rig.cc(0, 100, 6);
  rig.cc(0, 6, 20);
  rig.cc(0, 38, 0);
  // A requested count of 20 is expected to be limited to the 15 channels a zone can hold.
  EXPECT_EQ(rig.synth.appliedMemberCount(0), 15u);
  EXPECT_EQ(rig.synth.channel(15).member, 14);
}

TEST(SynthMpe, ZoneMasterRpnReachesTheDecoderWithoutAZone) {
  ControllerRig rig;
  // With no members the lower zone does not exist, so channel 0 has no manager in mode 5.
  rig.synth.setMpeZoneChannelCount(0, 0);
  rig.synth.setChannelMode(5);
  ASSERT_EQ(rig.synth.channel(0).manager, -1);
  rig.cc(0, 101, 0);
  rig.cc(0, 100, 6);
  rig.cc(0, 6, 4);
  rig.cc(0, 38, 0);
  // The configuration RPN on channel 0 still reaches the decoder and creates a lower zone with 4
  // members on channels 1 to 4.
  EXPECT_EQ(rig.synth.appliedMemberCount(0), 4u);
  EXPECT_TRUE(rig.synth.channel(0).master);
  EXPECT_EQ(rig.synth.channel(4).member, 3);
  EXPECT_EQ(rig.synth.channel(5).manager, -1);
  // The upper zone's master is reached the same way.
  rig.cc(15, 101, 0);
  rig.cc(15, 100, 6);
  rig.cc(15, 6, 2);
  rig.cc(15, 38, 0);
  EXPECT_EQ(rig.synth.appliedMemberCount(1), 2u);
  // Two members for the upper zone put channels 14 and 13 on members 0 and 1.
  EXPECT_EQ(rig.synth.channel(13).member, 1);
}

TEST(SynthMpe, MemberValuesBeforeTheNoteApplyAtNoteOn) {
  ControllerRig rig;
  rig.synth.setChannelMode(5);
  const uint8_t channel = 4;  // MIDI channel 5, member slot 3
  // An MSB of 0x60 gives 96×128 = 12288, and (12288−8192)/8192 = 0.5.
  rig.midi(0xE0 | channel, 0, 0x60);  // bend +0.5
  rig.midi(0xD0 | channel, 64);
  // CC 74 carries timbre. Like the pressure just before it, it is sent while no voice plays on
  // this member.
  rig.cc(channel, 74, 127);
  rig.midi(0x90 | channel, 60, 100);
  const int64_t voice = rig.manager(0).findVoiceOfNote(60);
  ASSERT_GE(voice, 0);
  const uint64_t v = static_cast<uint64_t>(voice);
  // The bend stored before the note is applied at note-on. The voice's note pitch is half the
  // per-channel range in cents.
  EXPECT_FLOAT_EQ(rig.manager(0).voice(v).notePitch, 0.5f * rig.manager(0).channelBendRange);
  EXPECT_FLOAT_EQ(rig.synth.mpe[0].pressure[v].value(), 64.0f / 127.0f);
  EXPECT_FLOAT_EQ(rig.synth.mpe[0].timbre[v].value(), 1.0f);
  // With a voice, member values go to it at once.
  rig.midi(0xD0 | channel, 127);
  EXPECT_FLOAT_EQ(rig.synth.mpe[0].pressure[v].value(), 1.0f);
  rig.midi(0xE0 | channel, 0, 0x40);
  EXPECT_FLOAT_EQ(rig.manager(0).voice(v).notePitch, 0.0f);
  rig.midi(0x80 | channel, 60, 0);
  // Releasing the note frees member 3's voice link.
  EXPECT_EQ(rig.manager(0).member(3).voice, -1);
}

TEST(SynthMpe, MasterChannelNotesAreIgnoredAndItsBendMovesTheManager) {
  ControllerRig rig;
  rig.synth.setBendRange(200.0f);
  rig.synth.setChannelMode(5);
  rig.midi(0x90, 60, 100);
  // A note on the master channel starts no voice in mode 5.
  EXPECT_EQ(rig.synth.getActiveVoiceCount(0), 0);
  rig.midi(0xE0, 0, 0);
  // A bend on the master channel moves the whole manager. A value of 0 0 is −1, which times 200
  // cents gives −200.
  EXPECT_FLOAT_EQ(rig.manager(0).bendCents(), -200.0f);
  EXPECT_FLOAT_EQ(rig.synth.blocks[0].pitchBend.value(), -1.0f);
}

TEST(SynthHostNotes, TuningIsAppliedRightAfterTheNoteStarts) {
  ControllerRig rig;
  // The fifth argument is tuning in cents, and 50 is expected both in the voice's note pitch and
  // in expression source 2.
  rig.synth.processHostNoteOn(0, 42, 60, 0.8f, 50.0f);
  const int64_t voice = rig.manager(0).findVoiceByNoteId(42);
  ASSERT_GE(voice, 0);
  const uint64_t v = static_cast<uint64_t>(voice);
  EXPECT_FLOAT_EQ(rig.manager(0).voice(v).notePitch, 50.0f);
  EXPECT_FLOAT_EQ(rig.synth.blocks[0].expressions[2][v].value(), 50.0f);
  ASSERT_GE(rig.synth.calls.size(), 2u);
  // The call order is fixed: the start is recorded first, and the pitch call for the same voice
  // follows it.
  EXPECT_EQ(rig.synth.calls[0].substr(0, 6), "start ");
  EXPECT_EQ(rig.synth.calls[1], "pitch 0/" + std::to_string(v));
}

TEST(SynthHostNotes, VelocityJustAboveOneStillPlays) {
  ControllerRig rig;
  // A velocity a little above 1.0 is expected to give MIDI velocity 127 rather than be rejected.
  rig.synth.processHostNoteOn(0, 1, 60, 1.0039f, 0.0f);
  EXPECT_EQ(rig.synth.only("start"), std::vector<std::string>{"start 0/0/60/127"});
}

TEST(SynthHostNotes, ChannelIndexPicksTheManagerOnlyInMode3) {
  struct Case {
    int32_t mode;
    uint64_t channel;
    std::vector<std::string> expected;
  } cases[] = {
      {3, 2, {"start 2/0/60/127", "release 2/0/60"}},
      {4, 2, {"start 0/0/60/127", "release 0/0/60"}},
      {3, 12, {}},
      {1, 7, {"start 0/0/60/127", "release 0/0/60"}},
  };
  for (const Case& c : cases) {
    ControllerRig rig;
    rig.synth.setChannelMode(c.mode);
    rig.synth.calls.clear();
    // Key 188 is above seven bits and is expected to play as 60, its low seven bits.
    rig.synth.processHostNoteOn(c.channel, 5, 60 + 128, 1.0f, 0.0f);
    // processHostNoteEvent is expected to record nothing, since no case lists a call for it.
    rig.synth.processHostNoteEvent(c.channel, 5, 60);
    rig.synth.processHostNoteOff(c.channel, 5, 60);
    EXPECT_EQ(rig.synth.calls, c.expected) << c.mode << "/" << c.channel;
  }
}

TEST(SynthHostNotes, ExpressionSetsTheVoiceSourceOfItsType) {
  ControllerRig rig;
  rig.synth.processHostNoteOn(0, 9, 60, 1.0f, 0.0f);
  rig.synth.processHostNoteExpression(0, 9, 5, 0.75f);  // brightness
  rig.synth.processHostNoteExpression(0, 9, 8, 0.5f);   // no such source
  rig.synth.processHostNoteExpression(0, 99, 5, 0.25f);  // no such note
  // Only type 5 for note id 9 is stored. Type 8 has no source, and the unknown id 99 must not
  // overwrite 0.75 with 0.25.
  EXPECT_FLOAT_EQ(rig.synth.blocks[0].expressions[5][0].value(), 0.75f);
}
