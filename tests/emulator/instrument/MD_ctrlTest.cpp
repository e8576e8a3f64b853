// The console instrument's structure: construction, activation by patch version, the
// clocks that follow the chip rate, and activating again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ConsoleInstrumentRig.h"
#include "synth/LayerManager.h"
#include "synth/VoiceManager.h"

namespace {

using instrument_test::ConsoleInstrumentRig;
using instrument_test::kNtscChipRate;

// The rig builds the controller over recording consoles. Straight after construction, each index
// below kVoiceConsoles is enabled and the media console is not. The clocks hold their defaults,
// and the empty log shows that no register write has gone out yet.
TEST(MD_ctrlConstruction, VoiceConsolesRenderAndTheMediaConsoleWaits) {
  ConsoleInstrumentRig rig;
  for (size_t c = 0; c < MD_ctrl::kVoiceConsoles; ++c) EXPECT_TRUE(rig.md->chipEnabled(c)) << c;
  EXPECT_FALSE(rig.md->chipEnabled(MD_ctrl::kMediaConsole));
  EXPECT_FLOAT_EQ(rig.md->fmClock, 8000000.0f);
  EXPECT_FLOAT_EQ(rig.md->psgClock, 3579545.0f);
  EXPECT_EQ(rig.md->mirrorChip, 7);
  EXPECT_EQ(rig.md->media.dacStreams(), 1);
  EXPECT_FALSE(rig.md->activated);
  EXPECT_TRUE(rig.log.empty()) << "construction writes to no console";
}

// Covers master and the first and sixth per-voice states. Every patch in each of them starts from
// the same operator values, which ConsolesStartSilentWithTheDefaultPatch later expects to find
// written out as registers.
TEST(MD_ctrlConstruction, InstrumentStateStartsFromTheDefaultOperators) {
  ConsoleInstrumentRig rig;
  for (const MD_ctrl::InstrumentState* state : {&rig.md->master, &rig.md->voiceStates[0], &rig.md->voiceStates[5]}) {
    for (const FMPatch& patch : state->patches) {
      for (const FMOperator& op : patch.operators) {
        EXPECT_EQ(op.multiple, 1);
        EXPECT_EQ(op.decay, 16);
        EXPECT_EQ(op.sustain, 15);
        EXPECT_EQ(op.decay2, 31);
        EXPECT_EQ(op.level, 0);
        EXPECT_EQ(op.attack, 0);
      }
      EXPECT_EQ(patch.algorithm, 0);
    }
    EXPECT_EQ(state->spare, 666);
    EXPECT_EQ(state->lfoRate, 0);
  }
}

// On each voice console, layers 0-5 map to FM channel writers and layers 6-9 to PSG channel
// writers. Channel 2 is the special-mode writer type and layer 9 is the noise writer. layerSub
// returns null past either bound: console 6, or layer 10.
TEST(MD_ctrlConstruction, LayersMapOntoChannelWriters) {
  ConsoleInstrumentRig rig;
  MD_ctrl& md = *rig.md;
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) {
    for (size_t c = 0; c < MD_ctrl::kFmChannels; ++c) {
      EXPECT_EQ(md.layerSub(v, c), md.fmSubs[v][c].get());
      EXPECT_EQ(md.fmSubs[v][c]->chip(), v);
      EXPECT_EQ(md.fmSubs[v][c]->channel(), c);
    }
    EXPECT_NE(dynamic_cast<OPN2Ch3_sub*>(md.fmSubs[v][2].get()), nullptr);
    for (size_t p = 0; p < MD_ctrl::kPsgChannels; ++p) EXPECT_EQ(md.layerSub(v, 6 + p), md.psgSubs[v][p].get());
    EXPECT_NE(dynamic_cast<DCSG_noise_sub*>(md.layerSub(v, 9)), nullptr);
    EXPECT_EQ(md.dacSubs[v]->chip(), v);
  }
  EXPECT_EQ(md.layerSub(6, 0), nullptr);
  EXPECT_EQ(md.layerSub(0, 10), nullptr);
  QNT::PatchBase* patch = md.layerManager()->patch();
  ASSERT_NE(patch, nullptr);
  EXPECT_STREQ(patch->name, "Base");
  for (uint64_t l = 0; l < MD_ctrl::kLayerCount; ++l) {
    const QNT::LayerBase& layer = *patch->layers[l];
    EXPECT_EQ(layer.active, 0);
    EXPECT_EQ(layer.voiceCount, 6);
    // Layers 0-5 have 127 amplitude steps and start at full. Later layers have 15 steps, start at
    // 0 and carry the gated flag.
    EXPECT_EQ(layer.ampStepsMax, l < 6 ? 127 : 15);
    EXPECT_EQ(layer.ampSteps, l < 6 ? 127 : 0);
    EXPECT_EQ(layer.flags, l < 6 ? 0u : QNT::LayerBase::kGated);
  }
}

// One row per version handed to activate: the version stored, the compatibility flags, and the
// maximum and list text of parameters 144-149.
struct VersionCase {
  int32_t given;
  uint32_t stored;
  int32_t compatibility;
  float fmLayerMax;
  float dacLayerMax;
  const char* fmList;
};

TEST(MD_ctrlActivation, VersionDecidesStoredVersionListsAndCompatibility) {
  // Version 0 is stored as 1114. Versions up to 1104 offer two choices (maximum 1, "A|B"); from
  // 1105 there are sixteen (maximum 15). The compatibility flag is 1 below 1114 and 0 from 1114
  // on.
  const VersionCase cases[] = {
      {0, 1114, 1, 1, 2, "A|B"},
      {1104, 1104, 1, 1, 2, "A|B"},
      {1105, 1105, 1, 15, 16, "A|B|C|D|E|F|G|H|I|J|K|L|M|N|O|P"},
      {1113, 1113, 1, 15, 16, "A|B|C|D|E|F|G|H|I|J|K|L|M|N|O|P"},
      {1114, 1114, 0, 15, 16, "A|B|C|D|E|F|G|H|I|J|K|L|M|N|O|P"},
      {1300, 1300, 0, 15, 16, "A|B|C|D|E|F|G|H|I|J|K|L|M|N|O|P"},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.given);
    ConsoleInstrumentRig rig;
    EXPECT_EQ(rig.md->activate(nullptr, c.given), 1);
    EXPECT_TRUE(rig.md->activated);
    EXPECT_EQ(rig.md->version, c.stored);
    EXPECT_EQ(rig.md->compatFlags, c.compatibility);
    // This keeps the fixed ids below inside the parameter table. The five ids 144-148 share one
    // maximum and list, and id 149 has its own maximum, which is always one more.
    ASSERT_EQ(rig.md->parameters.size(), 191u);
    for (uint16_t id = 144; id <= 148; ++id) {
      EXPECT_FLOAT_EQ(rig.md->parameters[id].maxValue, c.fmLayerMax);
      EXPECT_STREQ(rig.md->parameters[id].listText, c.fmList);
    }
    EXPECT_FLOAT_EQ(rig.md->parameters[149].maxValue, c.dacLayerMax);
  }
}

TEST(MD_ctrlActivation, ConsolesStartSilentWithTheDefaultPatch) {
  ConsoleInstrumentRig rig;
  // Before activation, setRate only stores the clocks; activate is the call that writes the
  // default registers.
  rig.md->setRate(0, kNtscChipRate, kNtscChipRate * 48.0);
  rig.md->activate(nullptr, 0);
  MD_ctrl& md = *rig.md;
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) {
    SCOPED_TRACE(v);
    const OPN2_shadow& shadow = md.shadows[v];
    // The shadow mirrors what the controller wrote, and rig.last confirms the same byte reached
    // the recorded console, so both paths are checked.
    EXPECT_EQ(shadow.regs[0][0x22], 0x08) << "LFO on at rate 0";
    EXPECT_EQ(rig.last(v, 0x22), 0x08);
    EXPECT_EQ(shadow.regs[0][0x28], 0x00) << "no key is on";
    EXPECT_EQ(shadow.regs[0][0x27], 0x00);
    // The default operators (multiple 1, attack fastest, decay 16, sustain 15, second
    // decay 31, release 0) on every channel of both ports.
    for (int port = 0; port < 2; ++port) {
      for (int ch = 0; ch < 3; ++ch) {
        for (int op = 0; op < 4; ++op) {
          // offset is channel + 4 × operator; for example, channel 1, operator 2 gives 9, which is
          // register 0x39 for the multiple.
          const int offset = ch + 4 * op;
          EXPECT_EQ(shadow.regs[port][0x30 + offset], 0x01);
          EXPECT_EQ(shadow.regs[port][0x50 + offset], 0x1F);
          EXPECT_EQ(shadow.regs[port][0x60 + offset], 0x0F);
          EXPECT_EQ(shadow.regs[port][0x70 + offset], 0x00);
          EXPECT_EQ(shadow.regs[port][0x80 + offset], 0x0F);
        }
        EXPECT_EQ(shadow.regs[port][0xB0 + ch], 0x00);
      }
    }
    // The PSG silenced: each channel's attenuation at 15.
    const std::vector<uint32_t> psg = rig.all(v, 0, 2);
    for (uint32_t silence : {0x9Fu, 0xBFu, 0xDFu, 0xFFu})
      EXPECT_NE(std::find(psg.begin(), psg.end(), silence), psg.end()) << std::hex << silence;
    EXPECT_TRUE(md.chipEnabled(v));
  }
  // Console 6, the media console, gets no writes, its shadow stays all zero, and only layer 0
  // becomes active.
  EXPECT_TRUE(rig.writes(6).empty()) << "the media console is not touched";
  for (int port = 0; port < 2; ++port)
    for (int reg = 0; reg < 256; ++reg) EXPECT_EQ(md.shadows[6].regs[port][reg], 0) << reg;
  EXPECT_FALSE(md.chipEnabled(6));
  QNT::PatchBase* patch = md.layerManager()->patch();
  EXPECT_EQ(patch->layers[0]->active, 1);
  for (uint64_t l = 1; l < MD_ctrl::kLayerCount; ++l) EXPECT_EQ(patch->layers[l]->active, 0) << l;
}

TEST(MD_ctrlActivation, EveryRegisterIsClearedOnTheConsoleFirst) {
  ConsoleInstrumentRig rig;
  rig.md->activate(nullptr, 1114);
  // Both ports of a voice console get each of the 256 registers set to 0 in turn.
  for (uint64_t port = 0; port < 2; ++port) {
    for (uint32_t reg = 0; reg < 256; ++reg) {
      const std::vector<uint32_t> values = rig.all(3, reg, port);
      ASSERT_FALSE(values.empty()) << port << ":" << reg;
    }
  }
  // zeroRun advances only when a port-0 write of 0 goes to exactly register zeroRun. Writes in
  // between are skipped rather than resetting the count, so 256 means registers 0-255 were cleared
  // in ascending order.
  size_t zeroRun = 0;
  for (const auto& w : rig.writes(3)) {
    if (w.port == 0 && w.value == 0 && w.reg == zeroRun) ++zeroRun;
    if (zeroRun == 256) break;
  }
  EXPECT_EQ(zeroRun, 256u);
}

struct ClockCase {
  uint64_t preset;
  double chipRate;
  float fm;
  float psg;
};

TEST(MD_ctrlRates, ClocksFollowTheChipRateAndPreset) {
  // For preset 1 the clocks follow the rate: 1,000,000 × 48/7 ≈ 6,857,143 and × 48/15 = 3,200,000.
  // Preset 3 expects 8,000,000 and 1,600,000, which are the third argument (24,000,000) divided by
  // 3 and by 15.
  const ClockCase cases[] = {
      {0, kNtscChipRate, 7670453.57f, 3579545.0f},
      {1, 1000000.0, 1000000.0f * 48 / 7, 1000000.0f * 48 / 15},
      {3, 500000.0, 8000000.0f, 1600000.0f},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.preset);
    ConsoleInstrumentRig rig;
    EXPECT_EQ(rig.md->setRate(c.preset, c.chipRate, c.chipRate * 48.0), 1);
    EXPECT_NEAR(rig.md->fmClock, c.fm, 1.0);
    EXPECT_NEAR(rig.md->psgClock, c.psg, 0.5);
    EXPECT_EQ(rig.md->clockPreset(), c.preset);
    EXPECT_DOUBLE_EQ(rig.md->rate(), c.chipRate);
    EXPECT_TRUE(rig.log.empty()) << "before activation the clocks are only stored";
  }
}

// After activation, setRate retunes the existing writers in place. The PSG writer's clockDiv32
// becomes 1,600,000 / 32 = 50,000.
TEST(MD_ctrlRates, ARateChangeAfterActivationRetunesEveryWriter) {
  ConsoleInstrumentRig rig;
  rig.activate();
  const float before = rig.md->fmSubs[4][1]->fnumPerHz();
  const double psgBefore = rig.md->psgSubs[4][0]->clockDiv32();
  rig.md->setRate(3, 500000.0, 24000000.0);
  EXPECT_NE(rig.md->fmSubs[4][1]->fnumPerHz(), before);
  EXPECT_NEAR(rig.md->psgSubs[4][0]->clockDiv32(), 1600000.0 / 32.0, 1e-6);
  EXPECT_NE(rig.md->psgSubs[4][0]->clockDiv32(), psgBefore);
  EXPECT_FALSE(rig.writes(4).empty()) << "the patches are written again";
}

TEST(MD_ctrlActivation, ResumeAndResetVoices) {
  ConsoleInstrumentRig rig;
  // resetVoices returns 1 even on an instrument that has not been activated.
  EXPECT_EQ(rig.md->resetVoices(), 1) << "before activation too";
  rig.activate();
  EXPECT_EQ(rig.md->resume(), 1);
  // A note-on (status 0x90, note 60) gives layer 0 one active voice, and resetVoices brings it
  // back to zero.
  rig.md->processMidi(0x90, 60, 100);
  EXPECT_EQ(rig.md->getActiveVoiceCount(0), 1);
  EXPECT_EQ(rig.md->resetVoices(), 1);
  EXPECT_EQ(rig.md->getActiveVoiceCount(0), 0);
}

// The render loop registers timers (step voices, the DAC voices, a song's streamers);
// none of that may grow the list on the audio thread.
TEST(MD_ctrlActivation, TheTimerListHoldsEveryTimerWithoutGrowing) {
  // Idle does nothing when it fires; it exists only to fill the timer list.
  struct Idle : zelvane::QuantumTimer {
  } idle;
  ConsoleInstrumentRig rig;
  rig.activate();
  MD_ctrl& md = *rig.md;
  // most is the largest count the list must hold: one per voice of every automation slot in every
  // block, plus one, plus one per voice console, plus the media reader's maximum.
  const size_t most = MD_ctrl::kBlocks * MD_ctrl::kSlots * QNT::AutomSlotZone::kVoices + 1 +
                      MD_ctrl::kVoiceConsoles + MediaReader::kMaxTimers;
  while (md.entries().size() < most) md.addTimer(&idle, 1);
  const zelvane::QuantumEntry* storage = md.entries().data();
  EXPECT_GE(md.capacity(), most);
  md.advance(100);
  // The same data() pointer after advance shows the storage was not reallocated while running.
  EXPECT_EQ(md.entries().data(), storage) << "the list did not move";
}

// Activation may come again and again from the shell: each must leave the instrument as
// one activation does, with one layer timer, full per-voice lists and the matrix bound.
TEST(MD_ctrlActivation, RepeatedActivationPlaysLikeOne) {
  const char* matrix = "source=cc1;destination=LFO Rate";
  ConsoleInstrumentRig once;
  once.md->setModulationMatrix(matrix, 7);
  once.activate(1114);
  ConsoleInstrumentRig thrice;
  thrice.md->setModulationMatrix(matrix, 7);
  thrice.activate(1114);
  thrice.md->activate(nullptr, 1114);
  thrice.md->activate(nullptr, 1114);
  thrice.forget();

  size_t layerTimers = 0;
  // The timer is counted by LayerManager's id. Each extra activation must not add another one.
  for (const zelvane::QuantumEntry& entry : thrice.md->entries())
    if (entry.id == QNT::LayerManager::kTimerId) ++layerTimers;
  EXPECT_EQ(layerTimers, 1u);
  // Exactly six actions per parameter, not six per activation, shows that repeated activation
  // rebuilt these lists rather than appending to them.
  for (uint16_t id : {0, 144, 158, 188}) EXPECT_EQ(thrice.md->parameterActions[id].size(), 6u) << id;
  EXPECT_FALSE(thrice.md->parameterActions[158][0].routes().empty()) << "the matrix is bound again";

  // Both rigs get the same controller change 1 at 127, then a note-on and note-off of note 64.
  // Every console's recorded writes must then match exactly.
  for (ConsoleInstrumentRig* rig : {&once, &thrice}) {
    rig->md->processMidi(0xB0, 1, 127);
    rig->md->processMidi(0x90, 64, 90);
    rig->md->processMidi(0x80, 64, 0);
  }
  for (size_t c = 0; c < MD_ctrl::kConsoles; ++c) EXPECT_EQ(thrice.writes(c), once.writes(c)) << c;
  EXPECT_EQ(thrice.md->shadows[0].regs[0][0x22], once.md->shadows[0].regs[0][0x22]);
  // A controller change 1 at 127 lands the voice's LFO rate on the value 7 given with the matrix.
  EXPECT_EQ(thrice.md->voiceStates[0].lfoRate, 7) << "the route reached the LFO rate";
}

// The instance reaches the controller's block receivers through its data-block hooks;
// the receivers are replaced here so that only the hand-over is seen.
class BlockRecordingCtrl : public MD_ctrl {
 public:
  using MD_ctrl::MD_ctrl;
  using MD_ctrl::onDataBlockAttached;
  // Records the call instead of handling the block, so the test sees only what the hook hands
  // over.
  void receiveSysexBlock(OvkaDataBlock* block, uint64_t key, int64_t mode) override {
    calls.push_back({"sysex", block, key, mode});
  }
  void onDataBlockAttached(void* block, uint64_t key, int64_t mode) override {
    calls.push_back({"sample", block, key, mode});
  }
  struct Call {
    std::string receiver;
    void* block;
    uint64_t key;
    int64_t mode;
  };
  std::vector<Call> calls;
};

// The controller is built directly over seven recording chips numbered 1-7. The calls go through
// an InstrumentController reference, so the virtual hooks dispatch to the recording overrides.
TEST(MD_ctrlDataBlocks, TheInstanceHooksReachTheBlockReceivers) {
  instrument_test::EventLog log;
  std::array<std::unique_ptr<instrument_test::RecordingChip>, MD_ctrl::kConsoles> consoles;
  std::array<ChipEmu*, MD_ctrl::kConsoles> chips{};
  for (size_t i = 0; i < MD_ctrl::kConsoles; ++i) {
    consoles[i] = std::make_unique<instrument_test::RecordingChip>(static_cast<int>(i) + 1, log);
    chips[i] = consoles[i].get();
  }
  BlockRecordingCtrl ctrl(chips.data(), chips.size(), nullptr);
  InstrumentController& hooks = ctrl;
  uint8_t block[64] = {};

  struct Case {
    bool sysex;
    uint64_t key;
    int64_t mode;  // as the instance hands it
    int64_t received;
  };
  // The sysex mode travels as uint64_t: -3 becomes 2^64 - 3 on the way and must reach the receiver
  // as -3 again, while 0xFFFF keeps its value.
  const Case cases[] = {
      {true, 0, 0, 0}, {true, 1, 0xFFFF, 0xFFFF}, {true, 0, -3, -3},
      {false, 4, 0, 0}, {false, 0, -1, -1},       {false, 2, 7, 7},
  };
  for (const Case& c : cases) {
    ctrl.calls.clear();
    if (c.sysex) hooks.receiveSysex(block, c.key, static_cast<uint64_t>(c.mode));
    else hooks.onDataBlockAttached(block, c.key, c.mode);
    ASSERT_EQ(ctrl.calls.size(), 1u);
    EXPECT_EQ(ctrl.calls[0].receiver, c.sysex ? "sysex" : "sample");
    EXPECT_EQ(ctrl.calls[0].block, static_cast<void*>(block));
    EXPECT_EQ(ctrl.calls[0].key, c.key);
    EXPECT_EQ(ctrl.calls[0].mode, c.received);
  }
}

}  // namespace
