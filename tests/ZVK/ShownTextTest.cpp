#include "ZVK/ShownText.h"

#include <gtest/gtest.h>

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
      {"named twice, shortened alike", "abcdefghij cannot be unpacked: Damaged member abcdefghij", "abcdefghij", 50,
       "ab" + kCutMark + "ij cannot be unpacked: Damaged member ab" + kCutMark + "ij"},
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
