#include "ZVK/ShownText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "FittedText.h"

namespace {

using testing_support::holdsABrokenEscape;
using testing_support::kCutMark;
using zelvane::fittedMessage;
using zelvane::shownText;
using zelvane::utf8Prefix;

struct ShownCase {
  const char* what;
  std::string raw;
  std::string shown;
};

TEST(ShownText, ControlCharactersAndBytesThatAreNoUtf8AreEscaped) {
  const ShownCase cases[] = {
      {"plain ASCII", "song.vgm", "song.vgm"},
      {"UTF-8 kept", "\xE6\x9B\xB2 M\xC3\xBCsik \xF0\x9F\x8E\xB5.vgm", "\xE6\x9B\xB2 M\xC3\xBCsik \xF0\x9F\x8E\xB5.vgm"},
      {"title escape", "a\x1b]0;owned\x07.vgm", "a\\x1b]0;owned\\x07.vgm"},
      {"newline forging a line", "a.vgm\nnote: forged", "a.vgm\\x0anote: forged"},
      {"tab, carriage return, DEL", "a\tb\rc\x7f", "a\\x09b\\x0dc\\x7f"},
      {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"C1 control sequence introducer", "a\xC2\x9B" "2J", "a\\u009b2J"},
      {"no-break space kept", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
      {"Latin-1 byte", "caf\xE9.vgm", "caf\\xe9.vgm"},
      {"stray continuation", "\x80x", "\\x80x"},
      {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"cut at the end", "ab\xE6\x9B", "ab\\xe6\\x9b"},
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(shownText(c.raw), c.shown) << c.what;
    EXPECT_EQ(shownText(c.shown), c.shown) << c.what << ": escaping again changes nothing";
  }
}

// Characters that break a line (in a box, a log viewer) or reorder or hide what follows
// are escaped like the C1 controls, at both ends of each range and inside it; their
// neighbours outside the ranges are kept. Alone or inside a name, what is shown is one
// line of printable ASCII, so valid UTF-8.
TEST(ShownText, FormatCharactersAreEscaped) {
  const struct {
    const char* raw;
    const char* shown;
  } cases[] = {
      {"\xE2\x80\x8B", "\\u200b"}, {"\xE2\x80\x8D", "\\u200d"}, {"\xE2\x80\x8F", "\\u200f"},  // zero width, marks
      {"\xE2\x80\xA8", "\\u2028"}, {"\xE2\x80\xA9", "\\u2029"},  // line and paragraph separators
      {"\xE2\x80\xAA", "\\u202a"}, {"\xE2\x80\xAC", "\\u202c"}, {"\xE2\x80\xAE", "\\u202e"},  // embeddings, overrides
      {"\xE2\x81\xA6", "\\u2066"}, {"\xE2\x81\xA7", "\\u2067"}, {"\xE2\x81\xA9", "\\u2069"},  // isolates
      {"\xEF\xBB\xBF", "\\ufeff"},  // zero-width no-break space
  };
  const auto printableAscii = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shownText(c.raw), c.shown);
    const std::string inAName = shownText(std::string("a") + c.raw + "b.vgm");
    EXPECT_EQ(inAName, std::string("a") + c.shown + "b.vgm");
    EXPECT_TRUE(printableAscii(inAName)) << "one line, valid UTF-8";
    EXPECT_EQ(shownText(inAName), inAName) << "escaping again changes nothing";
  }
  // U+200A, U+2010, U+2027, U+202F, U+2065, U+206A, U+FEFE and U+FF00 are kept.
  for (const char* kept : {"\xE2\x80\x8A", "\xE2\x80\x90", "\xE2\x80\xA7", "\xE2\x80\xAF", "\xE2\x81\xA5",
                           "\xE2\x81\xAA", "\xEF\xBB\xBE", "\xEF\xBC\x80"}) {
    const std::string name = std::string("a") + kept + "b";
    EXPECT_EQ(shownText(name), name);
  }
}

TEST(ShownText, APrefixEndsBetweenCharacters) {
  const std::string text = "ab\xE6\x9B\xB2" "c";  // a, b, a three-byte character, c
  EXPECT_EQ(utf8Prefix(text, 100), text);
  EXPECT_EQ(utf8Prefix(text, 6), text);
  EXPECT_EQ(utf8Prefix(text, 5), "ab\xE6\x9B\xB2");
  EXPECT_EQ(utf8Prefix(text, 4), "ab");
  EXPECT_EQ(utf8Prefix(text, 3), "ab");
  EXPECT_EQ(utf8Prefix(text, 2), "ab");
  EXPECT_EQ(utf8Prefix(text, 0), "");
}

struct FitCase {
  const char* what;
  std::string message, name;
  size_t room;
  std::string fitted;
};

// The reason stays whole; only the name gives way, in its middle, where the mark shows
// it, and never inside an escape or a character.
TEST(FittedMessage, TheNameGivesWayAndTheReasonStaysWhole) {
  const std::string kanji = "\xE6\x9B\xB2";  // "曲", three bytes
  const std::string escaped = "\\x1b]0;t\\x07";  // a title escape, as shownText writes it
  const FitCase cases[] = {
      {"fits as it is", "Cannot read abcdefghij: gone", "abcdefghij", 28, "Cannot read abcdefghij: gone"},
      {"start and end of the name kept", "Cannot read abcdefghij: gone", "abcdefghij", 24,
       "Cannot read ab" + kCutMark + "j: gone"},
      {"only the mark left of it", "abcdefghij: gone", "abcdefghij", 9, kCutMark + ": gone"},
      {"an escape is never split", escaped + ": gone", escaped, 14, kCutMark + "t\\x07: gone"},
      {"a C1 escape is never split", "\\u009bJ: gone", "\\u009bJ", 12, kCutMark + "J: gone"},
      {"characters are never split", kanji + kanji + kanji + kanji + ": x", kanji + kanji + kanji + kanji, 12,
       kanji + kCutMark + kanji + ": x"},
      {"no room for a second character", kanji + kanji + kanji + kanji + ": x", kanji + kanji + kanji + kanji, 11,
       kanji + kCutMark + ": x"},
      {"a backslash that starts no escape is a byte like any", "a\\xyzbcd: gone", "a\\xyzbcd", 13,
       "a\\" + kCutMark + "cd: gone"},
      // Without a name to shorten, the message gives way in its middle.
      {"the name is not in it", "a reason without it", "abcdefghij", 10, "a re" + kCutMark + " it"},
      {"no name given", "a reason without it", "", 10, "a re" + kCutMark + " it"},
      {"the rest alone too long", "abcdefghij: a reason far too long", "abcdefghij", 20,
       "abcdefghi" + kCutMark + "too long"},
      {"that cut never splits an escape", "abc\\x1bdef\\x07", "", 11, "abc" + kCutMark + "f\\x07"},
      {"no room even for the mark", "abcdef", "", 2, "ab"},
  };
  for (const FitCase& c : cases) {
    const std::string fitted = fittedMessage(c.message, c.name, c.room);
    EXPECT_EQ(fitted, c.fitted) << c.what;
    EXPECT_LE(fitted.size(), c.room) << c.what;
  }
}

// The name gives way only where the message quotes it first, standing whole: neither its
// bytes inside the reason's words, before or after that place, nor a quote of it in the
// reason, while the room allows.
TEST(FittedMessage, OnlyTheNamesOwnPlaceGivesWay) {
  const std::string twice = "abcdefghij cannot be unpacked: Damaged member abcdefghij";  // 56 bytes
  const std::string inWords = "None of the 2 songs can be played; the first: song: its songs are cut short";
  const FitCase cases[] = {
      // Not quoted at all: the message itself gives way, in its middle.
      {"inside a word only", "None of the 9 songs can be played", "song", 32,
       "None of the 9 s" + kCutMark + " can be played"},
      {"inside words before and after its place", inWords, "song", inWords.size() - 1,
       "None of the 2 songs can be played; the first: " + kCutMark + ": its songs are cut short"},
      {"quoted again in the reason, which keeps it", twice, "abcdefghij", 53,
       "ab" + kCutMark + "ij cannot be unpacked: Damaged member abcdefghij"},
      {"quoted again, and the reason fits only with both shortened", twice, "abcdefghij", 44,
       "a" + kCutMark + " cannot be unpacked: Damaged member a" + kCutMark},
      {"glued to a letter beyond ASCII before its place", "\xC3\xA9song: song is gone", "song", 19,
       "\xC3\xA9song: " + kCutMark + " is gone"},
  };
  for (const FitCase& c : cases) {
    const std::string fitted = fittedMessage(c.message, c.name, c.room);
    EXPECT_EQ(fitted, c.fitted) << c.what;
    EXPECT_LE(fitted.size(), c.room) << c.what;
  }
}

// A name made of format characters, as shownText escapes them, fitted into every room
// that keeps the reason: the start and the end kept of it are whole escapes, never a part
// of one.
TEST(FittedMessage, AFormatCharacterEscapeIsNeverCut) {
  const struct {
    std::string raw, shown;
  } units[] = {{"x", "x"},
               {"\xE2\x80\xAE", "\\u202e"},
               {"\xE2\x80\xA8", "\\u2028"},
               {"\xEF\xBB\xBF", "\\ufeff"},
               {"\xE2\x81\xA6", "\\u2066"},
               {"\xE2\x80\x8B", "\\u200b"}};
  std::string raw, expected;
  std::set<size_t> between = {0};  // the places in the shown name between two units
  for (int i = 0; i < 5; ++i) {
    for (const auto& unit : units) {
      raw += unit.raw;
      expected += unit.shown;
      between.insert(expected.size());
    }
  }
  const std::string name = shownText(raw);
  ASSERT_EQ(name, expected);
  const std::string start = "Cannot read ", reason = ": gone";
  const std::string message = start + name + reason;
  for (size_t room = start.size() + kCutMark.size() + reason.size(); room < message.size(); ++room) {
    SCOPED_TRACE(room);
    const std::string fitted = fittedMessage(message, name, room);
    ASSERT_TRUE(fitted.starts_with(start) && fitted.ends_with(reason)) << fitted;
    const std::string shortened = fitted.substr(start.size(), fitted.size() - start.size() - reason.size());
    const size_t mark = shortened.find(kCutMark);
    ASSERT_NE(mark, std::string::npos) << fitted;
    const size_t tailSize = shortened.size() - mark - kCutMark.size();
    EXPECT_EQ(shortened.substr(0, mark), name.substr(0, mark)) << fitted;
    EXPECT_EQ(shortened.substr(mark + kCutMark.size()), name.substr(name.size() - tailSize)) << fitted;
    EXPECT_TRUE(between.contains(mark)) << "the start kept ends between escapes: " << fitted;
    EXPECT_TRUE(between.contains(name.size() - tailSize)) << "the end kept starts between escapes: " << fitted;
  }
}

// A hostile member name of every kind of unit (ASCII, escapes, characters of two to four
// bytes) fitted into every room: each result fits, is valid UTF-8 with no broken escape,
// and keeps the reason whole while there is room for it and the mark.
TEST(FittedMessage, EveryRoomGetsValidTextWithNoBrokenEscape) {
  std::string raw;
  for (int i = 0; i < 20; ++i) raw += "a\x1b[2J\xC3\xBC\xC2\x9B\xE6\x9B\xB2\xF0\x9F\x8E\xB5\xFF\n";
  const std::string name = shownText(raw);
  const std::string reason = ": 12 of 300 bytes";
  const std::string message = "Damaged member " + name + reason;
  const size_t rest = message.size() - name.size();
  for (size_t room = 0; room <= message.size(); ++room) {
    SCOPED_TRACE(room);
    const std::string fitted = fittedMessage(message, name, room);
    ASSERT_LE(fitted.size(), room);
    EXPECT_EQ(shownText(fitted), fitted) << "valid UTF-8, nothing raw";
    EXPECT_FALSE(holdsABrokenEscape(fitted)) << fitted;
    if (room >= rest + kCutMark.size()) {
      EXPECT_TRUE(fitted.starts_with("Damaged member ")) << fitted;
      EXPECT_TRUE(fitted.ends_with(reason)) << fitted;
      EXPECT_GT(fitted.size() + 6, room) << "no more than an escape short of the room: " << fitted;
    }
  }
}

}  // namespace

namespace {

// A name is quoted where it stands whole, never inside a longer word.
TEST(QuotesName, OnlyWhereTheNameStandsWhole) {
  const struct {
    const char* text;
    const char* name;
    bool quoted;
  } cases[] = {
      {"Damaged member a.vgm: 0 of 12 bytes", "a.vgm", true},
      {"its data is damaged (the checksum does not match)", "a", false},
      {"None of the 9 songs can be played", "song", false},
      {"song", "song", true},
      {"anything", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zelvane::quotesName(c.text, c.name), c.quoted) << c.text << " / " << c.name;
}

}  // namespace
