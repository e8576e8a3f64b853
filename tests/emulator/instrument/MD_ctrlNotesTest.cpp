// Notes on the chips: what a MIDI note becomes on the voice consoles, which consoles
// render, and how every register write reaches a console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "ConsoleInstrumentRig.h"
#include "synth/LayerManager.h"

namespace {

using instrument_test::ConsoleInstrumentRig;
using Write = instrument_test::RecordingChip::Write;

// The writes of a console to its YM2612, in order.
std::vector<Write> fmWrites(const std::vector<Write>& writes) {
  // Ports 0 and 1 are the YM2612's two register banks; writes on higher ports (the PSG's on port
  // 2, as the PSG test reads them) are dropped, so only FM writes are compared in order.
  std::vector<Write> fm;
  std::copy_if(writes.begin(), writes.end(), std::back_inserter(fm), [](const Write& w) { return w.port < 2; });
  return fm;
}

TEST(MD_ctrlNotes, NoteOnWritesTheA440NoteOnConsoleZero) {
  ConsoleInstrumentRig rig;
  rig.activate();
  rig.md->processMidi(0x90, 69, 127);
  EXPECT_EQ(rig.last(0, 0xA4), 0x24);
  EXPECT_EQ(rig.last(0, 0xA0), 0x3B);
  // Operator total levels: three sit at full attenuation (0x7F) and the one at 0x4C at none, so a
  // single operator sounds.
  EXPECT_EQ(rig.last(0, 0x40), 0x7F);
  EXPECT_EQ(rig.last(0, 0x48), 0x7F);
  EXPECT_EQ(rig.last(0, 0x44), 0x7F);
  EXPECT_EQ(rig.last(0, 0x4C), 0x00);
  // The key register sees exactly a key-off of channel 1 and then a key-on with all four operator
  // bits (0xF0), and no other channel.
  EXPECT_EQ(rig.all(0, 0x28), (std::vector<uint32_t>{0x00, 0xF0}));
  const std::vector<Write> writes = fmWrites(rig.writes(0));
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[writes.size() - 2], (Write{0x28, 0x00, 0}));
  EXPECT_EQ(writes.back(), (Write{0x28, 0xF0, 0})) << "the key goes on last";
  // A single note occupies one voice console, so every other console stays unwritten.
  for (size_t c = 1; c < MD_ctrl::kConsoles; ++c) EXPECT_TRUE(rig.writes(c).empty()) << c;
  // The shadow copy follows the console's writes, so state can be read back from shadows rather
  // than from logs.
  EXPECT_EQ(rig.md->shadows[0].regs[0][0xA4], 0x24);
  EXPECT_EQ(rig.md->shadows[0].regs[0][0x28], 0xF0);

  // The release reaches every layer that voice manager 0 feeds: in channel mode 1 that
  // is all ten, so every FM channel keys off.
  rig.forget();
  rig.md->processMidi(0x80, 69, 0);
  // Key-off codes skip 3 and 7, which address no YM2612 channel, so these six values cover its six
  // FM channels.
  EXPECT_EQ(rig.all(0, 0x28), (std::vector<uint32_t>{0x00, 0x01, 0x02, 0x04, 0x05, 0x06}));
  for (size_t c = 1; c < MD_ctrl::kConsoles; ++c) EXPECT_TRUE(rig.writes(c).empty()) << c;
}

TEST(MD_ctrlNotes, ActiveLayersKeyOnTogether) {
  ConsoleInstrumentRig rig;
  rig.activate();
  QNT::LayerManager& layers = *rig.md->layerManager();
  // Layers 1 and 5 join the layer already active, so one note keys three channels.
  for (uint64_t l : {1, 5}) layers.setLayerParameter(l, QNT::LayerManager::kActive, 1.0f);
  rig.md->processMidi(0x90, 60, 100);
  // Channels 1, 2 and 6 key on: codes 0, 1 and 6 with all four operators.
  std::vector<uint32_t> keysOn;
  // Only key-ons (operator bits set) are kept, dropping the key-offs before them; sorting removes
  // any dependence on the order the layers are served.
  for (uint32_t value : rig.all(0, 0x28))
    if (value & 0xF0) keysOn.push_back(value);
  std::sort(keysOn.begin(), keysOn.end());
  EXPECT_EQ(keysOn, (std::vector<uint32_t>{0xF0, 0xF1, 0xF6}));
}

TEST(MD_ctrlNotes, NotesSpreadOverTheVoiceConsoles) {
  ConsoleInstrumentRig rig;
  rig.activate();
  const uint8_t chord[] = {60, 64, 67};
  // Three notes held at once; each takes a voice console of its own, so three shadows show the
  // key-on 0xF0.
  for (uint8_t key : chord) rig.md->processMidi(0x90, key, 100);
  size_t sounding = 0;
  for (size_t c = 0; c < MD_ctrl::kVoiceConsoles; ++c)
    if (rig.md->shadows[c].regs[0][0x28] == 0xF0) ++sounding;
  EXPECT_EQ(sounding, 3u);
  // Console 6 is the media console and takes no notes.
  EXPECT_TRUE(rig.writes(6).empty());
}

TEST(MD_ctrlNotes, ARepeatedNoteSkipsThePitchWrite) {
  ConsoleInstrumentRig rig;
  rig.activate();
  // With one voice the repeated note lands on the same console, whose frequency registers still
  // hold the pitch.
  rig.md->setAllVoiceCounts(1);
  rig.md->processMidi(0x90, 69, 127);
  const size_t firstFrequencyWrites = rig.all(0, 0xA4).size();
  rig.md->processMidi(0x80, 69, 0);
  rig.forget();
  rig.md->processMidi(0x90, 69, 127);
  const size_t repeatedFrequencyWrites = rig.all(0, 0xA4).size();
  // The repeat writes 0xA4 once less than the first note, yet 0xA0 still ends at 0x3B and the key
  // still goes off then on.
  EXPECT_EQ(repeatedFrequencyWrites + 1, firstFrequencyWrites);
  EXPECT_EQ(rig.last(0, 0xA0), 0x3B);
  EXPECT_EQ(rig.all(0, 0x28), (std::vector<uint32_t>{0x00, 0xF0}));
}

TEST(MD_ctrlNotes, PsgLayersPlayTheNoteOnTheToneChannel) {
  ConsoleInstrumentRig rig;
  rig.activate();
  rig.md->layerManager()->setLayerParameter(6, QNT::LayerManager::kActive, 1.0f);
  rig.md->processMidi(0x90, 69, 127);
  // 3579545 / (32 x 440) = 254.2: period 254 (0x0FE) on tone channel 1.
  const std::vector<uint32_t> psg = rig.all(0, 0, 2);
  // The latch byte carries the period's low four bits (0xE) and the byte after it the high bits
  // (0x0F), together 0x0FE.
  const auto latch = std::find(psg.begin(), psg.end(), 0x8Eu);
  ASSERT_NE(latch, psg.end());
  ASSERT_NE(latch + 1, psg.end());
  EXPECT_EQ(*(latch + 1), 0x0Fu);
  // The last attenuation byte (0x9n) is what the channel is left at; 0x9F is the chip's silent
  // level.
  const auto attenuation =
      std::find_if(psg.rbegin(), psg.rend(), [](uint32_t b) { return (b & 0xF0) == 0x90; });
  ASSERT_NE(attenuation, psg.rend());
  EXPECT_NE(*attenuation, 0x9Fu) << "tone channel 1 is not silent";
}

struct LegatoCase {
  uint32_t version;
  uint64_t layer;
  bool writes;
};

TEST(MD_ctrlNotes, LegatoLevelOnPsgLayersDependsOnTheVersion) {
  // Version 1113 writes nothing for legato on layers 6, 7 and 9 but does on layer 0; from 1114
  // layers 6 and 7 write, and 1104 writes on layer 3.
  const LegatoCase cases[] = {
      {1113, 6, false}, {1113, 7, false}, {1113, 9, false}, {1114, 6, true},
      {1114, 7, true},  {1113, 0, true},  {1104, 3, true},
  };
  for (const LegatoCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " layer " << c.layer);
    ConsoleInstrumentRig rig;
    rig.activate(static_cast<int32_t>(c.version));
    rig.md->legatoOn(0, c.layer);
    EXPECT_EQ(!rig.writes(0).empty(), c.writes);
  }
}

TEST(MD_ctrlNotes, LayerCapabilities) {
  ConsoleInstrumentRig rig;
  // Asked without activate(): every layer reports 15 except layer 9, which reports 12.
  for (uint64_t layer = 0; layer < MD_ctrl::kLayerCount; ++layer)
    EXPECT_EQ(rig.md->layerCapabilities(layer), layer == 9 ? 12 : 15) << layer;
}

TEST(MD_ctrlNotes, LayerReportsReachTheListener) {
  ConsoleInstrumentRig rig;
  rig.activate();
  rig.md->layerManager()->setLayerParameterAndNotify(2, QNT::LayerManager::kActive, 1.0f);
  EXPECT_NE(std::find(rig.listener.reports.begin(), rig.listener.reports.end(), "layer 2 0 0 1.000000"),
            rig.listener.reports.end());
  // Switching a layer on with notify also sends a key map, in which key 60 maps to 1.
  ASSERT_FALSE(rig.listener.keyMaps.empty());
  EXPECT_EQ(rig.listener.keyMaps.back()[60], 1);
}

TEST(MD_ctrlVoiceCount, ConsolesFollowTheVoiceCount) {
  ConsoleInstrumentRig rig;
  rig.activate();
  // Voice count 3 enables consoles 0 to 2 and disables every other, the media console 6 included.
  rig.md->setLayerVoiceCount(0, 3);
  for (size_t c = 0; c < MD_ctrl::kConsoles; ++c) EXPECT_EQ(rig.md->chipEnabled(c), c < 3) << c;

  std::vector<int32_t> left(64), right(64);
  int32_t* channels[2] = {left.data(), right.data()};
  rig.forget();
  rig.md->render(channels, 2, 64);
  std::vector<std::string> rendered;
  // Render lines start with a five-character chip name; sorting and unique reduce them to the set
  // rendered, exactly three chips.
  for (const std::string& line : rig.log)
    if (line.find("render") != std::string::npos) rendered.push_back(line.substr(0, 5));
  std::sort(rendered.begin(), rendered.end());
  rendered.erase(std::unique(rendered.begin(), rendered.end()), rendered.end());
  EXPECT_EQ(rendered, (std::vector<std::string>{"chip1", "chip2", "chip3"}));

  // A count of 0 turns every console off; a count of 6 turns every voice console back on.
  rig.md->setLayerVoiceCount(0, 0);
  for (size_t c = 0; c < MD_ctrl::kConsoles; ++c) EXPECT_FALSE(rig.md->chipEnabled(c)) << c;
  rig.md->setLayerVoiceCount(0, 6);
  for (size_t c = 0; c < MD_ctrl::kVoiceConsoles; ++c) EXPECT_TRUE(rig.md->chipEnabled(c)) << c;
}

TEST(MD_ctrlVoiceCount, NoActiveLayerRendersNoVoiceConsole) {
  ConsoleInstrumentRig rig;
  rig.activate();
  rig.md->setChipEnabled(6, true);
  // With layer 0 off, a voice count of 6 still enables no voice console, while the media console
  // keeps its own state.
  rig.md->layerManager()->setLayerParameter(0, QNT::LayerManager::kActive, 0.0f);
  rig.md->setLayerVoiceCount(0, 6);
  for (size_t c = 0; c < MD_ctrl::kVoiceConsoles; ++c) EXPECT_FALSE(rig.md->chipEnabled(c)) << c;
  EXPECT_TRUE(rig.md->chipEnabled(6)) << "the media console is not the voice count's";
}

// A voice count changed while every layer is off must not leave the consoles off for
// good: the next layer switched on plays on the consoles of that count.
TEST(MD_ctrlVoiceCount, SwitchingALayerOnRendersTheVoiceConsolesAgain) {
  ConsoleInstrumentRig rig;
  rig.activate();
  QNT::LayerManager& layers = *rig.md->layerManager();
  layers.setLayerParameter(0, QNT::LayerManager::kActive, 0.0f);
  // The count of 2 is kept though nothing is enabled while every layer is off.
  rig.md->setLayerVoiceCount(0, 2);
  for (size_t c = 0; c < MD_ctrl::kVoiceConsoles; ++c) EXPECT_FALSE(rig.md->chipEnabled(c)) << c;

  // Switching any layer on applies the stored count: consoles 0 and 1 only.
  layers.setLayerParameter(3, QNT::LayerManager::kActive, 1.0f);
  for (size_t c = 0; c < MD_ctrl::kVoiceConsoles; ++c) EXPECT_EQ(rig.md->chipEnabled(c), c < 2) << c;
  layers.setLayerParameter(3, QNT::LayerManager::kActive, 0.0f);
  for (size_t c = 0; c < MD_ctrl::kVoiceConsoles; ++c)
    EXPECT_EQ(rig.md->chipEnabled(c), c < 2) << c << ": switching off lets release tails play out";
  layers.setLayerParameter(3, QNT::LayerManager::kActive, 1.0f);
  // A new count while a layer is active takes effect at once.
  rig.md->setLayerVoiceCount(0, 4);
  for (size_t c = 0; c < MD_ctrl::kVoiceConsoles; ++c) EXPECT_EQ(rig.md->chipEnabled(c), c < 4) << c;
}

struct WriteCase {
  uint64_t chip;
  uint8_t reg;
  uint8_t value;
  uint64_t port;
  bool reachesConsole;
  bool shadowed;
};

TEST(MD_ctrlWrite, WritesAreShadowedOnFmPortsAndAppliedAtOnce) {
  const WriteCase cases[] = {
      {0, 0x30, 0x71, 0, true, true}, {5, 0xB2, 0x07, 1, true, true}, {6, 0x40, 0x10, 1, true, true},
      {2, 0x00, 0x9F, 2, true, false}, {6, 0x07, 0x38, 3, true, false}, {7, 0x30, 0x71, 0, false, false},
      {100, 0x30, 0x71, 1, false, false},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chip << " port " << c.port);
    ConsoleInstrumentRig rig;
    // A copy of every shadow before the write; the loop below requires every byte except the
    // written register to stay unchanged.
    const auto shadows = rig.md->shadows;
    rig.md->write(c.chip, c.reg, c.value, c.port);
    if (c.reachesConsole) {
      ASSERT_EQ(rig.writes(c.chip).size(), 1u);
      EXPECT_EQ(rig.writes(c.chip)[0], (Write{c.reg, c.value, c.port}));
    } else {
      // A write to a chip out of range leaves the log empty: no console sees it.
      EXPECT_TRUE(rig.log.empty());
    }
    for (size_t s = 0; s < MD_ctrl::kConsoles; ++s) {
      for (uint64_t p = 0; p < 2; ++p) {
        const bool target = c.shadowed && s == c.chip && p == c.port;
        for (int r = 0; r < 256; ++r) {
          const uint8_t expected = target && r == c.reg ? c.value : shadows[s].regs[p][r];
          ASSERT_EQ(rig.md->shadows[s].regs[p][r], expected) << s << ":" << p << ":" << r;
        }
      }
    }
  }
}

TEST(MD_ctrlDacPitch, VoicePitchScalesTheBankRate) {
  ConsoleInstrumentRig rig;
  rig.activate();
  QNT::LayerManager& layers = *rig.md->layerManager();
  // Only layer 5 plays, with DAC mode on and its console-0 sub pointed at the first DAC sub, so
  // the note drives the DAC rather than FM.
  layers.setLayerParameter(0, QNT::LayerManager::kActive, 0.0f);
  layers.setLayerParameter(5, QNT::LayerManager::kActive, 1.0f);
  rig.md->setDacMode(true);
  rig.md->layerSubs[0][5] = rig.md->dacSubs[0].get();
  const float bankRate = rig.md->dacSubs[0]->bankSampleRate();
  rig.md->processMidi(0x90, 60, 100);
  // step() is the reciprocal of the playback rate: at 0 cents it equals 1 / bankRate, e.g.
  // 0.000125 for a bank rate of 8000.
  EXPECT_FLOAT_EQ(rig.md->dacSubs[0]->step(), 1.0f / bankRate) << "0 cents keep the bank's rate";
  rig.md->processMidi(0x80, 60, 0);
  // Transposing by 12 semitones (1200 cents) should double the rate, so 1 / step must reach 2 x
  // bankRate within 0.01.
  layers.setLayerParameter(5, QNT::LayerManager::kTranspose, 12.0f);
  rig.md->resetVoices();
  rig.md->processMidi(0x90, 60, 100);
  const float doubled = 1.0f / rig.md->dacSubs[0]->step();
  EXPECT_NEAR(doubled, 2.0f * bankRate, 0.01f) << "+1200 cents double it";
  // FM channel 6 took none of it.
  EXPECT_EQ(rig.md->shadows[0].regs[1][0xA6], 0);
}

}  // namespace
