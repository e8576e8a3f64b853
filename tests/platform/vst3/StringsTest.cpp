/*
 * Checks the string helpers: UTF-8 to UTF-16 conversion that replaces bad input with U+FFFD, and
 * the reverse conversion. It also covers bounded copies into fixed-size fields, byte widening, and
 * the hex text form of 16-byte interface ids.
 */
#include "vst3/Strings.h"

#include <gtest/gtest.h>

namespace {

using namespace Steinberg;

TEST(StringsTest, Utf8ToUtf16Table) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"Gain", u"Gain"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x8E\xB9", u"\U0001F3B9"},  // a surrogate pair
      {"a\xFFz", u"a\uFFFDz"},               // invalid byte
      {"\xE2\x82", u"\uFFFD"},               // truncated sequence
      {"\xC0\xAF", u"\uFFFD"},               // overlong form
      {"\xED\xA0\x80", u"\uFFFD"},           // encoded surrogate
  };
  // Each malformed input here becomes one replacement unit, and the four-byte sequence becomes two
  // UTF-16 units.
  for (const Case& c : cases) EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(StringsTest, Utf16ToUtf8) {
  EXPECT_EQ(utf16ToUtf8(u"Reason"), "Reason");
  EXPECT_EQ(utf16ToUtf8(u"\u00E9\u20AC"), "\xC3\xA9\xE2\x82\xAC");
  // A null input converts to an empty string.
  EXPECT_EQ(utf16ToUtf8(nullptr), "");
}

TEST(StringsTest, BoundedCopiesTerminateOrFillAsTheirFieldsNeed) {
  TChar small[4];
  // copyString16 terminates within the given size, so a 4-unit buffer keeps only 3 units of the
  // source.
  copyString16(small, 4, u"abcdef");
  EXPECT_EQ(std::u16string(small), u"abc");

  TChar field[4] = {9, 9, 9, 9};
  // fillString16 pads the rest of the field with zeros.
  fillString16(field, 4, u"ab");
  EXPECT_EQ(field[0], u'a');
  EXPECT_EQ(field[2], 0);
  EXPECT_EQ(field[3], 0);
  fillString16(field, 4, u"abcdef");  // fills the field: no terminating zero
  EXPECT_EQ(field[3], u'd');

  char8 bytes[4] = {9, 9, 9, 9};
  fillString8(bytes, 4, "x");
  EXPECT_EQ(std::string(bytes, 4), std::string("x\0\0\0", 4));

  TChar wide[8];
  // Splitting the literal keeps the hex escape from absorbing the digit that follows it.
  widenBytes(wide, 8, "\xE9" "1.5");
  EXPECT_EQ(wide[0], 0xE9);  // one unit per byte, no decoding
  EXPECT_EQ(std::u16string(wide + 1), u"1.5");
  // strlen16 counts units up to the first zero, so the widened byte and 1.5 give 4.
  EXPECT_EQ(strlen16(wide), 4u);
  EXPECT_EQ(strlen16(nullptr), 0u);
}

TEST(StringsTest, IdTextIsTheBytesInMemoryOrder) {
  const InterfaceId processor = makeId(0x5C5CA796, 0x82FC437A, 0xB6539BA2, 0x24BAB346);
  // The text is 32 upper-case hex digits, two per byte in memory order, matching the four words as
  // passed to makeId here.
  EXPECT_EQ(idToText(processor.data()), "5C5CA79682FC437AB6539BA224BAB346");
  InterfaceId read{};
  // Lower-case digits are accepted, and the text written back is upper case.
  ASSERT_TRUE(idFromText("5c5ca79682fc437ab6539ba224bab346", read));
  EXPECT_EQ(read, processor);
  EXPECT_EQ(idToText(read.data()), "5C5CA79682FC437AB6539BA224BAB346");
}

TEST(StringsTest, IdTextMustBeExactly32HexDigits) {
  const InterfaceId before = makeId(1, 2, 3, 4);
  for (const char* bad : {"", "5C5CA79682FC437AB6539BA224BAB34", "5C5CA79682FC437AB6539BA224BAB3466",
                          "5C5CA79682FC437AB6539BA224BAB34G", "{5C5CA796-82FC-437A-B653-9BA224BAB346}"}) {
    // Too short, too long, non-hex and braced texts are each rejected, and a rejected text leaves
    // the target id unchanged.
    InterfaceId id = before;
    EXPECT_FALSE(idFromText(bad, id)) << bad;
    EXPECT_EQ(id, before) << bad;
  }
}

}  // namespace
