#include "ZVK/ShownText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FittedText.h"

namespace {

using testing_support::holdsABrokenEscape;
using testing_support::kCutMark;
using zelvane::fittedMessage;
using zelvane::shownText;
using zelvane::utf8Prefix;
using zelvane::wellFormedUTF8;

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
  // U+200A, U+2010, U+2027, U+202F, U+205F, U+2070, U+FEFE and U+FF00 are kept.
  for (const char* kept : {"\xE2\x80\x8A", "\xE2\x80\x90", "\xE2\x80\xA7", "\xE2\x80\xAF", "\xE2\x81\x9F",
                           "\xE2\x81\xB0", "\xEF\xBB\xBE", "\xEF\xBC\x80"}) {
    const std::string name = std::string("a") + kept + "b";
    EXPECT_EQ(shownText(name), name);
  }
}

// The UTF-8 bytes of a code point.
std::string utf8(char32_t point) {
  std::string bytes;
  if (point < 0x80) return bytes += static_cast<char>(point), bytes;
  const int continuations = point < 0x800 ? 1 : point < 0x10000 ? 2 : 3;
  static constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
  bytes += static_cast<char>(kLead[continuations] | (point >> (6 * continuations)));
  for (int k = continuations - 1; k >= 0; --k) bytes += static_cast<char>(0x80 | ((point >> (6 * k)) & 0x3F));
  return bytes;
}

// Every format character and every other character that shows nothing (the default
// ignorables) is escaped: the first and the last of each range and one inside it, alone
// and inside a name; beyond U+FFFF with eight digits. Their neighbours outside the ranges
// show themselves and are kept.
TEST(ShownText, EveryCharacterThatShowsNothingIsEscaped) {
  const struct {
    char32_t first, inside, last;
    const char* shown[3];
  } ranges[] = {
      {0xAD, 0xAD, 0xAD, {"\\u00ad", "\\u00ad", "\\u00ad"}},  // soft hyphen
      {0x34F, 0x34F, 0x34F, {"\\u034f", "\\u034f", "\\u034f"}},  // combining grapheme joiner
      {0x600, 0x603, 0x605, {"\\u0600", "\\u0603", "\\u0605"}},  // Arabic number signs
      {0x61C, 0x61C, 0x61C, {"\\u061c", "\\u061c", "\\u061c"}},  // Arabic letter mark
      {0x6DD, 0x6DD, 0x6DD, {"\\u06dd", "\\u06dd", "\\u06dd"}},
      {0x70F, 0x70F, 0x70F, {"\\u070f", "\\u070f", "\\u070f"}},
      {0x890, 0x890, 0x891, {"\\u0890", "\\u0890", "\\u0891"}},
      {0x8E2, 0x8E2, 0x8E2, {"\\u08e2", "\\u08e2", "\\u08e2"}},
      {0x115F, 0x115F, 0x1160, {"\\u115f", "\\u115f", "\\u1160"}},  // Hangul fillers
      {0x17B4, 0x17B4, 0x17B5, {"\\u17b4", "\\u17b4", "\\u17b5"}},
      {0x180B, 0x180E, 0x180F, {"\\u180b", "\\u180e", "\\u180f"}},  // Mongolian vowel separator inside
      {0x2060, 0x2065, 0x206F, {"\\u2060", "\\u2065", "\\u206f"}},  // word joiner to deprecated formats
      {0x3164, 0x3164, 0x3164, {"\\u3164", "\\u3164", "\\u3164"}},
      {0xFE00, 0xFE0E, 0xFE0F, {"\\ufe00", "\\ufe0e", "\\ufe0f"}},  // variation selectors
      {0xFFA0, 0xFFA0, 0xFFA0, {"\\uffa0", "\\uffa0", "\\uffa0"}},
      {0xFFF0, 0xFFF9, 0xFFFB, {"\\ufff0", "\\ufff9", "\\ufffb"}},
      {0x110BD, 0x110BD, 0x110BD, {"\\U000110bd", "\\U000110bd", "\\U000110bd"}},
      {0x110CD, 0x110CD, 0x110CD, {"\\U000110cd", "\\U000110cd", "\\U000110cd"}},
      {0x13430, 0x13438, 0x1343F, {"\\U00013430", "\\U00013438", "\\U0001343f"}},
      {0x1BCA0, 0x1BCA1, 0x1BCA3, {"\\U0001bca0", "\\U0001bca1", "\\U0001bca3"}},
      {0x1D173, 0x1D177, 0x1D17A, {"\\U0001d173", "\\U0001d177", "\\U0001d17a"}},
      {0xE0000, 0xE0041, 0xE0FFF, {"\\U000e0000", "\\U000e0041", "\\U000e0fff"}},  // plane 14's block
  };
  for (const auto& range : ranges) {
    const char32_t points[] = {range.first, range.inside, range.last};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(range.shown[i]);
      EXPECT_EQ(shownText(utf8(points[i])), range.shown[i]);
      const std::string inAName = shownText(std::string("a").append(utf8(points[i])).append("b.vgm"));
      EXPECT_EQ(inAName, std::string("a") + range.shown[i] + "b.vgm");
      EXPECT_EQ(shownText(inAName), inAName) << "escaping again changes nothing";
    }
    for (const char32_t neighbour : {range.first - 1, range.last + 1}) {
      const std::string name = std::string("a").append(utf8(neighbour)).append("b");
      EXPECT_EQ(shownText(name), name) << std::hex << static_cast<uint32_t>(neighbour);
    }
  }
  // The tag characters of that block, which spell a hidden text: the first, the last,
  // and the language tag before them.
  EXPECT_EQ(shownText(std::string("a").append(utf8(0xE0020)).append(utf8(0xE007F)).append(utf8(0xE0001)).append("b")),
            "a\\U000e0020\\U000e007f\\U000e0001b");
}

// An escape beyond U+FFFF is kept whole by every cut, like the shorter ones.
TEST(FittedMessage, AnEightDigitEscapeIsNeverCut) {
  std::string raw;
  for (int i = 0; i < 30; ++i) raw.append("x").append(utf8(0xE0041));  // a tag character after each letter
  const std::string name = shownText(raw);
  const std::string message = "Cannot read " + name + ": gone";
  for (size_t room = 0; room < message.size(); ++room) {
    SCOPED_TRACE(room);
    const std::string fitted = fittedMessage(message, name, room);
    ASSERT_LE(fitted.size(), room);
    EXPECT_FALSE(holdsABrokenEscape(fitted)) << fitted;
    EXPECT_EQ(shownText(fitted), fitted) << "valid UTF-8, nothing raw";
  }
}

TEST(ShownText, WellFormedUtf8HasEveryByteInACharacter) {
  const struct {
    std::string text;
    bool wellFormed;
  } cases[] = {
      {"", true},
      {"song.vgm", true},
      {"a\x1b]0;\x07\x7f", true},  // controls are characters too
      {"\xE6\x9B\xB2 M\xC3\xBCsik \xF0\x9F\x8E\xB5.vgm", true},
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"caf\xE9.vgm", false},
      {"\x80x", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"ab\xE6\x9B", false},
      {"\x89\xB9\x8A\x79.vgm", false},  // Shift-JIS
  };
  for (const auto& c : cases) EXPECT_EQ(wellFormedUTF8(c.text), c.wellFormed) << shownText(c.text);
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
  const std::string escapeThenName =
      "Cannot read \\u202eabcdefghijklmnopqrstuvwxyz.vgm: the member u202eabcdefghijklmnopqrstuvwxyz.vgm is damaged";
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
      // The name's bytes after an escape's backslash are the escape's: no quote of it.
      {"its start the digits of an escape before it", escapeThenName, "u202eabcdefghijklmnopqrstuvwxyz.vgm",
       escapeThenName.size() - 10,
       "Cannot read \\u202eabcdefghijklmnopqrstuvwxyz.vgm: the member u202eabcdef" + kCutMark +
           "tuvwxyz.vgm is damaged"},
      {"its start the digits of an escape before it, in a small room", escapeThenName,
       "u202eabcdefghijklmnopqrstuvwxyz.vgm", escapeThenName.size() - 27,
       "Cannot read \\u202eabcdefghijklmnopqrstuvwxyz.vgm: the member u20" + kCutMark + "gm is damaged"},
  };
  for (const FitCase& c : cases) {
    const std::string fitted = fittedMessage(c.message, c.name, c.room);
    EXPECT_EQ(fitted, c.fitted) << c.what;
    EXPECT_LE(fitted.size(), c.room) << c.what;
  }
}

struct NamesFitCase {
  const char* what;
  std::string message;
  std::vector<std::string_view> names;
  size_t room;
  std::string fitted;
};

// A message that names two things (two members of an archive) too long for its room:
// each name gives way in its own place, never inside the other's, and the words between
// them stay. A name shorter than an equal share of the room stays whole.
TEST(FittedMessage, EachNameGivesWayInItsOwnPlace) {
  const std::string head = "Damaged zip archive: the data of its members ";
  const std::string a = std::string(20, 'a') + ".vgm", b = std::string(20, 'b') + ".vgm";
  const std::string x = std::string(20, 'x') + ".vgm", path = std::string("/").append(20, 'p').append("/").append(x);
  const std::string inPath = "Cannot read " + path + ": member " + x + " is damaged";
  const NamesFitCase cases[] = {
      {"two long names", head + a + " and " + b + " overlap", {a, b}, 90,
       head + "aaaaaaa" + kCutMark + "aa.vgm and bbbbbbb" + kCutMark + "bb.vgm overlap"},
      {"a short name and a long one", head + "a.vgm and " + std::string(40, 'b') + ".vgm overlap",
       {"a.vgm", std::string_view("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.vgm")}, 80,
       head + "a.vgm and bbbbbbb" + kCutMark + "bbb.vgm overlap"},
      {"one member listed twice", head + a + " and " + a + " overlap", {a, a}, 90,
       head + "aaaaaaa" + kCutMark + "aa.vgm and aaaaaaa" + kCutMark + "aa.vgm overlap"},
      // The member's name ends the path: its own place is the quote after it.
      {"a name inside the place of the one before it", inPath, {path, x}, 80,
       "Cannot read /pppppppppp" + kCutMark + "xxxxxx.vgm: member " + x + " is damaged"},
      {"no names: the message gives way in its middle", head + a + " and " + b + " overlap", {}, 20,
       "Damaged z" + kCutMark + " overlap"},
  };
  for (const NamesFitCase& c : cases) {
    const std::string fitted = zelvane::fittedMessageQuoting(c.message, c.names, c.room);
    EXPECT_EQ(fitted, c.fitted) << c.what;
    EXPECT_LE(fitted.size(), c.room) << c.what;
  }
}

// Two hostile names of every kind of unit fitted into every room that keeps the words
// around them: each is its own start and end around a mark, in its own place, with no
// broken escape, and the text fills the room but for less than a unit of each name.
TEST(FittedMessage, TwoNamesShareEveryRoom) {
  std::string rawA, rawB;
  for (int i = 0; i < 20; ++i) rawA += "a\x1b[2J\xC3\xBC\xE6\x9B\xB2\xF0\x9F\x8E\xB5";
  for (int i = 0; i < 12; ++i) rawB += "\xE2\x80\xAE" "b\xF3\xA0\x81\x81";  // U+202E, b, U+E0041
  const std::string a = shownText(rawA + ".vgm"), b = shownText(rawB + ".vgm");
  const std::string head = "Damaged zip archive: the data of its members ", between = " and ", end = " overlap";
  const std::string message = head + a + between + b + end;
  const std::vector<std::string_view> names = {a, b};
  const size_t rest = head.size() + between.size() + end.size();
  for (size_t room = rest + 2 * kCutMark.size(); room < message.size(); ++room) {
    SCOPED_TRACE(room);
    const std::string fitted = zelvane::fittedMessageQuoting(message, names, room);
    ASSERT_LE(fitted.size(), room);
    ASSERT_TRUE(fitted.starts_with(head) && fitted.ends_with(end)) << fitted;
    EXPECT_EQ(shownText(fitted), fitted) << "valid UTF-8, nothing raw";
    EXPECT_FALSE(holdsABrokenEscape(fitted)) << fitted;
    EXPECT_GT(fitted.size() + 2 * 10, room) << "no more than a unit of each short of the room: " << fitted;
    const std::string quoted = fitted.substr(head.size(), fitted.size() - head.size() - end.size());
    // Each name shows as itself or as a start and an end of it around one mark.
    const auto showsAs = [](const std::string& shown, const std::string& name) {
      const size_t mark = shown.find(kCutMark);
      if (mark == std::string::npos) return shown == name;
      const size_t tail = shown.size() - mark - kCutMark.size();
      return shown.find(kCutMark, mark + 1) == std::string::npos && name.starts_with(shown.substr(0, mark)) &&
             name.ends_with(shown.substr(mark + kCutMark.size())) && mark + tail < name.size();
    };
    const size_t split = quoted.find(between);
    ASSERT_NE(split, std::string::npos) << fitted;
    EXPECT_TRUE(showsAs(quoted.substr(0, split), a)) << fitted;
    EXPECT_TRUE(showsAs(quoted.substr(split + between.size()), b)) << fitted;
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
      {"Cannot read \\u202eabc.vgm", "u202eabc.vgm", false},  // inside an escape
      {"Cannot read \\u202eabc.vgm: u202eabc.vgm", "u202eabc.vgm", true},
  };
  for (const auto& c : cases) EXPECT_EQ(zelvane::quotesName(c.text, c.name), c.quoted) << c.text << " / " << c.name;
}

}  // namespace
