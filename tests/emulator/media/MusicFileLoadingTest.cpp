/*
 * Tests VGM::VGMX::loadByExtension and fetchSong on files built in a temporary directory from VGM,
 * gzip, zip, zip64, 7z, LHA, DRO, YM, VGMX and log bytes. A single file must load straight into
 * document.song and leave archive null. An archive, whether named as one or as a song, must list
 * its member songs in order in archiveMembers and parse one only when it is fetched; nested
 * archives are listed by path. fetchSong hands back document.song itself, so each fetch replaces
 * the last song, and the events are checked right after it. A refused file must make
 * loadByExtension return false and put its reason in document.failure.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ArchiveBytes.h"
#include "DamagedArchives.h"
#include "LhaBytes.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "VGMEvents.h"
#include "media/MetaContainer.h"
#include "media/VGMX.h"

namespace {

using testing_support::chipIds;
using testing_support::eventsOf;
using testing_support::gzipBytes;
using testing_support::le16;
using testing_support::le32;
using testing_support::sevenZipBytes;
using testing_support::TempDir;
using testing_support::VGMBuilder;
using testing_support::vgmBytes;
using testing_support::zipBytes;

// A PSG song whose first write is the given value, so songs tell themselves apart.
std::string psgSong(uint8_t firstValue) {
  // The builder argument is the VGM version, read the same way the refusal test reads 0x200 as
  // version 2.00.
  VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(735);
  // Only the first write differs between songs, so the traced events show which song a fetch
  // actually loaded.
  return builder.commands(vgmBytes({0x50, firstValue, 0x62, 0x50, 0xBF, 0x66})).bytes();
}

// The expected event trace for psgSong: the given value is written at time 0, BF at 735 (the
// song's total samples), then the end.
std::string psgEvents(uint8_t firstValue) {
  char text[64];
  // Two hex digits always fit, so the text never reaches the 64-byte buffer's limit.
  std::snprintf(text, sizeof text, "S0 W0:00=%02X W735:00=BF E0", firstValue);
  return text;
}

// The two 16-bit fields are the DRO version, 2.0 here; the refusal case with le16(3) yields "DRO
// version 3.0".
const std::string kDRO = "DBRAWOPL" + le16(2) + le16(0) + le32(1) + le32(0) +
                         vgmBytes({2, 0, 0, 0x5A, 0x5B, 1, 0x20, 0x00, 0x11});

// Each case is one single-song file, so songCount must be 1 and archive must stay null; the
// expected chip ids show which reader took it.
TEST(LoadByExtension, ChoosesTheReaderByExtensionIgnoringCase) {
  // A minimal VGMX text with a single chip and a single register write.
  const std::string vgmx =
      "<VGM><Chip id=\"0\" type=\"YM2151\" clock=\"1\"><W hr=\"08\" hv=\"78\" /></Chip></VGM>";
  struct Case {
    const char* name;
    std::string bytes;
    const char* chips;
  } cases[] = {
      {"song.vgm", psgSong(0x9F), "0"},
      {"song.VGM", psgSong(0x9F), "0"},
      {"song.VGZ", gzipBytes(psgSong(0x9F)), "0"},
      {"song.vgz", psgSong(0x9F), "0"},  // plain bytes under a compressed name
      {"song.gz", gzipBytes(psgSong(0x9F)), "0"},
      {"song.vgz", gzipBytes(psgSong(0x9F).substr(0, 0x50)) + gzipBytes(psgSong(0x9F).substr(0x50)), "0"},
      {"song.Dro", kDRO, "15"},
      {"song.ym", zipBytes({{"a.ym", "YM3!" + std::string(14, '\0')}}), "31"},
      {"song.vgmx", vgmx, "6"},
      {"song.VGX", vgmx, "6"},
      {"log.BIN", vgmBytes({0, 0, 1, 2}), "60"},
  };
  // A fresh TempDir and document per case, so no state carries over between extensions.
  for (const Case& c : cases) {
    TempDir dir;
    VGM::VGMX document;
    // document.log is streamed out so a failed load shows what the reader recorded.
    ASSERT_TRUE(document.loadByExtension(dir.write(c.name, c.bytes))) << c.name << document.log;
    EXPECT_TRUE(document.song.loaded) << c.name;
    EXPECT_EQ(chipIds(document), c.chips) << c.name;
    EXPECT_EQ(document.songCount(), 1u) << c.name;
    // Even the .ym case, whose bytes are a zip, stays a single song and does not become an
    // archive.
    EXPECT_EQ(document.archive, nullptr) << c.name;
  }
}

// A file named as a song whose bytes are an archive of songs is that archive: each of its
// songs is offered, in order, none dropped. Where no member is named as a song, each
// member is offered as one.
TEST(LoadByExtension, AnArchiveUnderASongsNameIsReadAsTheArchiveItIs) {
  // notes.txt sits between the songs, so the expected first writes 0x91, 0x92, 0x93 check that it
  // is skipped without shifting the order.
  const std::vector<testing_support::ArchiveMember> three = {
      {"a.vgm", psgSong(0x91)}, {"notes.txt", "text"}, {"b.vgz", gzipBytes(psgSong(0x92))}, {"c.vgm", psgSong(0x93)}};
  const struct Case {
    const char* name;
    std::string bytes;
    std::vector<uint8_t> songs;  // each song's first write
  } cases[] = {
      {"pack.vgm", zipBytes(three), {0x91, 0x92, 0x93}},
      {"pack.VGZ", zipBytes(three), {0x91, 0x92, 0x93}},
      {"pack.gz", sevenZipBytes(three), {0x91, 0x92, 0x93}},
      {"pack.vgz", testing_support::lhaBytes({{"a.vgm", psgSong(0x91)}, {"b.vgm", psgSong(0x92)}}), {0x91, 0x92}},
      {"one.vgm", zipBytes({{"inner.vgm", psgSong(0x9F)}}), {0x9F}},
      {"one.vgm", testing_support::zip64Bytes({{"inner.vgm", psgSong(0x9F)}}), {0x9F}},
      {"capitals.vgm", zipBytes({{"SONG.VGM", psgSong(0x94)}, {"songs/", ""}, {"NEXT.VGM", psgSong(0x95)}}),
       {0x94, 0x95}},
      {"bare.vgz", zipBytes({{"song", psgSong(0x96)}, {"notes.txt", "text"}}), {0x96}},
  };
  // In the capitals case the "songs/" directory entry must not count, so only two songs are
  // listed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    VGM::VGMX document;
    ASSERT_TRUE(document.loadByExtension(dir.write(c.name, c.bytes))) << document.failure;
    EXPECT_NE(document.archive, nullptr);
    ASSERT_EQ(document.songCount(), c.songs.size());
    for (size_t index = 0; index < c.songs.size(); ++index) {
      EXPECT_TRUE(document.fetchSong(index).loaded) << index;
      // eventsOf is read right after fetchSong(index), because the fetch replaced document.song
      // with that member.
      EXPECT_EQ(eventsOf(document, 0), psgEvents(c.songs[index])) << index;
    }
  }
}

// Every member keeps its whole name, read in the character set it was written in, and
// plays: characters beyond U+FFFF in 7z and LHA names, Shift-JIS and Latin-1 LHA names,
// UTF-8 zip names without the UTF-8 flag; a 7z name that reads in none is named so.
TEST(LoadByExtension, EveryMemberPlaysUnderItsWholeName) {
  const std::string note = "\xF0\x9F\x8E\xB5";  // U+1F3B5
  const std::vector<testing_support::ArchiveMember> utf8 = {
      {"a.vgm", psgSong(0x91)}, {"b" + note + ".vgm", psgSong(0x92)}, {"c.vgm", psgSong(0x93)}};
  // Each case lists the member names as stored, expected back as UTF-8 in the same order as the
  // songs.
  const struct Case {
    const char* file;
    std::string bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"pack.7z", sevenZipBytes(utf8), {"a.vgm", "b" + note + ".vgm", "c.vgm"}},
      {"pack.vgz", testing_support::lhaBytes({{"a.vgm", psgSong(0x91)}, {"b" + note + ".vgm", psgSong(0x92)},
                                              {"c.vgm", psgSong(0x93)}}),
       {"a.vgm", "b" + note + ".vgm", "c.vgm"}},
      {"japanese.vgm",
       testing_support::lhaBytes({{"\x89\xB9\x8A\x79.vgm", psgSong(0x91)}, {"M\xFCsik.vgm", psgSong(0x92)},
                                  {"\x83\x5C\x83\x6A\x83\x62\x83\x4E.vgm", psgSong(0x93)}}),
       {"\xE9\x9F\xB3\xE6\xA5\xBD.vgm", "M\xC3\xBCsik.vgm", "\xE3\x82\xBD\xE3\x83\x8B\xE3\x83\x83\xE3\x82\xAF.vgm"}},
      {"pack.zip", zipBytes(utf8), {"a.vgm", "b" + note + ".vgm", "c.vgm"}},
      // A name that is no UTF-16 says so; the member is known by what it holds.
      {"unreadable.7z", testing_support::sevenZipWithNameUnits(utf8, std::string("\x3C\xD8z\0", 4)),
       {"a.vgm", "file 2 (its name is not valid UTF-16)", "c.vgm"}},
  };
  // The songs are written with first writes 0x91, 0x92, 0x93 in order, so index i must play 0x91 +
  // i.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    VGM::VGMX document;
    ASSERT_TRUE(document.loadByExtension(dir.write(c.file, c.bytes))) << document.failure;
    ASSERT_EQ(document.songCount(), c.names.size());
    for (size_t index = 0; index < c.names.size(); ++index) {
      // The name is checked before fetching, so names must be known from the listing alone.
      EXPECT_EQ(document.archiveMembers[index].name, c.names[index]);
      EXPECT_TRUE(document.fetchSong(index).loaded) << index;
      // The member whose name cannot be read still plays, which shows it is found by position and
      // not by name.
      EXPECT_EQ(eventsOf(document, 0), psgEvents(static_cast<uint8_t>(0x91 + index))) << index;
    }
  }
}

// A member that is itself an archive, whatever its name, gives its songs in its place, in
// order, each named by the path to it; so do archives inside it, as deep as they are read.
TEST(LoadByExtension, AnArchiveInsideGivesItsSongsInItsPlace) {
  // Two songs that each case wraps in some archive and places between a.vgm and z.vgm.
  const std::vector<testing_support::ArchiveMember> two = {{"b.vgm", psgSong(0x92)}, {"c.vgm", psgSong(0x93)}};
  const std::string zip = zipBytes(two);
  // around puts the inner archive second, so its songs must come between 0x91 and 0x94 in the
  // flattened list.
  const auto around = [](const std::string& name, const std::string& bytes) {
    return std::vector<testing_support::ArchiveMember>{
        {"a.vgm", psgSong(0x91)}, {name, bytes}, {"z.vgm", psgSong(0x94)}};
  };
  // a.zip/b.zip/c.zip/d.zip/song.vgm
  std::string deep = zipBytes({{"song.vgm", psgSong(0x92)}});
  // Wrapping from the inside out gives b.zip/c.zip/d.zip/song.vgm; the case then adds a.zip,
  // making four archives inside pack.zip.
  for (const char* name : {"d.zip", "c.zip", "b.zip"}) deep = zipBytes({{name, deep}});
  const struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    std::vector<std::pair<std::string, uint8_t>> songs;  // each song's name and first write
  } cases[] = {
      {"a zip under a song's name", "pack.zip", zipBytes(around("inner.vgm", zip)),
       {{"a.vgm", 0x91}, {"inner.vgm/b.vgm", 0x92}, {"inner.vgm/c.vgm", 0x93}, {"z.vgm", 0x94}}},
      {"a zip under its own name", "pack.zip", zipBytes(around("inner.zip", zip)),
       {{"a.vgm", 0x91}, {"inner.zip/b.vgm", 0x92}, {"inner.zip/c.vgm", 0x93}, {"z.vgm", 0x94}}},
      {"a 7z in a zip", "pack.zip", zipBytes(around("sets/inner.7z", sevenZipBytes(two))),
       {{"a.vgm", 0x91}, {"sets/inner.7z/b.vgm", 0x92}, {"sets/inner.7z/c.vgm", 0x93}, {"z.vgm", 0x94}}},
      {"an LHA in a 7z", "pack.7z",
       sevenZipBytes(
           around("inner.lzh", testing_support::lhaBytes({{"b.vgm", psgSong(0x92)}, {"c.vgm", psgSong(0x93)}}))),
       {{"a.vgm", 0x91}, {"inner.lzh/b.vgm", 0x92}, {"inner.lzh/c.vgm", 0x93}, {"z.vgm", 0x94}}},
      {"a gzip stream of a zip", "pack.vgm", zipBytes(around("inner.vgz", gzipBytes(zip))),
       {{"a.vgm", 0x91}, {"inner.vgz/b.vgm", 0x92}, {"inner.vgz/c.vgm", 0x93}, {"z.vgm", 0x94}}},
      {"members not named as songs, under a song's name", "pack.zip",
       zipBytes(around("inner.vgm", zipBytes({{"SONG", psgSong(0x92)}, {"notes.txt", "text"}}))),
       {{"a.vgm", 0x91}, {"inner.vgm/SONG", 0x92}, {"z.vgm", 0x94}}},
      {"four deep", "pack.zip", zipBytes({{"a.vgm", psgSong(0x91)}, {"a.zip", deep}}),
       {{"a.vgm", 0x91}, {"a.zip/b.zip/c.zip/d.zip/song.vgm", 0x92}}},
  };
  // For each case the names and first writes must match in order, which checks both flattening and
  // the path prefix.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    VGM::VGMX document;
    ASSERT_TRUE(document.loadByExtension(dir.write(c.file, c.bytes))) << document.failure;
    ASSERT_EQ(document.songCount(), c.songs.size());
    for (size_t index = 0; index < c.songs.size(); ++index) {
      // An inner archive's name becomes a path prefix whatever its extension, for example
      // "inner.vgz/b.vgm" for a gzip stream holding a zip.
      EXPECT_EQ(document.archiveMembers[index].name, c.songs[index].first);
      EXPECT_TRUE(document.fetchSong(index).loaded) << index << ": " << document.failure;
      EXPECT_EQ(eventsOf(document, 0), psgEvents(c.songs[index].second)) << index;
    }
  }
}

// An archive inside that cannot be read is kept in its place and says why, as a damaged
// member does, in its own words; the songs around it play.
TEST(LoadByExtension, AnArchiveInsideThatCannotBeReadIsNamedInItsPlace) {
  // One song's bytes are reused so that the damaged-member reason can quote its exact size.
  const std::string song = psgSong(0x92);
  const std::string zip = zipBytes({{"b.vgm", song}, {"c.vgm", psgSong(0x93)}});
  // Keeping the first half drops the zip's tail, which is where the end record sits, hence "it has
  // no end record".
  const std::string cutZip = zip.substr(0, zip.size() / 2);
  const std::string seven = sevenZipBytes({{"b.vgm", song}});
  // a.zip/b.zip/c.zip/d.zip/e.zip/song.vgm
  std::string deep = zipBytes({{"song.vgm", song}});
  // Wrapping four times gives a.zip/b.zip/c.zip/d.zip/e.zip/song.vgm, one level beyond the four
  // archives that are read.
  for (const char* name : {"e.zip", "d.zip", "c.zip", "b.zip"}) deep = zipBytes({{name, deep}});
  const struct Case {
    const char* what;
    std::string member, bytes;
    std::string name;    // of the song in its place
    std::string reason;  // why it cannot be read
  } cases[] = {
      {"a zip cut short", "inner.zip", cutZip, "inner.zip",
       "inner.zip: The archive cannot be opened: Not a readable zip archive: it has no end record"},
      {"a zip cut short under a song's name", "inner.vgm", cutZip, "inner.vgm",
       "inner.vgm: The archive cannot be opened: Not a readable zip archive: it has no end record"},
      {"a 7z cut short", "inner.7z", seven.substr(0, seven.size() - 1), "inner.7z",
       "inner.7z: The archive cannot be opened: Damaged 7z archive"},
      {"a gzip stream of a zip cut short", "inner.vgz", gzipBytes(cutZip), "inner.vgz",
       "inner.vgz: The archive cannot be opened: Not a readable zip archive: it has no end record"},
      {"no archive under an archive's name", "inner.zip", "Vgm but nothing more", "inner.zip",
       "inner.zip: The archive cannot be opened: Not a zip, 7z, LHA or gzip archive"},
      {"an archive of no song", "inner.zip", zipBytes({{"notes.txt", "text"}}), "inner.zip",
       "inner.zip: The archive holds no VGM song"},
      {"a damaged member inside", "inner.zip", testing_support::zipWithDamagedMember("b.vgm", song), "inner.zip/b.vgm",
       "Damaged member inner.zip/b.vgm: 0 of " + std::to_string(song.size()) + " bytes"},
      {"a damaged song inside", "inner.zip", zipBytes({{"b.vgm", "Vgm but nothing more"}}), "inner.zip/b.vgm",
       "inner.zip/b.vgm: The file is too short to be a VGM file"},
      {"too deep", "a.zip", deep, "a.zip/b.zip/c.zip/d.zip/e.zip",
       "a.zip/b.zip/c.zip/d.zip/e.zip: The archive is not read: it lies 5 archives deep, beyond the 4 that are read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    VGM::VGMX document;
    // The member under test is always second, between two good songs, so it is index 1 and the
    // others are 0 and 2.
    const std::string pack =
        zipBytes({{"a.vgm", psgSong(0x91)}, {c.member, c.bytes}, {"z.vgm", psgSong(0x94)}}, {.utf8Names = true});
    ASSERT_TRUE(document.loadByExtension(dir.write("pack.zip", pack))) << document.failure;
    ASSERT_EQ(document.songCount(), 3u);
    EXPECT_EQ(document.archiveMembers[1].name, c.name);
    EXPECT_FALSE(document.fetchSong(1).loaded);
    // starts_with is used because a reason may go on past the quoted text.
    EXPECT_TRUE(document.failure.starts_with(c.reason)) << document.failure;
    // The songs on each side of an unreadable inner archive must still load, so a bad member does
    // not stop the listing.
    for (size_t index : {0u, 2u}) {
      EXPECT_TRUE(document.fetchSong(index).loaded) << index;
      EXPECT_EQ(eventsOf(document, 0), psgEvents(index == 0 ? 0x91 : 0x94)) << index;
    }
  }
}

// What the archives inside a file give is bounded: the songs of a file, and the bytes
// that the archives inside unpack to. Beyond either, what is not read is named in place.
TEST(LoadByExtension, WhatTheArchivesInsideGiveIsBounded) {
  {
    // 257 inner zips of 256 members each give 65,792 songs, past the 65,536 that a file is
    // allowed.
    SCOPED_TRACE("songs");
    std::vector<testing_support::ArchiveMember> songs;
    // Each member holds only "x"; no song is parsed here, so only the count matters.
    for (int i = 0; i < 256; ++i) songs.push_back({std::to_string(i) + ".vgm", "x"});
    const std::string inner = zipBytes(songs, {.method = 0});
    std::vector<testing_support::ArchiveMember> inners;
    // set0 to set255 give exactly 256 × 256 = 65,536 songs; set256 is the first that goes over.
    for (int i = 0; i < 257; ++i) inners.push_back({"set" + std::to_string(i) + ".zip", inner});
    TempDir dir;
    VGM::VGMX document;
    ASSERT_TRUE(document.loadByExtension(dir.write("pack.zip", zipBytes(inners)))) << document.failure;
    // The one extra entry is set256.zip, named in place of everything after it.
    ASSERT_EQ(document.songCount(), VGM::kMostArchiveSongs + 1);
    // The last song that is read, index 65,535, is the last member of set255.zip.
    EXPECT_EQ(document.archiveMembers[VGM::kMostArchiveSongs - 1].name, "set255.zip/255.vgm");
    EXPECT_FALSE(document.fetchSong(VGM::kMostArchiveSongs).loaded);
    // Fetching the extra entry fails with the count reason, and nothing past set256.zip is listed.
    EXPECT_EQ(document.failure, "set256.zip: Not read, nor the members after it: a file gives at most 65,536 songs");
  }
  {
    // Checks the 256 MiB total that inner archives may unpack to, using zip64 inner archives.
    SCOPED_TRACE("bytes");
    // Five archives of a member of 60 MiB and a song: the first four take 240 MiB and more.
    const std::string inner =
        testing_support::zip64Bytes({{"big.vgm", std::string(60 << 20, '\0')}, {"small.vgm", psgSong(0x96)}});
    std::vector<testing_support::ArchiveMember> inners;
    for (int i = 1; i <= 5; ++i) inners.push_back({std::to_string(i) + ".zip", inner});
    TempDir dir;
    VGM::VGMX document;
    // Four inner zips unpack to just over 240 MiB; the fifth's big member would bring the total to
    // about 300 MiB, past 256 MiB.
    ASSERT_TRUE(document.loadByExtension(dir.write("pack.zip", zipBytes(inners, {.method = 0})))) << document.failure;
    // Five inner zips of two members each give ten entries, indices 0 to 9.
    ASSERT_EQ(document.songCount(), 10u);
    // Index 6 is 4.zip/big.vgm, which still falls within the bound and so carries no unreadable
    // reason.
    EXPECT_EQ(document.archiveMembers[6].unreadable, "");
    // Index 8 is 5.zip/big.vgm, the first member that would go over the bound.
    EXPECT_FALSE(document.fetchSong(8).loaded);
    EXPECT_EQ(document.failure, "5.zip/big.vgm: Not read: the archives inside the file unpack to more than 256.0 MiB");
    // Index 9, 5.zip/small.vgm, still plays, since it fits under the bound where the big member
    // did not.
    EXPECT_TRUE(document.fetchSong(9).loaded);
    EXPECT_EQ(eventsOf(document, 0), psgEvents(0x96));
  }
}

// Every refusal says why, in the document's failure text.
TEST(LoadByExtension, RefusesWhatItCannotReadAndSaysWhy) {
  // A version 2.00 header, padded to 200 bytes so that the size check passes and the version is
  // what gets refused.
  VGMBuilder version(0x200);
  version.set32(0x0C, 3579545).commands(vgmBytes({0x66})).padTo(200);
  const std::string song = psgSong(0x9F);
  std::string forgedSize = gzipBytes(song);
  // The last four bytes of a gzip stream hold the unpacked size; claiming 46 MiB must not override
  // what the data really gives.
  forgedSize.replace(forgedSize.size() - 4, 4, le32(46u << 20));
  // Cut in transfer: the bytes that stand where the trailer was read as 3786.1 MiB.
  std::string cutShort = gzipBytes(song + std::string(2000, '\x62'));
  // Halving the stream cuts the deflate data, and the bytes written where the trailer would be
  // claim a size far past any limit.
  cutShort.resize(cutShort.size() / 2);
  cutShort.replace(cutShort.size() - 4, 4, le32(3970000000u));
  // A damaged member before an empty one: the stream's last four bytes state no size.
  std::string damagedThenEmpty = gzipBytes(song);
  // The four bytes before the size field are the gzip CRC-32, so this member's checksum no longer
  // matches its data.
  damagedThenEmpty.replace(damagedThenEmpty.size() - 8, 4, le32(0xDEADBEEF));
  // An empty member appended afterwards makes the file's last four bytes read as size 0.
  damagedThenEmpty += gzipBytes("");
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
    // When set, resize_file extends the file to this size, so limits can be tested without writing
    // those bytes.
    uint64_t sparseSize = 0;  // when set, the file is this long and holds only zeros
  } cases[] = {
      {"song.rar", std::string("Rar!\x1A\x07\x00", 7) + std::string(64, '\0'), "RAR archives are not read"},
      {"song.mid", song, "Files of the type .mid are not music files"},
      {"song", song, "without an extension"},
      {"song.gz", gzipBytes("not a chip-music file at all, just text"), "too short to be a VGM file"},
      {"song.vgz", std::string(200, 'x'), "This is not a VGM file"},
      {"song.vgm", "", "too short to be a VGM file"},
      {"song.vgm", version.bytes(), "VGM version 2.00 is not supported"},
      {"song.vgm", VGMBuilder(version).set32(0x08, 0x300).bytes(), "VGM version 3.00 is not supported"},
      {"song.vgm", VGMBuilder(version).set32(0x08, 0x999).bytes(), "VGM version 9.99 is not supported"},
      {"song.vgm", "", "The file is too large (67108865 bytes; at most 67108864 bytes)", (uint64_t{64} << 20) + 1},
      {"song.vgz", gzipBytes(song).substr(0, 30), "The compressed file cannot be unpacked"},
      {"song.vgz", forgedSize, "The compressed file cannot be unpacked: its data is damaged or cut short"},
      {"song.vgz", cutShort, "The compressed file cannot be unpacked: its data is damaged or cut short"},
      {"song.vgz", damagedThenEmpty,
       "The compressed file cannot be unpacked: its data is damaged (the checksum does not match)"},
      {"song.zip", zipBytes({{"readme.txt", "hi"}, {"cover.png", "PNG"}}), "holds no VGM song"},
      {"song.zip", "PK\x03\x04 cut short", "The archive cannot be opened"},
      // An archive under a song's name is refused as that archive is.
      {"song.vgm", "PK\x03\x04 cut short", "The archive cannot be opened"},
      {"song.vgz", zipBytes({{"a.vgm", song}, {"b.vgm", song}}).substr(0, 200), "The archive cannot be opened"},
      {"song.gz", std::string("7z\xBC\xAF\x27\x1C", 6), "The archive cannot be opened"},
      {"song.vgm", zipBytes({{"notes.txt", "hi"}, {"songs/", ""}}), "The archive holds no VGM song"},
      {"song.7z", std::string("7z\xBC\xAF\x27\x1C", 6), "The archive cannot be opened"},
      {"song.vgmx", "hello", "This is not a VGMX file"},
      {"song.vgmx", "", "This is not a VGMX file"},
      {"song.vgmx", "", "The file is too large", uint64_t{256} << 20},
      {"song.dro", "DBRAWOPX" + std::string(20, '\0'), "not a DRO capture"},
      {"song.dro", "DBRAWOPL" + le16(3) + le16(0) + std::string(20, '\0'), "DRO version 3.0 is not supported"},
      {"song.dro", "DBRAWOPL" + le16(2) + le16(0) + le32(1000) + std::string(8, '\0'), "cut short or damaged"},
      {"log.bin", "", "The file is too large (1048580 bytes; at most 1048576 bytes)", (uint64_t{1} << 20) + 4},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.write(c.name, c.bytes);
    // resize_file pads with zeros, so only the size check can reject these files.
    if (c.sparseSize) std::filesystem::resize_file(path, c.sparseSize);
    VGM::VGMX document;
    EXPECT_FALSE(document.loadByExtension(path)) << c.name;
    EXPECT_FALSE(document.song.loaded) << c.name;
    // find is used because the expected text is only part of the reason.
    EXPECT_NE(document.failure.find(c.reason), std::string::npos) << c.name << ": " << document.failure;
  }
  TempDir dir;
  VGM::VGMX document;
  // A path that does not exist must be refused with exactly this reason.
  EXPECT_FALSE(document.loadByExtension(dir.file("missing.vgm")));
  EXPECT_EQ(document.failure, "The file does not exist");
}

// A file that is one gzip stream is named by whoever shows its refusal, once: its reason
// quotes no name of the stream (the path without the extension names no file).
TEST(LoadByExtension, AGzipFileIsNotNamedAgainInItsReason) {
  // Refusals here must equal the expected reason in full, so any added file name would make them
  // fail.
  TempDir dir;
  // The folder name contains a space, so a reason that quoted the path would show it.
  std::filesystem::create_directory(dir.file("dir one"));
  // One zero byte past kMaxMemberSize, which the expected text states as 64.0 MiB.
  const std::string big = gzipBytes(std::string(zelvane::MetaContainer::kMaxMemberSize + 1, '\0'));
  const struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"Empty.vgz", gzipBytes(""), "The compressed file cannot be unpacked: its data is empty"},
      {"Empties.vgz", gzipBytes("") + gzipBytes(""), "The compressed file cannot be unpacked: its data is empty"},
      {"Big.vgz", big, "The compressed file cannot be unpacked: its data unpacks to more than 64.0 MiB"},
      {"Empty.ym", gzipBytes(""), "The YM image cannot be unpacked: its data is empty"},
  };
  // The same document type is fresh per case, and every file sits inside "dir one".
  for (const Case& c : cases) {
    VGM::VGMX document;
    EXPECT_FALSE(document.loadByExtension(dir.write(std::string("dir one/") + c.name, c.bytes))) << c.name;
    // EXPECT_EQ rather than find, so the reason must contain no name of the stream.
    EXPECT_EQ(document.failure, c.reason) << c.name;
  }
}

// A FIFO with no writer would block an open for reading, so the test would hang if the loader
// opened it plainly.
TEST(LoadByExtension, FoldersAndPipesAreRefusedWithoutBlocking) {
  for (const char* name : {"a.vgm", "a.vgz", "a.dro", "a.ym", "a.vgmx", "a.zip", "a.bin"}) {
    TempDir dir;
    VGM::VGMX document;
    // mkfifo returns 0 on success; the FIFO takes the song's name so each extension's reader is
    // tried.
    ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0);
    EXPECT_FALSE(document.loadByExtension(dir.file(name))) << name;
    // The FIFO is removed first so the folder can be created under the same name.
    std::filesystem::remove(dir.file(name));
    // A folder named like a song must also be refused.
    std::filesystem::create_directory(dir.file(name));
    EXPECT_FALSE(document.loadByExtension(dir.file(name))) << name;
    EXPECT_FALSE(document.song.loaded) << name;
  }
}

// Checks that a zip's text, play list and picture are kept apart from its songs and that songs
// load only when fetched.
TEST(LoadByExtension, ArchiveSongsTextPlayListAndPicture) {
  // The PNG signature followed by a few bytes, used only to check that the picture comes back byte
  // for byte.
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(3, '\0') + "IHDR";
  const std::string zip = zipBytes({
      {"first.vgm", psgSong(0x91)},
      {"notes.txt", "first text"},
      {"second.vgz", gzipBytes(psgSong(0x92))},
      {"LOUD.VGM", psgSong(0x93)},
      {"cover.png", png},
      {"list.m3u", "first.vgm\n"},
      {"more.txt", "second text"},
      {"skip.dat", "x"},
  });
  TempDir dir;
  VGM::VGMX document;
  ASSERT_TRUE(document.loadByExtension(dir.write("pack.zip", zip)));
  // sourcePath holds the path as it was given.
  EXPECT_EQ(document.sourcePath, dir.file("pack.zip"));
  // The expected count is 2, and fetchSong(1) must give the 0x92 song from second.vgz.
  EXPECT_EQ(document.songCount(), 2u);
  EXPECT_FALSE(document.song.loaded);  // nothing is parsed before a song is fetched
  ASSERT_NE(document.archiveText, nullptr);
  // Of the two text members, the expected text is the later one, "second text".
  EXPECT_STREQ(document.archiveText.get(), "second text");
  ASSERT_NE(document.playList, nullptr);
  EXPECT_STREQ(document.playList.get(), "first.vgm\n");
  ASSERT_EQ(document.pictureSize, png.size());
  EXPECT_EQ(std::memcmp(document.picture.get(), png.data(), png.size()), 0);

  // Songs are fetched out of order to show that each fetch replaces the previous song.
  EXPECT_TRUE(document.fetchSong(1).loaded);
  EXPECT_EQ(eventsOf(document, 0), psgEvents(0x92));
  EXPECT_TRUE(document.fetchSong(0).loaded);
  EXPECT_EQ(eventsOf(document, 0), psgEvents(0x91));
  // Out of range: the song stays as it is.
  EXPECT_EQ(&document.fetchSong(2), &document.song);
  EXPECT_EQ(eventsOf(document, 0), psgEvents(0x91));
}

// A 7z under a song's extension is read as an archive, and a gzip member in it is unpacked on
// fetch.
TEST(LoadByExtension, SevenZipArchivesHoldSongsToo) {
  TempDir dir;
  VGM::VGMX document;
  const std::string archive = sevenZipBytes({{"a.vgm", psgSong(0x94)}, {"b.gz", gzipBytes(psgSong(0x95))}});
  ASSERT_FALSE(archive.empty());
  // The extension is mixed case and is not one used elsewhere here; the archive is still found
  // from its bytes.
  ASSERT_TRUE(document.loadByExtension(dir.write("pack.VGM7Z", archive)));
  EXPECT_EQ(document.songCount(), 2u);
  EXPECT_TRUE(document.fetchSong(1).loaded);
  EXPECT_EQ(eventsOf(document, 0), psgEvents(0x95));
}

TEST(LoadByExtension, ABrokenArchiveSongClearsLoaded) {
  TempDir dir;
  VGM::VGMX document;
  // Three ways a member can fail: too short, a gzip stream of non-VGM text, and empty.
  const std::string zip = zipBytes({{"good.vgm", psgSong(0x96)},
                                    {"bad.vgm", "Vgm but nothing more"},
                                    {"bad.vgz", gzipBytes("inflates to nonsense")},
                                    {"empty.vgm", ""}});
  ASSERT_TRUE(document.loadByExtension(dir.write("pack.zip", zip)));
  ASSERT_EQ(document.songCount(), 4u);
  EXPECT_TRUE(document.fetchSong(0).loaded);
  // After each failed fetch, fetching song 0 again must succeed, so a failure leaves later fetches
  // able to load.
  for (size_t index : {1u, 2u, 3u}) {
    EXPECT_FALSE(document.fetchSong(index).loaded) << index;
    EXPECT_TRUE(document.fetchSong(0).loaded) << index;
  }
}

// Names in a zip need not be unique: each member is its own song.
TEST(LoadByExtension, ZipMembersOfTheSameNameAreDifferentSongs) {
  // Two members share the name a.vgm and are told apart only by their first writes.
  TempDir dir;
  VGM::VGMX document;
  ASSERT_TRUE(document.loadByExtension(dir.write("pack.zip", zipBytes({{"a.vgm", psgSong(0x98)}, {"a.vgm", psgSong(0x99)}}))));
  ASSERT_EQ(document.songCount(), 2u);
  // Fetching index 1 first shows that a song is chosen by position, not by name.
  EXPECT_TRUE(document.fetchSong(1).loaded);
  EXPECT_EQ(eventsOf(document, 0), psgEvents(0x99));
  EXPECT_TRUE(document.fetchSong(0).loaded);
  EXPECT_EQ(eventsOf(document, 0), psgEvents(0x98));
}

TEST(LoadByExtension, AZipSongWithALongPathPlays) {
  // Starting at 10 characters, 50-character segments are added until the path reaches 260, past
  // the 240 the loop stops at.
  std::string path = "some/long/";
  while (path.size() < 300 - 60) path += std::string(49, 'f') + "/";
  // 300 − 10 − 260 = 30 'g' characters, then the 10 characters of "/title.vgm", giving exactly
  // 300.
  path += std::string(300 - 10 - path.size(), 'g') + "/title.vgm";
  // The path must be exactly 300 characters long, so the assert guards the arithmetic above.
  ASSERT_EQ(path.size(), 300u);
  TempDir dir;
  VGM::VGMX document;
  ASSERT_TRUE(document.loadByExtension(dir.write("pack.zip", zipBytes({{path, psgSong(0x9A)}})))) << document.failure;
  ASSERT_EQ(document.songCount(), 1u);
  ASSERT_EQ(document.archiveMembers.size(), 1u);
  EXPECT_EQ(document.archiveMembers[0].name, path);
  EXPECT_TRUE(document.fetchSong(0).loaded);
  EXPECT_EQ(eventsOf(document, 0), psgEvents(0x9A));
}

// A song that cannot be unpacked is named once in the reason, which is kept whole: the
// archive's own reason names it, and one that does not is given the name.
TEST(FetchSong, ASongThatCannotBeUnpackedIsNamedOnce) {
  // The zip case sets flag bit 0, which the zip format uses to mark an encrypted member; the
  // reason must say so.
  const std::string song = psgSong(0x9B);
  // The gzip header carries the name a.vgm, which the reason must quote in place of the file name.
  std::string damagedStream = gzipBytes(song, testing_support::gzipNamed("a.vgm"));
  // The four bytes before the size field are the CRC-32, so this changes the checksum and the
  // unpacked data no longer matches it.
  damagedStream.replace(damagedStream.size() - 8, 4, le32(0xDEADBEEF));
  const struct {
    const char* what;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"an encrypted member", testing_support::zip64Bytes({{"a.vgm", song}}, {false, false, false, false, 0x0001}),
       "Encrypted member a.vgm: members protected by a password cannot be read"},
      {"a damaged member", testing_support::zipWithDamagedMember("a.vgm", song),
       "Damaged member a.vgm: 0 of " + std::to_string(song.size()) + " bytes"},
      {"a damaged gzip stream named as a zip", damagedStream,
       "a.vgm cannot be unpacked: its data is damaged (the checksum does not match)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    VGM::VGMX document;
    // Listing succeeds in each case; the failure shows up only when the song is fetched.
    ASSERT_TRUE(document.loadByExtension(dir.write("pack.zip", c.bytes))) << c.what << ": " << document.failure;
    EXPECT_FALSE(document.fetchSong(0).loaded) << c.what;
    // The whole reason must match, with the member's name appearing once and no prefix added.
    EXPECT_EQ(document.failure, c.reason) << c.what;
  }
}

// A single file gives one song, and fetching index 0 returns that same song object instead of
// parsing again.
TEST(FetchSong, ASingleFileDocumentKeepsItsSong) {
  TempDir dir;
  VGM::VGMX document;
  ASSERT_TRUE(document.loadByExtension(dir.write("song.vgm", psgSong(0x97))));
  // Comparing addresses shows that fetchSong returns document.song itself.
  EXPECT_EQ(&document.fetchSong(0), &document.song);
  EXPECT_TRUE(document.song.loaded);
  EXPECT_EQ(eventsOf(document, 0), psgEvents(0x97));
}

}  // namespace
