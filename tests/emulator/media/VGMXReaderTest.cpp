/*
 * Checks how VGMX documents, XML files that list chips and their timed register events, are read
 * into a song. Each test builds the XML with the chip and document helpers and writes it to a
 * temporary directory. It then loads the file through VGM::VGMX::loadVGMX via load, and compares
 * the return value, the chip identifiers, the event listing, the log or fields of the song. The
 * last groups also load through VGM::Reader, so its failure messages can be set against what
 * loadVGMX accepts.
 */
#include <gtest/gtest.h>

#include <string>

#include "RecordingMediaCallback.h"
#include "TempDir.h"
#include "VGMEvents.h"
#include "media/VGMReader.h"
#include "media/VGMX.h"

namespace {

using testing_support::chipIds;
using testing_support::eventsOf;
using testing_support::TempDir;

// Holds the document behind a unique_ptr so the parsed song outlives the TempDir that held the
// file; chips and log are copied out right after loading.
struct Loaded {
  bool result = false;
  std::string chips;
  std::string log;
  std::unique_ptr<VGM::VGMX> document;
};

// The temporary directory is removed when this returns, so callers may only inspect what loadVGMX
// already read, never the file.
Loaded load(const std::string& xml) {
  TempDir dir;
  const std::string path = dir.write("doc.vgmx", xml);
  Loaded loaded;
  loaded.document = std::make_unique<VGM::VGMX>();
  loaded.result = loaded.document->loadVGMX(path);
  loaded.chips = chipIds(*loaded.document);
  loaded.log = loaded.document->log;
  return loaded;
}

// Every chip is written with id="0" and clock="100"; extra is pasted inside the start tag, so it
// must begin with a space, as " rate=\"0\"" does.
std::string chip(const std::string& type, const std::string& events, const std::string& extra = "") {
  return "<Chip id=\"0\" type=\"" + type + "\" clock=\"100\"" + extra + ">\n" + events + "</Chip>\n";
}

std::string document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<VGM version=\"0\">\n" + body + "</VGM>\n";
}

// Each element is placed in a YM2612 chip and its events are read back at identifier 5, whatever
// the id attribute says. In v="300" p="258" only the low byte is kept: 300 is 0x12C, giving 2C,
// and 258 is 0x102, giving 02.
TEST(VGMXReader, EventAttributesInEveryForm) {
  struct Case {
    const char* element;
    const char* expected;
  } cases[] = {
      {R"(<W hv="9f" />)", "W0:00=9F"},
      {R"(<W hr="2A" hv="Ff" p="1" dt="4000000000" />)", "W4000000000:2A=FF/01"},
      {R"(<W r="42" v="200" />)", "W0:2A=C8"},
      {R"(<W bv="10000001" />)", "W0:00=81"},
      {R"(<W bv="1000000" />)", "W0:00=00"},
      {R"(<W bv="1x0y0z01" />)", "W0:00=81"},
      {R"(<W v="5" hv="10" />)", "W0:00=10"},  // the last one read wins
      {R"(<W hv="10" v="5" />)", "W0:00=05"},
      {R"(<W v="300" p="258" />)", "W0:00=2C/02"},  // low bits
      {R"(<W v="zz" dt="x" />)", "W0:00=00"},
      {R"(<W dt="0" />)", "W0:00=00"},
      {R"(<R hv="12" dt="3" />)", "R3"},
      {R"(<S dt="3" /><L /><E /><Metadata name="a" value="b" />)", ""},
  };
  // A fresh temporary file and document per case, so no event carries over between elements.
  for (const Case& c : cases) {
    Loaded loaded = load(document(chip("YM2612", std::string(c.element) + "\n")));
    ASSERT_TRUE(loaded.result) << c.element;
    EXPECT_EQ(eventsOf(*loaded.document, 5), c.expected) << c.element;
  }
}

TEST(VGMXReader, RAndDAndIEventsKeepTheirFields) {
  Loaded loaded = load(document(chip("YM2612", R"(<D hr="01" hv="02" p="1" /><I v="9" dt="2" />)")));
  const auto& events = loaded.document->song.chips.at(5).events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (VGMXEvent{0, 'D', 0x01, 0x02, 1}));
  EXPECT_EQ(events[1], (VGMXEvent{2, 'I', 0, 9, 0}));
}

// The id attributes 7 and 1 do not decide the identifiers: the type does, giving 6 and 0. The
// total of 5 is the sum of the two dt values, 2 and 3, while the version attribute of 5 is not
// kept.
TEST(VGMXReader, ChipAttributesAndTotals) {
  Loaded loaded = load(document(R"(<Chip type="YM2151" id="7" clock="3579545" rate="60" version="5">
<W dt="2" /><W dt="3" />
</Chip>
<Chip id="1" type="SN76489" clock="zz">
</Chip>
)"));
  ASSERT_TRUE(loaded.result);
  EXPECT_EQ(loaded.chips, "0,6");
  const VGMXChip& opm = loaded.document->song.chips.at(6);
  EXPECT_EQ(opm.id, 6);
  EXPECT_EQ(opm.modelName, "YM2151");
  EXPECT_EQ(opm.clock, 3579545u);
  EXPECT_EQ(opm.rate, 60u);
  EXPECT_EQ(opm.version, 0u);
  EXPECT_EQ(opm.total, 5u);
  EXPECT_EQ(opm.loopIndex, -1);
  const VGMXChip& psg = loaded.document->song.chips.at(0);
  // An unreadable clock reads as 0, the rate falls back to 44100, and the title comes from the
  // file name.
  EXPECT_EQ(psg.clock, 0u);
  EXPECT_EQ(psg.clockWritten, "zz");  // kept as written, to be named
  EXPECT_EQ(psg.rate, 44100u);
  EXPECT_EQ(loaded.document->song.trackTitle, "doc.vgmx");
}

// A repeated type takes its next identifier: YM2612 goes from 5 to 17, the four PSG names share 0
// to 3, and YM7129 has only 60.
TEST(VGMXReader, RepeatedChipTypesTakeTheirSecondIdentifiers) {
  struct Case {
    std::vector<const char*> types;
    const char* chips;
  } cases[] = {
      {{"YM2612", "YM2612"}, "5,17"},
      {{"SN76489", "SN76489", "DCSG", "Sega PSG"}, "0,1,2,3"},
      {{"AY8910", "AY8910", "AY8910", "AY8910", "AY8910"}, "31,32,33,34,35"},
      {{"DAC", "DAC", "DAC"}, "84,85,86"},
      {{"YM7129", "YM7129"}, "60"},
  };
  for (const Case& c : cases) {
    std::string body;
    for (const char* type : c.types) body += chip(type, "<W v=\"1\" dt=\"1\" />\n");
    Loaded loaded = load(document(body));
    EXPECT_EQ(loaded.chips, c.chips) << c.types[0];
  }
}

// Four PSGs fill 0 to 3 and two YM2612 take 5 and 17. The fifth PSG and the third YM2612 find no
// identifier left.
TEST(VGMXReader, ChipsBeyondTheirIdentifiersJoinTheChipReadLast) {
  std::string body;
  for (int i = 1; i <= 4; ++i) body += chip("SN76489", "<W v=\"" + std::to_string(i) + "\" dt=\"1\" />\n");
  body += chip("YM2612", "<W v=\"9\" dt=\"1\" />\n") + chip("YM2612", "<W v=\"10\" dt=\"1\" />\n");
  body += chip("SN76489", "<W v=\"5\" dt=\"1\" />\n") + chip("YM2612", "<W v=\"11\" dt=\"1\" />\n");
  Loaded loaded = load(document(body));
  EXPECT_EQ(loaded.chips, "0,1,2,3,5,17");
  // Chip 3 keeps only the fourth PSG's single write, value 4, and receives none of the later ones.
  EXPECT_EQ(eventsOf(*loaded.document, 3), "W1:00=04");
  // The fifth PSG went to the last chip read (17); the third YM2612 follows it.
  EXPECT_EQ(eventsOf(*loaded.document, 17), "W1:00=0A W1:00=05 W1:00=0B");
}

// Several names share an identifier, such as every AY-family name at 31, but the model name stays
// as written.
TEST(VGMXReader, EveryModelNameTheVGMParserGivesIsRead) {
  struct Case {
    const char* name;
    int32_t id;
  } cases[] = {
      {"Sega PSG", 0}, {"Sega GG", 0},  {"YM2203", 7},   {"YM2608", 8},   {"YM2610", 9},
      {"YM2610B", 10}, {"YMF278B", 28}, {"YMF271", 29},  {"AY8910", 31},  {"AY8912", 31},
      {"AY8913", 31},  {"YM2149", 31},  {"YM3439", 31},  {"YMZ284", 31},  {"YMZ294", 31},
      {"GBDMG", 48},   {"RP2A0X", 44},  {"RP2C33", 41},  {"Pokey", 36},   {"SCC", 59},
      {"WSwan", 51},   {"VSU-VUE", 52}, {"SAA1099", 53}, {"ES5503", 54},  {"ES5506", 55},
      {"X1-010", 56},  {"C352", 57},    {"GA20", 58},    {"MIKEY", 39},   {"DAC", 84},
      {"YMF262", 15},  {"YM3812", 11},  {"AY-3-8910", 31}, {"YM7129", 60},
  };
  for (const Case& c : cases) {
    Loaded loaded = load(document(chip(c.name, "<W v=\"1\" dt=\"1\" />\n")));
    EXPECT_EQ(loaded.chips, std::to_string(c.id)) << c.name;
    // Guards begin() against an empty map, where the chips comparison above has already failed.
    if (!loaded.document->song.chips.empty()) {
      EXPECT_EQ(loaded.document->song.chips.begin()->second.modelName, c.name);
    }
  }
}

// Writes outside any chip are dropped. So is every chip with an unknown or lowercase type, a bad
// or missing id, or no attributes, together with its events. The self-closing YM2612 adds no chip,
// and the write after it is lost.
TEST(VGMXReader, RejectedChipsTakeTheirEventsWithThem) {
  Loaded loaded = load(document(R"(<W v="7" />
<Chip id="0" type="YM2612"><W v="1" dt="1" /></Chip>
<Chip id="0" type="NoSuchChip"><W v="2" /></Chip>
<Chip id="x" type="YM2151"><W v="3" /></Chip>
<Chip type="YM2151"><W v="4" /></Chip>
<Chip><W v="5" /></Chip>
<Chip id="0" type="ym2612"><W v="6" /></Chip>
<Chip id="0" type="YM2612" /><W v="8" />
)"));
  ASSERT_TRUE(loaded.result);
  EXPECT_EQ(loaded.chips, "5");
  EXPECT_EQ(eventsOf(*loaded.document, 5), "W1:00=01");
}

// Truncated, noisy or oversized input still loads and keeps the chips read so far. A rate of 0 on
// an accepted chip refuses the whole document and drops every chip, even one read before it. The
// same rate on a skipped chip changes nothing.
TEST(VGMXReader, MalformedDocuments) {
  struct Case {
    const char* name;
    std::string xml;
    bool loads;
    const char* chips;
  } cases[] = {
      {"empty file", "", true, ""},
      {"no root", chip("YM2612", "<W v=\"1\" />"), true, "5"},
      {"cut inside a tag", document(chip("YM2612", "<W v=\"1\" />")).substr(0, 103), true, "5"},
      {"cut inside a value", "<Chip id=\"0\" type=\"YM26", true, ""},
      {"chip without events", document(chip("YM2612", "")), true, "5"},
      {"5000-byte type", document(chip(std::string(5000, 'Y'), "<W v=\"1\" />")), true, ""},
      {"5000-byte value",
       document(chip("YM2612", "<W v=\"" + std::string(5000, '1') + "\" />") + chip("YM2151", "<W />")),
       true, "5,6"},
      {"unclosed quote", document(chip("YM2612", "<W v=\"1 />")), true, "5"},
      {"binary noise", std::string("\x00\xFF<\x01>\"=/", 8), true, ""},
      {"rate 0", document(chip("YM2612", "<W v=\"1\" />", " rate=\"0\"")), false, ""},
      {"rate 0 after a good chip",
       document(chip("YM2151", "<W />") + chip("YM2612", "<W />", " rate=\"0\"")), false, ""},
      {"rate 0 on a skipped chip", document(chip("Nope", "<W />", " rate=\"0\"")), true, ""},
  };
  for (const Case& c : cases) {
    Loaded loaded = load(c.xml);
    EXPECT_EQ(loaded.result, c.loads) << c.name;
    // The song's loaded flag must always match what loadVGMX returned.
    EXPECT_EQ(loaded.document->song.loaded, c.loads) << c.name;
    EXPECT_EQ(loaded.chips, c.chips) << c.name;
  }
}

// The log must hold exactly this one line, including its newline.
TEST(VGMXReader, RateZeroIsRefusedWithAMessage) {
  Loaded loaded = load(document(chip("YM2612", "<W dt=\"5\" />", " rate=\"0\"")));
  EXPECT_FALSE(loaded.result);
  EXPECT_EQ(loaded.log, "VGMX: a chip with rate 0 cannot be played\n");
}

// A song whose heard chips let no time pass is refused as a VGM file that holds no time
// is: the song ends where the first chip heard ends, and a time of less than half a tick
// of a VGM file's 44,100 a second rounds to nothing. A chip the console leaves out gives
// the song no time, and ends nothing; a song of which nothing is heard is refused for
// its chips, as a VGM is.
TEST(VGMXReader, ASongWhoseHeardChipsHaveNoTimeIsRefused) {
  const std::string psgAt = R"(<Chip id="0" type="SN76489" clock="3579545")";
  // Two PSG writes, the second after dt ticks at the given rate, so the chip's time is dt divided
  // by rate.
  const auto psg = [&psgAt](const std::string& rate, int dt) {
    return psgAt + " rate=\"" + rate + "\"><W hv=\"90\" /><W hv=\"9F\" dt=\"" + std::to_string(dt) + "\" /></Chip>\n";
  };
  const auto ym2612 = [](const char* clock, int dt) {
    return std::string(R"(<Chip id="1" type="YM2612")") + clock + "><W hr=\"2B\" hv=\"80\" dt=\"" +
           std::to_string(dt) + "\" /></Chip>\n";
  };
  // kLeftOut gives a clock of 1,000,000 Hz, which the reader's message below calls unplayable.
  // kHeard writes no clock attribute at all.
  constexpr const char* kLeftOut = R"( clock="1000000")";
  constexpr const char* kHeard = "";
  const std::string noTime = "The file holds no music: it ends before any time of the song has passed";
  // With dt 1, rate 88200 gives 1/88200 s, exactly half of a 1/44100 tick, and plays. Rate 88201
  // falls just short and is refused. A dt of 735 at 44100 is 1/60 s.
  const struct Case {
    const char* what;
    std::string body;
    std::string failure;  // empty: the song plays
  } cases[] = {
      {"every write at its start", psg("44100", 0), noTime},
      {"a rate so high that its time rounds to nothing", psg("4000000000", 10), noTime},
      {"just under half a tick", psg("88201", 1), noTime},
      {"half a tick", psg("88200", 1), ""},
      {"a tick", psg("44100", 1), ""},
      {"a left-out chip with time beside a heard one without", psg("44100", 0) + ym2612(kLeftOut, 735), noTime},
      {"a heard chip with time beside a left-out one without", psg("44100", 735) + ym2612(kLeftOut, 0), ""},
      {"a heard chip with time beside a heard one without", psg("44100", 0) + ym2612(kHeard, 735), noTime},
      {"two heard chips with time", psg("44100", 1) + ym2612(kHeard, 735), ""},
      {"nothing heard", ym2612(kLeftOut, 0),
       "Nothing to play: the file uses only YM2612 at 1,000,000 Hz, a clock this instrument does not play"},
  };
  // The reader succeeds only when no failure is expected. loadVGMX refuses only the no-time cases,
  // so "nothing heard" loads as a document even though the reader refuses it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.write("song.vgmx", document(c.body));
    testing_support::RecordingMediaCallback client;
    VGM::Reader reader(&client, nullptr, nullptr);
    EXPECT_EQ(reader.load(path.c_str()), c.failure.empty());
    EXPECT_EQ(reader.failure(), c.failure);
    VGM::VGMX read;
    EXPECT_EQ(read.loadVGMX(path), c.failure != noTime);
    EXPECT_EQ(read.song.loaded, c.failure != noTime);
  }
}

// A missing file and a directory both fail and leave the song unloaded.
TEST(VGMXReader, FilesThatCannotBeOpenedLeaveTheDocumentAsItWas) {
  TempDir dir;
  VGM::VGMX document;
  EXPECT_FALSE(document.loadVGMX(dir.file("missing.vgmx")));
  EXPECT_FALSE(document.loadVGMX(dir.path().string()));
  EXPECT_FALSE(document.song.loaded);
  // Once loaded is set, a failed open returns that flag rather than false, so the earlier song is
  // kept as it was.
  document.song.loaded = true;
  EXPECT_TRUE(document.loadVGMX(dir.file("missing.vgmx")));
}

}  // namespace
