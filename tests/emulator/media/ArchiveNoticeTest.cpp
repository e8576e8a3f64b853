#include "media/ArchiveNotice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FittedText.h"
#include "ZVK/ShownText.h"
#include "media/MediaReader.h"

namespace {

using testing_support::kCutMark;
using VGM::NoticeItem;

constexpr size_t kMost = MediaReader::kMessageRoom - 1;
const std::string kTooShort = ": The file is too short to be a VGM file";
const std::string kSlow = "Not played: YM2612 at 1,000,000 Hz (a clock this instrument does not play)";
const std::string kOPM = "Not played: YM2151 (not emulated)";

// The items keep views of their names: the names live here, one per song.
struct Pack {
  std::vector<std::string> names;
  std::vector<NoticeItem> items;
};

// One song of a pack: passed over (its reason quoting its name) or in part, its name of
// `nameBytes` bytes, or its words of `wordsBytes` bytes when those are given.
struct Song {
  bool passedOver;
  size_t nameBytes = 0;
  size_t wordsBytes = 0;
  std::string notice = kOPM;
  std::string unit = "n";  // what the name is made of
};

Pack packOf(const std::vector<Song>& songs) {
  Pack pack;
  pack.names.reserve(songs.size());
  for (size_t i = 0; i < songs.size(); ++i) {
    const Song& song = songs[i];
    const auto words = [&](const std::string& name) {
      return song.passedOver ? VGM::passedOverItem(i, songs.size(), name, name + kTooShort).words
                             : VGM::inPartItem(i, songs.size(), name, song.notice).words;
    };
    size_t nameBytes = song.nameBytes;
    if (song.wordsBytes) nameBytes = song.wordsBytes - words("").size();
    if (nameBytes < 4 || nameBytes > 4096) ADD_FAILURE() << "no name makes " << song.wordsBytes << " bytes";
    nameBytes = std::clamp<size_t>(nameBytes, 4, 4096);
    std::string name;
    while (name.size() + song.unit.size() + 4 <= nameBytes) name += song.unit;
    name += std::string(nameBytes - 4 - name.size(), 'n') + ".vgm";
    pack.names.push_back(zelvane::shownText(name));
  }
  for (size_t i = 0; i < songs.size(); ++i) {
    const std::string& name = pack.names[i];
    pack.items.push_back(songs[i].passedOver ? VGM::passedOverItem(i, songs.size(), name, name + kTooShort)
                                             : VGM::inPartItem(i, songs.size(), name, songs[i].notice));
    if (songs[i].wordsBytes) {
      EXPECT_EQ(pack.items.back().words.size(), songs[i].wordsBytes);
    }
  }
  return pack;
}

std::vector<Song> many(size_t count, Song song) { return std::vector<Song>(count, song); }

// The notice fits what fits: whole items in order while they fit with the room the count
// needs for the songs after them; the last item needs room for none but those counted
// before it; an item too long even alone gives way in its name, to about half the room;
// a later item that fits is named, though one before it was not.
TEST(ArchiveNotice, NamesWhatFitsThenCountsTheRest) {
  const struct Case {
    const char* what;
    std::vector<Song> songs;
    std::vector<size_t> named;      // the songs named, from 1
    std::vector<size_t> shortened;  // of them, those whose name gives way
    std::string count;              // how the notice ends, after the last named item
    size_t bytes = 0;               // the notice's length, when the case is about it
  } cases[] = {
      {"two in part under 400-byte names",
       {{false, 404, 0, kSlow}, {false, 404, 0, kSlow}}, {1, 2}, {1, 2}, ""},
      {"the same and a song passed over",
       {{false, 404, 0, kSlow}, {false, 404, 0, kSlow}, {true, 5}}, {1, 2}, {1, 2}, "1 more song is passed over"},
      {"a short song after one that does not fit", {{false, 0, 200}, {false, 0, 400}, {true, 0, 80}}, {1, 3}, {},
       "1 more song plays in part"},
      {"the last item fits to the byte", {{false, 0, 200}, {false, 0, 400}, {false, 0, 282}}, {1, 3}, {},
       "1 more song plays in part", kMost},
      {"the last item a byte too long", {{false, 0, 200}, {false, 0, 400}, {false, 0, 283}}, {1}, {},
       "2 more songs play in part"},
      {"the last item alone fits to the byte", {{false, 0, 300}, {false, 0, kMost - 302}}, {1, 2}, {}, "", kMost},
      {"an item fits with the count of the song after it to the byte",
       {{true, 0, 381}, {true, 0, 101}, {false, 0, 500}}, {1, 2}, {}, "1 more song plays in part", kMost},
      {"an item a byte too long for the count of the song after it", {{true, 0, 381}, {true, 0, 102}, {false, 0, 500}},
       {1}, {}, "1 more song is passed over, and 1 more song plays in part"},
      {"many long names", many(50, {false, 300}), {1}, {}, "49 more songs play in part"},
      {"names too long even alone", many(10, {true, 600}), {1}, {1}, "9 more songs are passed over"},
      {"kinds mixed", [] {
         std::vector<Song> songs;
         for (int i = 0; i < 100; ++i) songs.push_back({i % 3 == 0, 9});
         return songs;
       }(), {1, 2, 3, 4, 5, 6}, {}, "32 more songs are passed over, and 62 more songs play in part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Pack pack = packOf(c.songs);
    const std::string notice = VGM::fittedNotice("", pack.items);
    EXPECT_LE(notice.size(), kMost);
    if (c.bytes) {
      EXPECT_EQ(notice.size(), c.bytes) << notice;
    }
    // Each named item, in order, then the count.
    size_t at = 0;
    for (size_t song : c.named) {
      const std::string head = "Song " + std::to_string(song) + " of " + std::to_string(c.songs.size());
      if (at >= notice.size() || notice.compare(at, head.size(), head) != 0) {
        ADD_FAILURE() << "song " << song << " is not named: " << notice;
        break;
      }
      const size_t end = std::min(notice.find(". Song ", at), notice.size());
      std::string item = notice.substr(at, end - at);
      if (song == c.named.back() && !c.count.empty() && item.ends_with(". " + c.count))
        item.resize(item.size() - c.count.size() - 2);
      if (std::find(c.shortened.begin(), c.shortened.end(), song) == c.shortened.end()) {
        EXPECT_EQ(item, pack.items[song - 1].words) << notice;
      } else {
        EXPECT_NE(item.find(kCutMark), std::string::npos) << notice;
        EXPECT_LE(item.size(), kMost / 2 + 1) << notice;
      }
      at = end + 2;
    }
    EXPECT_TRUE(notice.ends_with(c.count)) << notice;
    EXPECT_EQ(notice.find("Song ", at), std::string::npos) << "an item left out is named: " << notice;
  }
}

// Whatever the names are made of, the notice is valid UTF-8 and cuts no escape.
TEST(ArchiveNotice, ShortenedNamesStayValidTextWithoutABrokenEscape) {
  for (const std::string& unit : {std::string("\xE6\x9B\xB2"), std::string("\x1b"), std::string("\xE2\x80\xAE"),
                                  std::string("\xF0\x9F\x8E\xB5"), std::string("\xFF")}) {
    for (size_t nameBytes : {300, 520, 900}) {
      SCOPED_TRACE(nameBytes);
      const Pack pack = packOf({{false, nameBytes, 0, kOPM, unit}, {true, nameBytes, 0, kOPM, unit}, {true, 9}});
      const std::string notice = VGM::fittedNotice("", pack.items);
      EXPECT_LE(notice.size(), kMost);
      EXPECT_TRUE(zelvane::wellFormedUTF8(notice)) << notice;
      EXPECT_FALSE(testing_support::holdsABrokenEscape(notice)) << notice;
      EXPECT_TRUE(notice.starts_with("Song 1 of 3: ")) << notice;
    }
  }
}

}  // namespace
