// The instrument's 191 parameters: the table, where each id is kept, how host values are
// stored and how each voice console's results reach its writers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "ConsoleInstrumentRig.h"
#include "synth/LayerManager.h"

namespace {

using instrument_test::ConsoleInstrumentRig;

// Checks the parameter table that buildParameterTable fills, the cell that parameterField picks
// for each id in an InstrumentState, and how setParameter and onRouteValue carry host values into
// the master copy, the voice copies, the register shadows and the FM and DAC writers. Tests that
// set values call activate before setParameter. Host values go into the master copy rounded, with
// NaN giving the default. Voice copies stay inside each parameter's range. Each layer's instrument
// selection decides which patch an FM writer uses, so a patch edit reaches only the channels that
// select that instrument.
struct TableCase {
  uint16_t id;
  const char* name;
  int32_t type;
  float min;
  float max;
  float value;
  uint8_t modes;
  uint16_t hostFlags;
  int16_t layerMask;
};

TEST(MD_ctrlParameterTable, EntriesByIdFollowTheTable) {
  // These are sample rows, not the whole table. Patch A starts at id 0 and B starts at id 72, and
  // operator fields step by 16 ids from OP4 to OP1. Layer settings start at 144, followed by the
  // channel-3 and DAC settings, ending with 188. Each B row repeats its A row 72 ids higher; for
  // example, 48 and 120 both default to 127.
  const TableCase cases[] = {
      {0, "A:OP4 Level", 1, 0, 127, 0, 7, 0x541, 63},
      {1, "A:OP4 Mult", 1, 0, 15, 1, 3, 0x441, 63},
      {2, "A:OP4 Detune", 1, -3, 3, 0, 3, 0x441, 63},
      {6, "A:OP4 D2", 1, 0, 31, 31, 1, 0x441, 63},
      {8, "A:OP4 TremOn", 2, 0, 1, 0, 1, 0x441, 63},
      {9, "A:OP4 SSG Env", 3, 0, 8, 0, 1, 0x441, 63},
      {10, "A:OP4 KS Rate", 1, 0, 3, 0, 1, 0x401, 63},
      {11, "A:OP4 Velocity", 1, 0, 7, 0, 3, 0x001, 63},
      {12, "A:OP4 KS Amp", 1, 0, 99, 0, 7, 0x001, 63},
      {20, "A:OP3 D", 1, 0, 31, 16, 1, 0x441, 63},
      {32, "A:OP2 Level", 1, 0, 127, 0, 7, 0x541, 63},
      {48, "A:OP1 Level", 1, 0, 127, 127, 7, 0x541, 63},
      {59, "A:OP1 Velocity", 1, 0, 7, 4, 3, 0x001, 63},
      {64, "A:Pch Algorithm", 1, 0, 7, 0, 3, 0x441, 63},
      {65, "A:OP4 Feedback", 1, 0, 7, 0, 3, 0x441, 63},
      {67, "A:Pch Tremolo", 1, 0, 3, 0, 1, 0x401, 63},
      {104, "B:OP2 Level", 1, 0, 127, 0, 7, 0x541, 63},
      {120, "B:OP1 Level", 1, 0, 127, 127, 7, 0x541, 63},
      {131, "B:OP1 Velocity", 1, 0, 7, 4, 3, 0x001, 63},
      {137, "B:OP4 Feedback", 1, 0, 7, 0, 3, 0x441, 63},
      {144, "L01 Instrument", 3, 0, 15, 0, 1, 0x441, 1},
      {148, "L05 Instrument", 3, 0, 15, 0, 1, 0x441, 16},
      {149, "L06 Instrument", 3, 0, 16, 0, 1, 0x441, 32},
      {150, "L01 Pan", 1, -1, 1, 0, 1, 0x441, 1},
      {155, "L06 Pan", 1, -1, 1, 0, 1, 0x441, 32},
      {156, "L10 Noise Type", 3, 0, 1, 0, 1, 0x441, 512},
      {157, "L10 Noise Freq", 3, 0, 3, 0, 1, 0x441, 512},
      {158, "LFO Rate", 1, 0, 7, 0, 3, 0x441, 63},
      {159, "CH3 Mode", 1, 0, 2, 0, 1, 0x441, 4},
      {160, "CH3 OP4 Coarse", 1, -120, 120, 0, 7, 0x441, 4},
      {167, "CH3 OP2 Fine", 1, -100, 100, 0, 7, 0x441, 4},
      {171, "CH3 OP1 Fixed", 2, 0, 1, 0, 1, 0x401, 4},
      {183, "DAC Jitter Mode", 3, 0, 2, 0, 1, 0x001, 32},
      {184, "DAC Jitter Amount", 0, 0, 1, 0, 1, 0x401, 32},
      {185, "DAC Resolution", 1, 1, 8, 8, 1, 0x441, 32},
      {186, "DAC Gain", 0, 0, 4, 1, 1, 0x401, 32},
      {187, "DAC Loop Mode", 3, 0, 3, 1, 1, 0x001, 32},
      {188, "DAC MIDI Offset", 1, 0, 48, 36, 0, 0x000, 32},
  };
  ConsoleInstrumentRig rig;
  rig.md->buildParameterTable(1114);
  ASSERT_EQ(rig.md->parameters.size(), 191u);
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.id);
    const zelvane::ParameterInfo& info = rig.md->parameters[c.id];
    ASSERT_NE(info.name, nullptr);
    EXPECT_STREQ(info.name, c.name);
    EXPECT_EQ(info.type, c.type);
    EXPECT_FLOAT_EQ(info.minValue, c.min);
    EXPECT_FLOAT_EQ(info.maxValue, c.max);
    EXPECT_FLOAT_EQ(info.defaultValue, c.value);
    EXPECT_EQ(info.modes, c.modes);
    EXPECT_EQ(info.flagWord, c.hostFlags);
    // One bit per layer, bit n-1 for layer n: L01 is 1, L05 is 16 and L10 is 512. Patch fields
    // carry 63 (layers 1 to 6), and channel-3 settings carry 4 (layer 3 alone).
    EXPECT_EQ(info.layerMask, c.layerMask);
    EXPECT_EQ(info.flags & 0x13, 0x13);
    // Named entries have an index equal to their id; the dummies below carry -1 instead.
    EXPECT_EQ(info.index, c.id);
  }
}

TEST(MD_ctrlParameterTable, PlaceholdersAreDummies) {
  ConsoleInstrumentRig rig;
  rig.md->buildParameterTable(1114);
  size_t dummies = 0;
  for (size_t id = 0; id < rig.md->parameters.size(); ++id) {
    const zelvane::ParameterInfo& info = rig.md->parameters[id];
    if (std::strcmp(info.name, "dummy") != 0) continue;
    ++dummies;
    SCOPED_TRACE(id);
    EXPECT_EQ(info.type, 0);
    EXPECT_FLOAT_EQ(info.minValue, 0.0f);
    EXPECT_FLOAT_EQ(info.maxValue, 1.0f);
    EXPECT_FLOAT_EQ(info.defaultValue, 0.0f);
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.index, -1);
    EXPECT_EQ(info.layerMask, -1);
  }
  EXPECT_EQ(dummies, 45u);
  // Dummies sit in gaps inside patch A (13, 15, 31, 63), after A's pitch settings (68, 71), inside
  // B (87, 135, 140, 143), after the channel-3 block (172, 182) and at the end (189, 190).
  for (uint16_t id : {13, 15, 31, 63, 68, 71, 87, 135, 140, 143, 172, 182, 189, 190})
    EXPECT_STREQ(rig.md->parameters[id].name, "dummy") << id;
}

TEST(MD_ctrlParameterTable, ListTexts) {
  ConsoleInstrumentRig rig;
  rig.md->buildParameterTable(1114);
  const auto& p = rig.md->parameters;
  EXPECT_STREQ(p[9].listText, R"(OFF|\\\\\\|\_____|\/\/\/|\-----|//////|/-----|/\/\/\|/_____)");
  EXPECT_STREQ(p[81].listText, p[9].listText) << "B:OP4 SSG Env";
  // DAC is the third choice, value 2, so the 17 choices match a maxValue of 16.
  EXPECT_STREQ(p[149].listText, "A|B|DAC|C|D|E|F|G|H|I|J|K|L|M|N|O|P");
  EXPECT_STREQ(p[156].listText, "Long|Periodic");
  EXPECT_STREQ(p[157].listText, "High|Med|Low|Ch3");
  EXPECT_STREQ(p[183].listText, "Off|VSYNC|Random");
  EXPECT_STREQ(p[187].listText, "Region|Continue|Loop|Future");
  EXPECT_EQ(p[162].displayMode, 3);
  EXPECT_EQ(p[56].displayMode, 3) << "A:OP1 TremOn";
  // Rebuilding in place with 1104 shortens the layer instrument lists and lowers maxValue to
  // match. p still refers to the same vector.
  rig.md->buildParameterTable(1104);
  EXPECT_STREQ(p[146].listText, "A|B");
  EXPECT_FLOAT_EQ(p[146].maxValue, 1.0f);
  EXPECT_STREQ(p[149].listText, "A|B|DAC");
  EXPECT_FLOAT_EQ(p[149].maxValue, 2.0f);
}

struct FieldCase {
  uint64_t id;
  size_t cell;
};

TEST(MD_ctrlParameterField, IdsMapToTheirCells) {
  // Ids 0 to 67 are their own cells, and 68 to 71 share cell 68. B's ids 72 to 139 start at 128,
  // so 104 maps to 128 + 32 = 160, and 140 to 143 share 196. Channel-3 ids come in threes per
  // operator from 160 and spread into three runs of four: 160, 163, 166, 169 map to 259 to 262;
  // 161 to 170 map to 263 to 266; 162 to 171 map to 267 to 270. Every id from 172 up maps to 284.
  const FieldCase cases[] = {
      {0, 0},     {12, 12},   {13, 13},   {48, 48},   {64, 64},   {67, 67},   {68, 68},   {71, 68},
      {72, 128},  {104, 160}, {136, 192}, {139, 195}, {140, 196}, {143, 196}, {156, 256}, {157, 257},
      {159, 258}, {160, 259}, {161, 263}, {162, 267}, {163, 260}, {169, 262}, {170, 266}, {171, 270},
      {144, 271}, {149, 276}, {150, 277}, {155, 282}, {158, 283}, {172, 284}, {183, 284}, {190, 284},
      {191, 284}, {100000, 284},
  };
  // Only addresses are compared, so a zeroed state is enough. Layer instruments 144 to 149 map to
  // 271 to 276, and pans 150 to 155 map to 277 to 282.
  MD_ctrl::InstrumentState state{};
  const auto* base = reinterpret_cast<const char*>(&state);
  for (const FieldCase& c : cases) {
    const int32_t* cell = MD_ctrl::parameterField(state, c.id);
    EXPECT_EQ(static_cast<size_t>(reinterpret_cast<const char*>(cell) - base) / sizeof(int32_t), c.cell) << c.id;
  }
}

TEST(MD_ctrlSetParameter, StoresTheRoundedHostValueInTheMasterCopy) {
  ConsoleInstrumentRig rig;
  rig.activate();
  // 99.6 is stored as floor(100.1) = 100. Id 0 is operators[0] because operators run from OP4 to
  // OP1.
  rig.md->setParameter(uint16_t{0}, 99.6f);
  EXPECT_EQ(rig.md->master.patches[0].operators[0].level, 100);
  // 104 is B:OP2 Level, that is patches[1].operators[2]. 12.4 becomes floor(12.9) = 12.
  rig.md->setParameter(uint16_t{104}, 12.4f);
  EXPECT_EQ(*MD_ctrl::parameterField(rig.md->master, 104), 12);
  EXPECT_EQ(rig.md->master.patches[1].operators[2].level, 12);
  // 151 is L02 Pan. -0.5 gives floor(0.0) = 0, not -1.
  rig.md->setParameter(uint16_t{151}, -0.5f);
  EXPECT_EQ(rig.md->master.pan[1], 0) << "floor (value + 0.5)";
  // The voice copies take the host value through the parameter's actions.
  EXPECT_EQ(rig.md->voiceStates[3].patches[0].operators[0].level, 100);
}

TEST(MD_ctrlSetParameter, IdsBeyondTheTableChangeNothing) {
  ConsoleInstrumentRig rig;
  rig.activate();
  const MD_ctrl::InstrumentState master = rig.md->master;
  const auto voices = rig.md->voiceStates;
  // Wide ids are not narrowed: 65536 + 5 is not treated as id 5.
  for (uint64_t id : {191ull, 1000ull, 65536ull + 5, ~0ull}) rig.md->setParameter(id, 3.0f);
  rig.md->setParameter(uint16_t{191}, 3.0f);
  EXPECT_EQ(std::memcmp(&master, &rig.md->master, sizeof master), 0);
  EXPECT_EQ(std::memcmp(voices.data(), rig.md->voiceStates.data(), sizeof voices), 0);
  EXPECT_TRUE(rig.log.empty());
}

TEST(MD_ctrlSetParameter, IdsAboveTheStoredRangeKeepTheMasterCopy) {
  ConsoleInstrumentRig rig;
  rig.activate();
  const MD_ctrl::InstrumentState master = rig.md->master;
  // 188 maps to the shared cell 284 and is not stored, yet every DAC writer receives 40.
  rig.md->setParameter(uint16_t{188}, 40.0f);
  EXPECT_EQ(std::memcmp(&master, &rig.md->master, sizeof master), 0);
  for (auto& dac : rig.md->dacSubs) EXPECT_EQ(dac->midiOffset(), 40);
}

struct HostValueCase {
  uint16_t id;
  float value;
  int32_t stored;
};

TEST(MD_ctrlSetParameter, HostValuesAreSafeWhateverTheyAre) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN gives the defaults 127, 1 and 4. Values beyond the int32 range, finite or infinite,
  // saturate in the master copy.
  const HostValueCase cases[] = {
      {48, nan, 127},  // the default of A:OP1 Level
      {1, nan, 1},
      {59, nan, 4},
      {0, 1e30f, std::numeric_limits<int32_t>::max()},
      {0, -1e30f, std::numeric_limits<int32_t>::min()},
      {2, inf, std::numeric_limits<int32_t>::max()},
      {2, -inf, std::numeric_limits<int32_t>::min()},
  };
  for (const HostValueCase& c : cases) {
    SCOPED_TRACE(c.id);
    ConsoleInstrumentRig rig;
    rig.activate();
    // Setting 5 first shows that each checked value is a change, not something left over from
    // activation.
    rig.md->setParameter(c.id, 5.0f);
    rig.md->setParameter(c.id, c.value);
    EXPECT_EQ(*MD_ctrl::parameterField(rig.md->master, c.id), c.stored);
    // A voice copy holds a value inside the parameter's range.
    const int32_t voice = *MD_ctrl::parameterField(rig.md->voiceStates[0], c.id);
    // For id 2 the voice copy must stay within -3 to 3, even when the master holds the int32
    // minimum.
    EXPECT_GE(voice, rig.md->parameters[c.id].minValue);
    EXPECT_LE(voice, rig.md->parameters[c.id].maxValue);
  }
  ConsoleInstrumentRig rig;
  rig.activate();
  rig.md->setParameter(uint16_t{48}, 20.0f);
  rig.md->setParameter(uint16_t{48}, nan);
  EXPECT_EQ(rig.md->voiceStates[2].patches[0].operators[3].level, 127) << "NaN stands for the default";
}

TEST(MD_ctrlRouteResults, InstrumentCOnLayer1AttachesTheFirstRecord) {
  ConsoleInstrumentRig rig;
  rig.activate(1114);
  auto bank = std::make_unique<InstrumentBankBlock>();
  std::memset(bank.get(), 0, sizeof *bank);
  bank->records[0] = rig.md->master.patches[0];
  bank->records[0].algorithm = 5;
  bank->records[0].feedback = 3;
  rig.md->extraInstruments = bank.get();
  // Value 2 selects C. Register 0xB0 takes the record's feedback and algorithm as 3 << 3 | 5 =
  // 0x1D.
  rig.md->setParameter(uint16_t{144}, 2.0f);
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(rig.md->fmSubs[v][0]->patch(), &bank->records[0]);
    EXPECT_EQ(rig.md->voiceStates[v].instrument[0], 0) << "the voice's selection stays";
    EXPECT_EQ(rig.md->shadows[v].regs[0][0xB0], (3 << 3) | 5);
    EXPECT_EQ(rig.md->fmSubs[v][1]->patch(), &rig.md->voiceStates[v].patches[0]);
  }
  // Back on B, the writer uses the voice's patches[1], and this time the selection follows.
  rig.md->setParameter(uint16_t{144}, 1.0f);
  EXPECT_EQ(rig.md->fmSubs[2][0]->patch(), &rig.md->voiceStates[2].patches[1]);
  EXPECT_EQ(rig.md->voiceStates[2].instrument[0], 1);
  rig.md->extraInstruments = nullptr;
  rig.md->setParameter(uint16_t{144}, 3.0f);
  EXPECT_EQ(rig.md->fmSubs[2][0]->patch(), nullptr) << "no block, no patch";
}

TEST(MD_ctrlRouteResults, PatchFieldsReachOnlyTheChannelsThatSelectTheInstrument) {
  ConsoleInstrumentRig rig;
  rig.activate(1114);
  rig.md->setParameter(uint16_t{145}, 1.0f);  // layer 2 plays B
  rig.forget();
  rig.md->setParameter(uint16_t{64}, 4.0f);  // A's algorithm
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) {
    // Channels 1 and 6 select A and take algorithm 4. Channel 6 is at 0xB2 in the second bank.
    EXPECT_EQ(rig.md->shadows[v].regs[0][0xB0] & 7, 4);
    EXPECT_EQ(rig.md->shadows[v].regs[0][0xB1] & 7, 0) << "channel 2 plays B";
    EXPECT_EQ(rig.md->shadows[v].regs[1][0xB2] & 7, 4) << "channel 6 plays A";
  }
  // 136 is 64 + 72, B's algorithm, so only channel 2 changes.
  rig.md->setParameter(uint16_t{136}, 6.0f);  // B's algorithm
  EXPECT_EQ(rig.md->shadows[0].regs[0][0xB1] & 7, 6);
  EXPECT_EQ(rig.md->shadows[0].regs[0][0xB0] & 7, 4);
}

TEST(MD_ctrlRouteResults, LfoRateWritesTheLfoRegisterOfEveryVoiceConsole) {
  ConsoleInstrumentRig rig;
  rig.activate();
  // 0x0D is rate 5 with 0x08 added.
  rig.md->setParameter(uint16_t{158}, 5.0f);
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) {
    EXPECT_EQ(rig.last(v, 0x22), 0x0D) << v;
    EXPECT_EQ(rig.md->shadows[v].regs[0][0x22], 0x0D) << v;
    EXPECT_EQ(rig.md->voiceStates[v].lfoRate, 5);
  }
  EXPECT_TRUE(rig.writes(6).empty());
}

TEST(MD_ctrlRouteResults, LayerSettingsReachTheirWriters) {
  ConsoleInstrumentRig rig;
  rig.activate();
  rig.md->setParameter(uint16_t{150}, -1.0f);  // layer 1 hard left
  EXPECT_EQ(rig.md->shadows[1].regs[0][0xB4] & 0xC0, 0x80);
  EXPECT_EQ(rig.md->voiceStates[1].pan[0], -1);
  rig.md->setParameter(uint16_t{155}, 1.0f);  // layer 6 hard right
  EXPECT_EQ(rig.md->shadows[1].regs[1][0xB6] & 0xC0, 0x40);

  rig.forget();
  rig.md->setParameter(uint16_t{156}, 1.0f);  // periodic noise
  rig.md->setParameter(uint16_t{157}, 2.0f);  // low rate
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) {
    EXPECT_EQ(rig.last(v, 0, 2), 0xE2) << v;
    EXPECT_EQ(rig.md->voiceStates[v].noiseType, 1);
    EXPECT_EQ(rig.md->voiceStates[v].noiseFrequency, 2);
  }

  // 163 is the second coarse id from 160, so it lands in coarse[1].
  rig.md->setParameter(uint16_t{159}, 1.0f);  // channel-3 special mode
  rig.md->setParameter(uint16_t{163}, 7.0f);
  for (size_t v = 0; v < MD_ctrl::kVoiceConsoles; ++v) {
    EXPECT_EQ(rig.md->shadows[v].regs[0][0x27] & 0xC0, 0x40) << v;
    EXPECT_EQ(rig.md->voiceStates[v].channel3.coarse[1], 7);
  }

  // 2 selects Loop. The gain is type 0 and keeps 2.5 unrounded.
  rig.md->setParameter(uint16_t{187}, 2.0f);
  rig.md->setParameter(uint16_t{186}, 2.5f);
  for (auto& dac : rig.md->dacSubs) {
    EXPECT_EQ(dac->loopMode(), OPN2_DAC_sub::kLoop);
    EXPECT_FLOAT_EQ(dac->gain(), 2.5f);
  }
}

TEST(MD_ctrlRouteResults, RoutedValuesOfTheLastVoiceAreReported) {
  ConsoleInstrumentRig rig;
  rig.activate();
  // Before any note every voice may report. Only calls with the flag set are reported, as id, flag
  // and value.
  rig.md->onRouteValue(2, 158, true, 3.0f);
  rig.md->onRouteValue(2, 158, false, 4.0f);
  ASSERT_EQ(rig.listener.reports.size(), 1u) << "no voice has played: any voice reports";
  EXPECT_EQ(rig.listener.reports[0], "parameter 158 1 3.000000");
  // After a note on voice 0, only voice 0 reports.
  rig.md->processMidi(0x90, 60, 100);  // voice 0
  rig.listener.reports.clear();
  rig.md->onRouteValue(1, 158, true, 2.0f);
  EXPECT_TRUE(rig.listener.reports.empty());
  rig.md->onRouteValue(0, 158, true, 2.0f);
  EXPECT_EQ(rig.listener.reports.size(), 1u);
  EXPECT_EQ(rig.md->voiceStates[1].lfoRate, 2) << "stored whether reported or not";
  rig.md->onRouteValue(6, 158, true, 2.0f);
  rig.md->onRouteValue(0, 191, true, 2.0f);
  EXPECT_EQ(rig.listener.reports.size(), 1u) << "no such voice, no such id";
}

}  // namespace
