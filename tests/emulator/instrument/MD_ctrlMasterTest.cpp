/*
 * Tests of MD_ctrl's instrument commands, patch application, listener reports, data blocks and DAC
 * mode. Each test builds a fresh InstrumentHooksRig or ConsoleInstrumentRig, which owns an
 * MD_ctrl, a mutex and a recording listener. The common path starts with media-console register
 * writes that set up an FM channel. An instrumentSettingB command then captures or copies a patch
 * into master.patches (A, B) or into an attached InstrumentBankBlock's records (C onward). The
 * tests then check the voice states, shadow registers, FM writers and the range and parameter
 * reports. Commands with an index outside the instruments, or that need a block not yet attached,
 * must leave everything unchanged.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "ConsoleInstrumentRig.h"
#include "InstrumentHooksRig.h"
#include "PatchTestSupport.h"
#include "TempDir.h"
#include "TfiImage.h"
#include "media/ZVNFile.h"

using instrument_test::InstrumentHooksRig;
using instrument_test::RecordingListener;
using Report = RecordingListener::Report;

namespace {

// Used as a command value: RandomiseWhenSet counts it as set, while the out-of-range and
// unknown-layout tests expect it to change nothing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Media writes that leave FM channel `channel` (0-5) of the media console playing
// algorithm 2 with feedback 7, with every operator at total level 0x20.
void playOnMedia(MD_ctrl& md, int channel) {
  // Channels 0-2 sit on port 0 and 3-5 on port 1, so channel 4 gives port 1 and c = 1, writing
  // registers 0xB1 and 0x41, 0x45, 0x49, 0x4D.
  const uint8_t port = channel < 3 ? 0 : 1;
  const uint8_t c = static_cast<uint8_t>(channel % 3);
  // 0x3A is feedback 7 in bits 3-5 (0x38) plus algorithm 2 (0x02), which is what the tests read
  // back through the 0x3F mask.
  md.writeRegister(5, 0, port, static_cast<uint8_t>(0xB0 + c), 0x3A);
  // Offsets 0, 4, 8 and 12 step through the four operator slots of the total-level register block.
  for (uint8_t op : {0, 4, 8, 12}) md.writeRegister(5, 0, port, static_cast<uint8_t>(0x40 + op + c), 0x20);
}

// Compares the whole object's bytes, padding included, so any stray write counts as a change.
bool sameCells(const FMPatch& a, const FMPatch& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MD_ctrlSettingB, Command16CapturesMediaChannel1IntoAAndReappliesEverything) {
  InstrumentHooksRig rig;
  playOnMedia(*rig.md, 0);
  // 0x0D sets bit 3 (LFO enable) and 5 in the low three bits (rate).
  rig.md->writeRegister(5, 0, 0, 0x22, 0x0D);  // LFO on, rate 5
  rig.md->instrumentSettingB(16, rig.mutex, 1.0);
  const FMPatch& a = rig.md->master.patches[0];
  EXPECT_EQ(a.algorithm, 2);
  EXPECT_EQ(a.feedback, 7);
  EXPECT_EQ(rig.md->master.lfoRate, 5);
  // The capture into A reports one range of parameters 0 to 172, matching the 172 parameter
  // reports checked below.
  EXPECT_EQ(rig.listener.only("range"), (std::vector<Report>{{"range", 0, 172, 0, 0.0f}}));
  // Re-applied: every voice console's copy and its writers play the captured patch.
  for (const auto& state : rig.md->voiceStates) EXPECT_EQ(state.patches[0].algorithm, 2);
  // Masking with 0x3F keeps only feedback and algorithm, so this checks the re-applied patch
  // reached each console's shadow of register 0xB0.
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v)
    EXPECT_EQ(rig.md->shadows[v].regs[0][0xB0] & 0x3F, 0x3A) << "console " << v;
  // Every stored parameter was reported with its new value.
  EXPECT_EQ(rig.listener.only("parameter").size(), 172u);
}

// The cases fit channel = command - 16 for A and command - 22 for B; for example, 25 captures
// channel 3 into B.
TEST(MD_ctrlSettingB, CaptureCommandsPickChannelAndInstrument) {
  struct Case {
    uint32_t command;
    int channel;
    int instrument;
  } cases[] = {{16, 0, 0}, {21, 5, 0}, {22, 0, 1}, {25, 3, 1}, {27, 5, 1}};
  for (const Case& c : cases) {
    InstrumentHooksRig rig;
    playOnMedia(*rig.md, c.channel);
    rig.md->instrumentSettingB(c.command, rig.mutex, 1.0);
    EXPECT_EQ(rig.md->master.patches[c.instrument].algorithm, 2) << "command " << c.command;
    // Patch 1 - instrument is the other of A and B; it must keep algorithm 0, so a capture writes
    // one patch only.
    EXPECT_EQ(rig.md->master.patches[1 - c.instrument].algorithm, 0) << "command " << c.command;
  }
}

// A value of 0.0 counts as unset, so the capture does not run and nothing is reported.
TEST(MD_ctrlSettingB, UnsetCaptureChangesNothing) {
  InstrumentHooksRig rig;
  playOnMedia(*rig.md, 0);
  const FMPatch before = rig.md->master.patches[0];
  rig.md->instrumentSettingB(16, rig.mutex, 0.0);
  EXPECT_TRUE(sameCells(rig.md->master.patches[0], before));
  EXPECT_TRUE(rig.listener.reports.empty());
}

// Records start at C, so records[2] is E; in master.instrument, 0 is A and 4 is E.
TEST(MD_ctrlSettingB, Command30CopiesAIntoEOrCapturesMediaChannel2) {
  InstrumentHooksRig rig;
  InstrumentBankBlock& block = rig.attachInstrumentBlock();
  rig.md->setParameter(uint16_t(64), 5.0f);  // A:Pch Algorithm
  rig.md->setParameter(uint16_t(144), 4.0f);  // layer 1 plays E
  rig.md->master.instrument[0] = 4;

  rig.md->instrumentSettingB(30, rig.mutex, 0.0);
  const FMPatch& e = block.records[2];
  EXPECT_EQ(e.algorithm, 5);
  EXPECT_TRUE(sameCells(e, rig.md->master.patches[0]));
  // Re-applied: layer 1's writers play record E on every voice console.
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) EXPECT_EQ(rig.md->fmSubs[v][0]->patch(), &e);
  // Copying into a bank record sends no range report, unlike the capture into A above.
  EXPECT_TRUE(rig.listener.only("range").empty());

  // Index 1 is media channel 2; the nonzero value 17.0 makes command 30 capture instead of copy.
  playOnMedia(*rig.md, 1);
  rig.md->instrumentSettingB(30, rig.mutex, 17.0);
  EXPECT_EQ(e.algorithm, 2);
  EXPECT_EQ(e.feedback, 7);
}

// Opened, then copied before any block came: the copy is of the patch opened.
TEST(MD_ctrlSettingB, APatchOpenedBeforeACommandIsTheOneItCopies) {
  InstrumentHooksRig rig;
  InstrumentBankBlock& block = rig.attachInstrumentBlock();
  testing_support::TempDir dir;
  zelvane::ZVNFile file(dir.write("voice.tfi", testing_support::tfiImage()));
  // This precondition makes the later algorithm 5 come from the imported TFI image, not from the
  // default patch.
  ASSERT_NE(rig.md->master.patches[0].algorithm, 5);
  ASSERT_TRUE(rig.md->importFile(0, &file));
  rig.md->instrumentSettingB(30, rig.mutex, 0.0);  // A into E
  EXPECT_EQ(block.records[2].algorithm, 5);
  EXPECT_EQ(rig.md->master.patches[0].algorithm, 5);
}

TEST(MD_ctrlSettingB, HostIndicesOutsideTheInstrumentsChangeNothing) {
  // Each case pairs a command with a value that names no instrument (negative, too large, NaN,
  // huge), or uses a command number such as 63 or 200.
  struct Case {
    uint32_t command;
    double value;
  } cases[] = {{42, -1.0}, {42, 99.0}, {55, 16.0}, {50, kNaN}, {28, 22.0}, {41, -0.6},
               {29, 1e300}, {63, 1.0}, {200, 1.0}};
  for (const Case& c : cases) {
    InstrumentHooksRig rig;
    InstrumentBankBlock& block = rig.attachInstrumentBlock();
    // Giving every record algorithm 3 makes any copy or capture into a record show up in the
    // memcmp.
    for (FMPatch& record : block.records) record.algorithm = 3;
    const InstrumentBankBlock copy = block;
    const MD_ctrl::InstrumentState master = rig.md->master;
    rig.md->instrumentSettingB(c.command, rig.mutex, c.value);
    EXPECT_EQ(std::memcmp(&copy, &block, sizeof copy), 0) << "command " << c.command << " " << c.value;
    EXPECT_EQ(std::memcmp(&master, &rig.md->master, sizeof master), 0) << "command " << c.command;
    EXPECT_TRUE(rig.listener.reports.empty()) << "command " << c.command;
  }
}

// No block is attached here; each of these commands reads or writes records C-P, so master and the
// reports must stay as they were.
TEST(MD_ctrlSettingB, CommandsOnCToPNeedTheBlock) {
  for (uint32_t command : {2u, 30u, 42u, 56u, 62u}) {
    InstrumentHooksRig rig;
    const MD_ctrl::InstrumentState master = rig.md->master;
    rig.md->instrumentSettingB(command, rig.mutex, 1.0);
    EXPECT_EQ(std::memcmp(&master, &rig.md->master, sizeof master), 0) << "command " << command;
    EXPECT_TRUE(rig.listener.reports.empty()) << "command " << command;
  }
}

TEST(MD_ctrlSettingB, CopyFromCToPIntoTheNamedInstrument) {
  InstrumentHooksRig rig;
  InstrumentBankBlock& block = rig.attachInstrumentBlock();
  block.records[1].algorithm = 6;  // D
  // With value 1.0 the target is B, whose range report runs from 72 to 144, just after A's 0 to 72
  // in RandomiseWhenSet.
  rig.md->instrumentSettingB(43, rig.mutex, 1.0);  // D into B
  EXPECT_EQ(rig.md->master.patches[1].algorithm, 6);
  EXPECT_EQ(rig.listener.only("range"), (std::vector<Report>{{"range", 72, 144, 0, 0.0f}}));
  // Value 15 names P, which is records[13], since records start at C = 2.
  rig.md->instrumentSettingB(43, rig.mutex, 15.0);  // D into P
  EXPECT_EQ(block.records[13].algorithm, 6);
}

TEST(MD_ctrlSettingB, RandomiseWhenSet) {
  InstrumentHooksRig rig;
  InstrumentBankBlock& block = rig.attachInstrumentBlock();
  const FMPatch before = rig.md->master.patches[0];
  // Value 0 leaves A untouched; any other value, NaN included, randomises it.
  rig.md->instrumentSettingB(0, rig.mutex, 0.0);
  EXPECT_TRUE(sameCells(rig.md->master.patches[0], before));
  rig.md->instrumentSettingB(0, rig.mutex, kNaN);  // a NaN counts as set
  EXPECT_FALSE(sameCells(rig.md->master.patches[0], before));
  EXPECT_TRUE(patch_test::fieldsInRange(rig.md->master.patches[0]));
  EXPECT_EQ(rig.listener.only("range"), (std::vector<Report>{{"range", 0, 72, 0, 0.0f}}));
  const FMPatch record = block.records[13];
  // Command 15 randomises record P, showing command numbers 0-15 pick the instrument to randomise.
  rig.md->instrumentSettingB(15, rig.mutex, 1.0);
  EXPECT_FALSE(sameCells(block.records[13], record));
}

// Each channel's 0xB0 register gets its own index as algorithm, so records[k] holds k for C-H, and
// record I (index 6) keeps its default 0.
TEST(MD_ctrlSettingB, Command62CapturesSixChannelsIntoCToH) {
  InstrumentHooksRig rig;
  InstrumentBankBlock& block = rig.attachInstrumentBlock();
  for (int channel = 0; channel < 6; ++channel) {
    const uint8_t port = channel < 3 ? 0 : 1;
    rig.md->writeRegister(5, 0, port, static_cast<uint8_t>(0xB0 + channel % 3), static_cast<uint8_t>(channel));
  }
  rig.md->instrumentSettingB(62, rig.mutex, 1.0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(block.records[k].algorithm, k);
  EXPECT_EQ(block.records[6].algorithm, 0);
}

TEST(MD_ctrlSettingB, Channel3CaptureTakesTheSpecialModeOffsets) {
  InstrumentHooksRig rig;
  MD_ctrl& md = *rig.md;
  // 0x40 in register 0x27 turns on channel 3's special mode, captured below as mode 1.
  md.writeRegister(5, 0, 0, 0x27, 0x40);
  md.writeRegister(5, 0, 0, 0xA6, 4 << 3 | 0x04);  // operator 4 at block 4, F-number 0x400
  md.writeRegister(5, 0, 0, 0xA2, 0x00);
  md.writeRegister(5, 0, 0, 0xAD, 5 << 3 | 0x04);  // operator 1 an octave up
  md.writeRegister(5, 0, 0, 0xA9, 0x00);
  // Operators 2 and 3 have no frequency: offsets 0 rather than an undefined logarithm.
  md.instrumentSettingB(18, rig.mutex, 1.0);
  EXPECT_EQ(md.master.channel3.mode, 1);
  // Operator 1 has block 5 against operator 4's block 4 at the same F-number, so it doubles in
  // frequency: 12 semitones.
  EXPECT_EQ(md.master.channel3.coarse[0], 12);
  EXPECT_EQ(md.master.channel3.coarse[1], 0);
  EXPECT_EQ(md.master.channel3.fine[2], 0);
  // The captured values reach the voices through the re-applied parameters.
  for (const auto& state : md.voiceStates) EXPECT_EQ(state.channel3.coarse[0], 12);
}

// Version 1104 gives ceiling 1920; 1105 and 1114 give 1820. The check covers every writer of every
// console after command 1.
TEST(MD_ctrlSettingA, FnumCeilingFollowsTheVersion) {
  struct Case {
    int32_t version;
    int32_t ceiling;
  } cases[] = {{1104, 1920}, {1105, 1820}, {1114, 1820}};
  for (const Case& c : cases) {
    InstrumentHooksRig rig(c.version);
    rig.md->instrumentSettingA(1, rig.mutex, 100.0);
    for (const auto& console : rig.md->fmSubs)
      for (const auto& writer : console) EXPECT_EQ(writer->fnumCeiling(), c.ceiling) << "version " << c.version;
  }
}

TEST(MD_ctrlSettingA, MpeLayoutsPlaceLayersAndMembers) {
  // For each layout value, layers 0-5 take lowLayerZone and 6-9 take highLayerZone; lower and
  // upper are the member counts of zones 0 and 1.
  struct Case {
    double value;
    int64_t lowLayerZone, highLayerZone;
    uint64_t lower, upper;
  } cases[] = {{0.0, 0, 1, 7, 7}, {1.0, 0, 0, 15, 0}, {2.0, 1, 1, 0, 15}, {3.0, 1, 0, 7, 7}};
  for (const Case& c : cases) {
    InstrumentHooksRig rig;
    rig.md->setChannelMode(QNT::SynthController::kMpeMode);
    rig.md->instrumentSettingA(0, rig.mutex, c.value);
    for (uint64_t l = 0; l < 10; ++l)
      EXPECT_EQ(rig.md->layerMpeZone[l], l < 6 ? c.lowLayerZone : c.highLayerZone) << c.value;
    EXPECT_EQ(rig.md->appliedMemberCount(0), c.lower) << c.value;
    EXPECT_EQ(rig.md->appliedMemberCount(1), c.upper) << c.value;
  }
}

TEST(MD_ctrlSettingA, UnknownLayoutsAndCommandsChangeNothing) {
  // Layouts 0-3 exist, so -1, 4 and NaN must leave the zones as they were.
  for (double value : {-1.0, 4.0, kNaN}) {
    InstrumentHooksRig rig;
    const auto zones = rig.md->layerMpeZone;
    rig.md->instrumentSettingA(0, rig.mutex, value);
    EXPECT_EQ(rig.md->layerMpeZone, zones) << value;
  }
  InstrumentHooksRig rig;
  // Command 2 sets mirrorChip to the value; command 3 must not touch it.
  rig.md->instrumentSettingA(2, rig.mutex, 3.0);
  EXPECT_EQ(rig.md->mirrorChip, 3);
  rig.md->instrumentSettingA(3, rig.mutex, 5.0);
  EXPECT_EQ(rig.md->mirrorChip, 3);
}

TEST(MD_ctrlSettings, HoldTheHandedMutexWhileTheyRun) {
  InstrumentHooksRig rig;
  std::atomic<int> busyDuring{-1};
  // onRange fires inside the setting; a second thread's tryLock failing there shows the handed
  // mutex is held at that moment.
  rig.listener.onRange = [&] {
    std::thread other([&] {
      const bool got = rig.mutex.tryLock();
      if (got) rig.mutex.unlock();
      // busyDuring stays -1 if onRange never ran, so expecting 1 also checks that a range report
      // was sent.
      busyDuring = got ? 0 : 1;
    });
    other.join();
  };
  rig.md->instrumentSettingB(16, rig.mutex, 1.0);
  EXPECT_EQ(busyDuring.load(), 1) << "the setting ran without the instance's lock";
  // After the call, another thread must be able to take the lock, so the setting released it.
  std::thread after([&] {
    EXPECT_TRUE(rig.mutex.tryLock()) << "the setting kept the lock";
    rig.mutex.unlock();
  });
  after.join();
  rig.md->instrumentSettingA(1, rig.mutex, 10.0);
  std::thread afterA([&] {
    EXPECT_TRUE(rig.mutex.tryLock());
    rig.mutex.unlock();
  });
  afterA.join();
}

TEST(MD_ctrlApplyPatch, InstrumentsCToPReachTheLayersThatSelectThem) {
  InstrumentHooksRig rig;
  InstrumentBankBlock& block = rig.attachInstrumentBlock();
  rig.md->master.instrument[1] = 3;  // layer 2 plays D
  rig.md->master.instrument[5] = 4;  // layer 6 lists the DAC third: 4 is D
  rig.md->master.instrument[2] = 4;  // layer 3 plays E
  // applyPatch(3) re-applies D, which is records[1]; layers 2 and 6 select D, and layer 3,
  // selecting E, must not get it.
  rig.md->applyPatch(3);
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) {
    EXPECT_EQ(rig.md->fmSubs[v][1]->patch(), &block.records[1]);
    EXPECT_EQ(rig.md->fmSubs[v][5]->patch(), &block.records[1]);
    EXPECT_NE(rig.md->fmSubs[v][2]->patch(), &block.records[1]);
  }
  EXPECT_TRUE(rig.listener.reports.empty());
}

TEST(MD_ctrlApplyPatch, ReportedValuesAreClampedAndMirrored) {
  InstrumentHooksRig rig;
  rig.md->setParameterValue(0, 200.0f);
  rig.md->setParameterValue(2, -9.0f);
  // Flag 0x08 on parameter 1 makes a value of 5 report as 10.
  rig.md->parameters[1].flags |= 0x08;
  rig.md->setParameterValue(1, 5.0f);
  // Parameter 191 sends no report. Parameters 0 and 2 report 127 and -3, their values clamped.
  rig.md->setParameterValue(191, 1.0f);
  EXPECT_EQ(rig.listener.only("parameter"),
            (std::vector<Report>{{"parameter", 0, 0, 0, 127.0f},
                                 {"parameter", 2, 0, 0, -3.0f},
                                 {"parameter", 1, 0, 0, 10.0f}}));
}

TEST(MD_ctrlReports, RouteBindingsAndStepSlots) {
  InstrumentHooksRig rig;
  // Kinds 0, 1 and 3 report as parameter, step and layer, each with third field 2; kind 2, the
  // third call, sends no report.
  rig.md->routeBound(0, 9, 33);
  rig.md->routeBound(1, 4, 7);
  rig.md->routeBound(2, 4, 7);
  rig.md->routeBound(3, 5, 2);
  rig.md->slotParameterChanged(3, 11, 0, 0.5f);
  EXPECT_EQ(rig.listener.reports, (std::vector<Report>{{"parameter", 33, 0, 2, 0.0f},
                                                       {"step", 4, 7, 2, 0.0f},
                                                       {"layer", 5, 2, 2, 0.0f},
                                                       {"step", 3, 11, 0, 0.5f}}));
}

TEST(MD_ctrlDataBlocks, InstrumentBlockGetsItsSize) {
  InstrumentHooksRig rig;
  InstrumentBankBlock& block = rig.attachInstrumentBlock();
  // Attaching sets the header size to 7200, and extraInstrument(0) resolves to the first record,
  // C.
  EXPECT_EQ(block.header.size, 7200u);
  EXPECT_EQ(rig.md->extraInstrument(0), &block.records[0]);
}

TEST(MD_ctrlDataBlocks, DacVoicesTakeOnlyBanksWithSamples) {
  InstrumentHooksRig rig;
  auto empty = std::make_unique<SampleDataBlock>();
  auto full = std::make_unique<SampleDataBlock>();
  full->sampleCount = 10;
  // A bank with no samples is stored under key 3 but is not handed to the DAC writers.
  rig.md->onDataBlockAttached(empty.get(), 3, 0);
  EXPECT_EQ(rig.md->dacBanks.at(3), empty.get());
  EXPECT_EQ(rig.md->dacSubs[0]->bank(), nullptr);
  rig.md->onDataBlockAttached(full.get(), 3, 0);
  EXPECT_EQ(rig.md->dacBanks.at(3), full.get());
  for (const auto& dac : rig.md->dacSubs) EXPECT_EQ(dac->bank(), full.get());
  // A null attach leaves the stored bank in place.
  rig.md->onDataBlockAttached(static_cast<void*>(nullptr), 3, 0);
  EXPECT_EQ(rig.md->dacBanks.at(3), full.get());
}

TEST(MD_ctrlDacMode, Layer6SwitchesBetweenDacAndFm) {
  InstrumentHooksRig rig;
  MD_ctrl& md = *rig.md;
  md.setDacMode(true);
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) {
    EXPECT_EQ(md.layerSub(v, 5), md.dacSubs[v].get());
    // Entering DAC mode writes 128 to registers 0x2A and 0x2B on every voice console; 0x2B goes
    // back to 0 on leaving.
    EXPECT_EQ(md.shadows[v].regs[0][0x2A], 128);
    EXPECT_EQ(md.shadows[v].regs[0][0x2B], 128);
  }
  md.setDacMode(false);
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) {
    EXPECT_EQ(md.layerSub(v, 5), md.fmSubs[v][5].get());
    EXPECT_EQ(md.shadows[v].regs[0][0x2B], 0);
  }
  EXPECT_FALSE(md.dacMode);
}

TEST(MD_ctrlDacMode, FollowsTheLayer6Selection) {
  InstrumentHooksRig rig;
  // Layer 6 selection 2.0 is the DAC; 1.0 is an FM instrument.
  rig.md->setParameter(uint16_t(149), 2.0f);
  EXPECT_TRUE(rig.md->dacMode);
  EXPECT_EQ(rig.md->layerSub(0, 5), rig.md->dacSubs[0].get());
  rig.md->setParameter(uint16_t(149), 1.0f);
  EXPECT_FALSE(rig.md->dacMode);
  EXPECT_EQ(rig.md->layerSub(0, 5), rig.md->fmSubs[0][5].get());
}

// A held note is cut only when layer 6 changes between FM and DAC, not when a restored
// state gives it the selection it has.
TEST(MD_ctrlDacMode, OnlyAChangeOfModeCutsTheNotesThatSound) {
  struct Case {
    const char* name;
    float before, after;
    bool keptOn;
  };
  const Case cases[] = {
      {"FM instrument A again", 0.0f, 0.0f, true},
      {"FM instrument A, then B", 0.0f, 1.0f, true},
      {"DAC again", 2.0f, 2.0f, true},
      {"FM to DAC", 0.0f, 2.0f, false},
      {"DAC to FM", 2.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    instrument_test::ConsoleInstrumentRig rig;
    rig.activate();
    rig.md->setParameter(uint16_t(149), c.before);
    // Note 69 keys on channel 1, so register 0x28 reads 0xF0: all four operators on for channel
    // index 0.
    rig.md->processMidi(0x90, 69, 127);
    ASSERT_EQ(rig.md->shadows[0].regs[0][0x28], 0xF0) << "channel 1 keyed on";
    rig.md->setParameter(uint16_t(149), c.after);
    // The note must still sound for the same-mode cases and be cut when layer 6 switches between
    // FM and DAC.
    EXPECT_EQ(rig.md->shadows[0].regs[0][0x28] == 0xF0, c.keptOn);
  }
}

}  // namespace
