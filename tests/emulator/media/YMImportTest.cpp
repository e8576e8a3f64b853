#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "LhaBytes.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "VGMEvents.h"
#include "media/VGMX.h"

namespace {

using testing_support::chipIds;
using testing_support::describeEvent;
using testing_support::gzipBytes;
using testing_support::le32;
using testing_support::lhaBytes;
using testing_support::TempDir;
using testing_support::vgmBytes;
using testing_support::zipBytes;

std::string be16(uint32_t value) { return vgmBytes({int(value >> 8), int(value)}); }
std::string be32(uint32_t value) { return be16(value >> 16) + be16(value & 0xFFFF); }

// Interleaved frames: register r of frame f holds r * 16 + f % 16.
std::string frames(uint32_t count, int registers = 14) {
  std::string bytes;
  for (int reg = 0; reg < registers; ++reg)
    for (uint32_t frame = 0; frame < count; ++frame) bytes.push_back(char(reg * 16 + frame % 16));
  return bytes;
}

std::string ym6(uint32_t frameCount, uint32_t loopFrame, uint16_t rate = 50,
                const std::string& drums = be32(3) + "abc", uint16_t drumCount = 1) {
  return "YM6!LeOnArD!" + be32(frameCount) + be32(1) + be16(drumCount) + be32(2000000) +
         be16(rate) + be32(loopFrame) + be16(2) + "xx" + drums + std::string("Name\0Author\0Comment\0", 20) +
         frames(frameCount, 16) + "End!";
}

using Song = std::vector<std::array<uint8_t, 16>>;

// Frames whose register r holds r * 16 + frame, apart from the shapes given for the
// first frames.
Song songOf(size_t count, const std::vector<uint8_t>& shapes = {}) {
  Song song(count);
  for (size_t frame = 0; frame < count; ++frame)
    for (size_t reg = 0; reg < 16; ++reg) song[frame][reg] = uint8_t(reg * 16 + frame);
  for (size_t frame = 0; frame < shapes.size(); ++frame) song[frame][13] = shapes[frame];
  return song;
}

// The first registers of each frame, register by register (interleaved) or frame by frame.
std::string layOut(const Song& song, bool interleaved, size_t registers) {
  std::string data;
  for (size_t outer = 0; outer < (interleaved ? registers : song.size()); ++outer)
    for (size_t inner = 0; inner < (interleaved ? song.size() : registers); ++inner)
      data.push_back(char(interleaved ? song[inner][outer] : song[outer][inner]));
  return data;
}

// A YM5 or YM6 header and texts; bit 0 of the attributes set means interleaved frames.
std::string taggedHead(const char* tag, uint32_t frameCount, uint32_t attributes, uint32_t loopFrame = 0) {
  return std::string(tag) + "LeOnArD!" + be32(frameCount) + be32(attributes) + be16(0) + be32(2000000) + be16(50) +
         be32(loopFrame) + be16(0) + std::string("N\0A\0C\0", 6);
}

// A YM5 or YM6 image.
std::string tagged(const char* tag, const Song& song, uint32_t attributes, uint32_t loopFrame = 0) {
  return taggedHead(tag, uint32_t(song.size()), attributes, loopFrame) + layOut(song, attributes & 1, 16) + "End!";
}

// A YM4 image, whose frames are always interleaved.
std::string ym4Of(const Song& song, uint32_t loopFrame = 0) {
  return "YM4!LeOnArD!" + be32(uint32_t(song.size())) + be32(1) + be32(0) + be32(loopFrame) +
         std::string("N\0A\0C\0", 6) + layOut(song, true, 16) + "End!";
}

// The image with its closing "End!" put aside.
std::string withoutEnd(const std::string& image) { return image.substr(0, image.size() - 4); }

// The events of a song of songOf that loops at frame 0: registers 0-13 of every frame,
// one frame a tick, between the loop and end markers.
std::string loopedEvents(const Song& song) {
  std::string text = "S0 L0";
  char entry[32];
  for (const auto& frame : song)
    for (int reg = 0; reg < 14; ++reg) {
      snprintf(entry, sizeof entry, " W%d:%02X=%02X", reg == 0 ? 1 : 0, reg, frame[reg]);
      text += entry;
    }
  return text + " E0";
}

// The envelope shapes written, as "frame:value" in order.
std::string shapeWrites(const VGMXChip& chip) {
  std::string text;
  uint64_t ticks = 0;
  char entry[32];
  for (const VGMXEvent& event : chip.events) {
    ticks += event.delta;  // the first write of frame f ends tick f + 1
    if (event.kind != 'W' || event.reg != 13) continue;
    snprintf(entry, sizeof entry, "%s%u:%02X", text.empty() ? "" : " ", unsigned(ticks - 1), event.value);
    text += entry;
  }
  return text;
}

std::string ym4(uint32_t frameCount, uint32_t loopFrame) {
  return "YM4!LeOnArD!" + be32(frameCount) + be32(1) + be32(0) + be32(loopFrame) +
         std::string("N\0A\0C\0", 6) + frames(frameCount) + "End!";
}

struct Imported {
  bool result = false;
  std::unique_ptr<VGM::VGMX> document = std::make_unique<VGM::VGMX>();
  const VGMXChip* chip() const {
    auto found = document->song.chips.find(31);
    return found == document->song.chips.end() ? nullptr : &found->second;
  }
};

Imported importFile(const std::string& fileBytes, const std::string& name = "tune.ym") {
  TempDir dir;
  Imported imported;
  imported.result = imported.document->importYM(dir.write(name, fileBytes));
  return imported;
}

Imported importZipped(const std::string& member) {
  return importFile(zipBytes({{"tune.ym", member}}));
}

TEST(YMImport, YM3FramesBecomeFourteenWritesEach) {
  Imported imported = importZipped("YM3!" + frames(100));
  ASSERT_TRUE(imported.result);
  EXPECT_TRUE(imported.document->song.loaded);
  const VGMXChip* chip = imported.chip();
  ASSERT_NE(chip, nullptr);
  ASSERT_EQ(chip->events.size(), 1u + 1400u);
  EXPECT_EQ(describeEvent(chip->events[0]), "S0");
  EXPECT_EQ(describeEvent(chip->events[1]), "W1:00=00");
  EXPECT_EQ(describeEvent(chip->events[2]), "W0:01=10");
  EXPECT_EQ(describeEvent(chip->events[14]), "W0:0D=D0");
  EXPECT_EQ(describeEvent(chip->events[15 + 14 * 4]), "W1:00=05");  // frame 5
  EXPECT_EQ(describeEvent(chip->events.back()), "W0:0D=D3");        // frame 99
  EXPECT_EQ(chip->total, 100u);
  EXPECT_EQ(chip->modelName, "AY-3-8910");
  EXPECT_EQ(chip->familyName, "");
  EXPECT_EQ(chip->clock, 2000000u) << "the Atari ST's clock and frame rate";
  EXPECT_EQ(chip->rate, 50u);
  EXPECT_EQ(chip->loopIndex, -1);
  const VGMXSong& song = imported.document->song;
  EXPECT_EQ(song.loopEnd, -1);
  EXPECT_EQ(song.game, "YM3! import");
  EXPECT_EQ(song.trackTitle, "tune");
}

TEST(YMImport, YM6LoopsAtItsLoopFrameWithTheHeadersClockAndRate) {
  Imported imported = importZipped(ym6(30, 20));
  ASSERT_TRUE(imported.result);
  const VGMXChip* chip = imported.chip();
  ASSERT_NE(chip, nullptr);
  ASSERT_EQ(chip->events.size(), 1u + 30u * 14u + 2u);
  const size_t loopAt = 1 + 20 * 14;
  EXPECT_EQ(chip->loopIndex, int64_t(loopAt));
  EXPECT_EQ(describeEvent(chip->events[loopAt]), "L0");
  EXPECT_EQ(describeEvent(chip->events[loopAt + 1]), "W1:00=04");
  EXPECT_EQ(describeEvent(chip->events.back()), "E0");
  EXPECT_EQ(chip->clock, 2000000u);
  EXPECT_EQ(chip->rate, 50u);
  const VGMXSong& song = imported.document->song;
  EXPECT_EQ(song.loopStart, 20);
  EXPECT_EQ(song.loopEnd, 30);
  EXPECT_EQ(song.author, "Author");
  EXPECT_EQ(song.notes, "Comment");
  EXPECT_EQ(song.game, "YM6! import");
}

// A frame that leaves the envelope alone holds 0xFF as its shape. It writes registers
// 0-12 only, so the envelope runs on rather than restarting every frame; any other shape
// is written, and restarts it.
TEST(YMImport, AShapeOfFFIsNotWritten) {
  const Song song = songOf(6, {0x0E, 0xFF, 0xFF, 0x0A, 0xFF, 0x00});
  const std::string ym4Image = ym4Of(song);
  struct Case {
    const char* name;
    std::string file;
    size_t markers;
  } cases[] = {
      {"YM2!", gzipBytes("YM2!" + layOut(song, true, 14)), 0},
      {"YM3!", lhaBytes({{"a.ym", "YM3!" + layOut(song, true, 14)}}), 0},
      {"YM3b", zipBytes({{"a.ym", "YM3b" + layOut(song, true, 14) + le32(1)}}), 2},
      {"YM4!", zipBytes({{"a.ym", ym4Image}}), 2},
      {"YM5!", lhaBytes({{"a.ym", tagged("YM5!", song, 1)}}), 2},
      {"YM6!", lhaBytes({{"a.ym", tagged("YM6!", song, 1)}}), 2},
  };
  for (const Case& c : cases) {
    Imported imported = importFile(c.file);
    ASSERT_TRUE(imported.result) << c.name;
    const VGMXChip& chip = *imported.chip();
    EXPECT_EQ(shapeWrites(chip), "0:0E 3:0A 5:00") << c.name;
    EXPECT_EQ(chip.events.size(), 1 + 6 * 13 + 3 + c.markers) << c.name;
    EXPECT_EQ(chip.total, 6u) << c.name << ": every frame still lasts its tick";
  }
}

// YM5 and YM6 say in bit 0 of their attributes whether the frames are interleaved; the
// same song stored either way gives the same events.
TEST(YMImport, FramesAreReadInTheOrderTheAttributesGive) {
  const Song song = songOf(7);
  for (const char* tag : {"YM5!", "YM6!"}) {
    Imported interleaved = importZipped(tagged(tag, song, 0x05));
    ASSERT_TRUE(interleaved.result) << tag;
    // Register 5 of frame 4, after the start and loop markers and four frames of 14 writes.
    EXPECT_EQ(describeEvent(interleaved.chip()->events[2 + 4 * 14 + 5]), "W0:05=54") << tag;
    for (uint32_t attributes : {0x00u, 0x04u, 0xFFFFFFFEu}) {
      Imported frameByFrame = importZipped(tagged(tag, song, attributes));
      ASSERT_TRUE(frameByFrame.result) << tag << " " << attributes;
      EXPECT_EQ(testing_support::describeEvents(*frameByFrame.chip()), testing_support::describeEvents(*interleaved.chip()))
          << tag << " " << attributes;
    }
  }
}

// Images in published collections sometimes hold every frame their header counts but end
// with zeros, or nothing, where "End!" belongs: they play. Without the mark only frames
// cut short are refused.
TEST(YMImport, ImagesWithoutEndPlayWhenEveryFrameIsThere) {
  const Song song = songOf(5);
  const struct Image {
    const char* name;
    std::string image;
    size_t frameBytesRead;  // interleaved frames are read up to register 13
  } images[] = {
      {"YM4!", ym4Of(song), 14},
      {"YM5! interleaved", tagged("YM5!", song, 1), 14},
      {"YM5! frame by frame", tagged("YM5!", song, 0), 16},
      {"YM6! interleaved", tagged("YM6!", song, 1), 14},
      {"YM6! frame by frame", tagged("YM6!", song, 0), 16},
  };
  for (const Image& image : images) {
    const size_t frameStart = image.image.size() - 4 - song.size() * 16;
    const size_t lastByteRead = frameStart + song.size() * image.frameBytesRead;
    const struct Ending {
      const char* name;
      std::string member;
    } playing[] = {
        {"with End!", image.image},
        {"four zero bytes for End!", withoutEnd(image.image) + std::string(4, '\0')},
        {"nothing after the frames", withoutEnd(image.image)},
        {"nothing after the last byte read", image.image.substr(0, lastByteRead)},
    };
    for (const Ending& ending : playing) {
      Imported imported = importZipped(ending.member);
      ASSERT_TRUE(imported.result) << image.name << ", " << ending.name << ": " << imported.document->failure;
      EXPECT_TRUE(imported.document->song.loaded) << image.name << ", " << ending.name;
      const VGMXChip& chip = *imported.chip();
      EXPECT_EQ(chip.total, song.size()) << image.name << ", " << ending.name;
      EXPECT_EQ(testing_support::describeEvents(chip), loopedEvents(song)) << image.name << ", " << ending.name;
      const bool marked = ending.member.ends_with("End!");
      EXPECT_EQ(imported.document->log.find("\"End!\"") != std::string::npos, !marked)
          << image.name << ", " << ending.name << ": a missing mark is noted in the log";
    }
    // One byte of the frames missing, with no mark: the frames are cut.
    Imported cut = importZipped(image.image.substr(0, lastByteRead - 1));
    EXPECT_FALSE(cut.result) << image.name;
    EXPECT_FALSE(cut.document->song.loaded) << image.name;
    EXPECT_EQ(chipIds(*cut.document), "") << image.name;
    EXPECT_EQ(cut.document->failure, "The YM image is damaged: frame count beyond the data") << image.name;
    EXPECT_EQ(cut.document->log, "YM: frame count beyond the data\n") << image.name;
  }
}

TEST(YMImport, OtherTagsAndContainers) {
  struct Case {
    const char* name;
    std::string file;
    size_t events;
    int64_t loopIndex;
  } cases[] = {
      {"YM2! in gzip", gzipBytes("YM2!" + frames(3) + "xy"), 1 + 3 * 14, -1},
      // As YM files are published: one image in an LHA archive.
      {"YM6! in LHA, compressed", lhaBytes({{"tune.ym", ym6(40, 3)}}), 1 + 40 * 14 + 2, 1 + 3 * 14},
      {"YM3! in LHA, stored", lhaBytes({{"TUNE.YM", "YM3!" + frames(5), false}}), 1 + 5 * 14, -1},
      {"YM3b", zipBytes({{"a.ym", "YM3b" + frames(4) + le32(2)}}), 1 + 4 * 14 + 2, 1 + 2 * 14},
      {"YM3b loop beyond", zipBytes({{"a.ym", "YM3b" + frames(4) + le32(9)}}), 1 + 4 * 14 + 1, -1},
      {"YM4!", zipBytes({{"a.ym", ym4(5, 0)}}), 1 + 5 * 14 + 2, 1},
      {"YM5! without drums", zipBytes({{"a.ym", "YM5" + ym6(2, 7, 50, "", 0).substr(3)}}), 1 + 2 * 14 + 1, -1},
      {"unknown tag", zipBytes({{"a.ym", "YM7!" + frames(2)}}), 1, -1},
  };
  for (const Case& c : cases) {
    Imported imported = importFile(c.file);
    ASSERT_TRUE(imported.result) << c.name;
    ASSERT_NE(imported.chip(), nullptr) << c.name;
    EXPECT_EQ(imported.chip()->events.size(), c.events) << c.name;
    EXPECT_EQ(imported.chip()->loopIndex, c.loopIndex) << c.name;
    EXPECT_EQ(imported.chip()->events.capacity(), c.events) << c.name << ": room for just the song's events";
  }
}

TEST(YMImport, RefusalsSayWhy) {
  const struct Case {
    const char* what;
    std::string file;
    const char* reason;
  } cases[] = {
      {"plain image", "YM3!" + frames(10), "This YM file is not packed"},
      {"two images", lhaBytes({{"a.ym", "YM3!" + frames(2)}, {"b.ym", "YM3!" + frames(2)}}), "holds 2 files"},
      {"damaged LHA", lhaBytes({{"a.ym", ym6(4, 1)}}).substr(0, 60), "packing is damaged"},
      {"damaged gzip", gzipBytes("YM3!" + frames(2)).substr(0, 20), "cannot be unpacked"},
      // The frames start at byte 63; four interleaved frames are read from 56 bytes.
      {"no End!, frames cut", lhaBytes({{"a.ym", ym6(4, 1).substr(0, 63 + 4 * 14 - 1)}}),
       "frame count beyond the data"},
      {"texts cut", lhaBytes({{"a.ym", ym6(4, 1).substr(0, 43) + "TTTTEnd!"}}), "texts cut short"},
      // Each frame takes seven times its size as events: a limit keeps a song's memory bounded.
      {"over 1048576 frames", gzipBytes("YM3!" + std::string(14 * 1048577, '\0')),
       "The YM song is too long: it holds 1048577 frames"},
      {"over 1048576 frames, no End!", gzipBytes(taggedHead("YM6!", 1048577, 1) + std::string(14 * 1048577, '\0')),
       "The YM song is too long: it holds 1048577 frames"},
  };
  for (const Case& c : cases) {
    Imported imported = importFile(c.file);
    EXPECT_FALSE(imported.result) << c.what;
    EXPECT_NE(imported.document->failure.find(c.reason), std::string::npos) << c.what << ": " << imported.document->failure;
  }
  // A tracker image reads, with nothing in it to play; the reason waits for the player.
  Imported tracker = importFile(lhaBytes({{"a.ym", "YMT1" + frames(2)}}));
  EXPECT_TRUE(tracker.result);
  EXPECT_NE(tracker.document->failure.find("\"YMT1\" are not played"), std::string::npos) << tracker.document->failure;
}

// The kind of an image that is not played is its first four bytes, whatever they hold:
// named escaped, so that control bytes never reach a terminal or a log raw.
TEST(YMImport, AnUnknownKindIsNamedEscaped) {
  const struct Case {
    std::string kind;
    const char* named;
  } cases[] = {
      {"YMT1", "\"YMT1\""},
      {"\x1b[2J", "\"\\x1b[2J\""},
      {"\x1b" "c\r\n", "\"\\x1bc\\x0d\\x0a\""},
      {std::string("Y\0\x9b!", 4), "\"Y\\x00\\x9b!\""},
  };
  for (const Case& c : cases) {
    Imported imported = importFile(lhaBytes({{"a.ym", c.kind + frames(2)}}));
    EXPECT_TRUE(imported.result) << c.named;
    EXPECT_EQ(imported.document->failure, "YM images of the kind " + std::string(c.named) + " are not played");
  }
}

TEST(YMImport, OnlyOneMemberArchivesAreRead) {
  EXPECT_FALSE(importFile("YM3!" + frames(10)).result);
  EXPECT_FALSE(importFile(zipBytes({{"a.ym", "YM3!" + frames(2)}, {"b.ym", "YM3!" + frames(2)}})).result);
  EXPECT_FALSE(importFile(zipBytes({})).result);
  Imported missing;
  TempDir dir;
  EXPECT_FALSE(missing.document->importYM(dir.file("none.ym")));
  EXPECT_FALSE(missing.document->song.loaded);
}

TEST(YMImport, MalformedMembers) {
  const std::string good = ym6(4, 1);
  struct Case {
    const char* name;
    std::string member;
    const char* log;
  } cases[] = {
      {"under 4 bytes", "YM3", "YM: file too short\n"},
      {"YM3b under 8 bytes", "YM3b123", "YM: loop frame cut short\n"},
      {"YM6 header cut", good.substr(0, 30) + "End!", "YM: header cut short\n"},
      {"YM4 header cut", ym4(1, 0).substr(0, 27) + "End!", "YM: header cut short\n"},
      {"rate 0", ym6(4, 1, 0), "YM: frame rate 0\n"},
      {"digidrum past the end", ym6(4, 1, 50, be32(0xFFFFFFF0) + "abc"), "YM: digidrums cut short\n"},
      {"many digidrums", ym6(4, 1, 50, be32(3) + "abc", 0xFFFF), "YM: digidrums cut short\n"},
      {"additional data past the end", good.substr(0, 32) + be16(0xFFFF) + good.substr(34),
       "YM: digidrums cut short\n"},
      {"texts without end", good.substr(0, 43) + std::string(8, 'T') + "End!", "YM: texts cut short\n"},
      {"frame count past the data", good.substr(0, 12) + be32(100) + good.substr(16),
       "YM: frame count beyond the data\n"},
      {"huge frame count", good.substr(0, 12) + be32(0xFFFFFFFF) + good.substr(16),
       "YM: frame count beyond the data\n"},
      // Four frames of 14 bytes: enough when interleaved, short when frame by frame.
      {"frames cut short, frame by frame", tagged("YM6!", songOf(4), 0).substr(0, 40 + 56) + "End!",
       "YM: frame count beyond the data\n"},
  };
  for (const Case& c : cases) {
    // Each fault is found whether or not the image closes with "End!".
    std::vector<std::string> members = {c.member};
    if (c.member.ends_with("End!")) members.push_back(withoutEnd(c.member));
    for (const std::string& member : members) {
      const std::string name = c.name + std::string(member.ends_with("End!") ? "" : ", no End!");
      Imported imported = importZipped(member);
      EXPECT_FALSE(imported.result) << name;
      EXPECT_FALSE(imported.document->song.loaded) << name;
      EXPECT_EQ(chipIds(*imported.document), "") << name;
      EXPECT_EQ(imported.document->log, c.log) << name;
    }
  }
}

}  // namespace
