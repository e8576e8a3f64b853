#include "ZVK/ShownText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

}  // namespace
