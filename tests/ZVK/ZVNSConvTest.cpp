/*
 * Tests the ZVNSConv text helpers: encoding names, byte-order-mark detection in buffers and files,
 * UTF-16 and UTF-32 to UTF-8, single-byte Western and code page 437 tables, Shift-JIS, C-string
 * wrappers and encoding guessing. Where glibc's iconv has a matching converter, it serves as an
 * independent reference, checked over every input value in range.
 */
#include "ZVK/ZVNSConv.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "TempDir.h"

using namespace zelvane;

namespace {

// Builds a string from integer byte values, so high bytes and embedded zeros can be written as
// numbers.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(EncodingNames, LowFourBitsIndexTheTable) {
  struct Case {
    uint32_t value;
    const char* name;
  } cases[] = {{0, "UTF8"},   {2, "UTF16LE"},  {12, "WINDOWS_LATIN/CP_ACP"}, {13, "OEM"},
               {14, "SHIFT_JIS"}, {15, ""},        {16, "UTF8"},                 {11, "ASCII"}};
  for (const auto& c : cases) {
    ZVNSConvEncoding e = static_cast<ZVNSConvEncoding>(c.value);
    EXPECT_STREQ(ZVNSConvEncodingName(e), c.name) << c.value;
  }
  EXPECT_EQ(CP_ACP, WINDOWS_LATIN);
}

TEST(ByteOrderMarks, DetectInTableOrder) {
  struct Case {
    std::string data;
    bool found;
    ZVNSConvEncoding encoding;
    uint32_t length;
  } cases[] = {
      {bytes({0xFF, 0xFE, 0x00, 0x00}), true, UTF32LE, 4},
      {bytes({0xFF, 0xFE, 0x41, 0x00}), true, UTF16LE, 2},
      {bytes({0xEF, 0xBB, 0xBF, 0x41}), true, UTF8, 3},
      {bytes({0xFE, 0xFF, 0x00, 0x41}), true, UTF16BE, 2},
      {bytes({0x00, 0x00, 0xFE, 0xFF}), true, UTF32BE, 4},
      {bytes({0x2B, 0x2F, 0x76, 0x38}), true, UTF7, 3},
      {bytes({0xDD, 0x73, 0x66, 0x73}), true, UTF_EBCDIC, 4},
      {bytes({0xFB, 0xEE, 0x28, 0x00}), true, BOCU1, 3},
      {"ABCD", false, ASCII, 99},
  };
  for (const auto& c : cases) {
    ZVNSConvEncoding e = ASCII;
    uint32_t length = 99;
    EXPECT_EQ(ZVNSConvDetectBOM(reinterpret_cast<const uint8_t*>(c.data.data()), e, length),
              c.found);
    EXPECT_EQ(e, c.encoding);
    EXPECT_EQ(length, c.length);
  }
}

TEST(ByteOrderMarks, FileNeedsFourBytes) {
  testing_support::TempDir dir;
  ZVNSConvEncoding e = ASCII;
  uint32_t length = 0;
  EXPECT_TRUE(ZVNSConvDetectFileBOM(dir.write("a", bytes({0xEF, 0xBB, 0xBF, 'x'})), e, length));
  EXPECT_EQ(e, UTF8);
  EXPECT_EQ(length, 3u);
  // A file holding only the three UTF-8 mark bytes is refused: the file check needs four bytes. A
  // missing file also gives false.
  EXPECT_FALSE(ZVNSConvDetectFileBOM(dir.write("b", bytes({0xEF, 0xBB, 0xBF})), e, length));
  EXPECT_FALSE(ZVNSConvDetectFileBOM(dir.file("missing"), e, length));
}

TEST(Utf16, CrudeConversion) {
  struct Case {
    std::u16string units;
    std::string utf8;
  } cases[] = {
      {u"\u00E9", bytes({0xC3, 0xA9})},
      {u"\u20AC", bytes({0xE2, 0x82, 0xAC})},
      {std::u16string{0x0041, 0xD83D, 0xDE00, 0x0042}, "A"},  // a pair ends the text
      {std::u16string{0xDC00}, bytes({0xED, 0xB0, 0x80})},     // a lone low surrogate
      {std::u16string{0x41, 0x00, 0x42}, std::string("A\0B", 3)},
      {u"\u07FF\u0800", bytes({0xDF, 0xBF, 0xE0, 0xA0, 0x80})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZVNSConvCrudeUTF16_TO_UTF8(c.units), c.utf8);
    // The crude and the non-crude UTF-16 conversions must agree on every case.
    EXPECT_EQ(ZVNSConvUTF16_TO_UTF8(c.units), c.utf8);
  }
  EXPECT_EQ(ZVNSConvUTF16Ptr_TO_UTF8(nullptr), "");
  EXPECT_EQ(ZVNSConvUTF16Ptr_TO_UTF8(u"h\u00E9"), bytes({'h', 0xC3, 0xA9}));
  const char32_t wide[] = {0x41, 0x1F600, 0xE9, 0};  // the emoji is cut to U+F600
  EXPECT_EQ(ZVNSConvCrudeUTF32_TO_UTF8(wide), bytes({'A', 0xEF, 0x98, 0x80, 0xC3, 0xA9}));
}

TEST(Utf16, EveryBasicPlaneUnitRoundTripsThroughTheSystemConverter) {
  // Our UTF-8 of each non-surrogate unit, decoded by glibc, must give the unit back.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Every non-surrogate unit must decode back to exactly two little-endian bytes equal to the
  // unit.
  for (uint32_t u = 1; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::string utf8 = ZVNSConvCrudeUTF16_TO_UTF8(std::u16string(1, static_cast<char16_t>(u)));
    char* inPtr = utf8.data();
    size_t inLeft = utf8.size();
    unsigned char out[4] = {};
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1)) << u;
    ASSERT_EQ(sizeof out - outLeft, 2u) << u;
    ASSERT_EQ(static_cast<uint32_t>(out[0] | out[1] << 8), u);
  }
  iconv_close(cd);
}

TEST(SingleByte, WesternAndCodePage437) {
  struct Case {
    std::string in;
    ZVNSConvEncoding encoding;
    std::string out;
  } cases[] = {
      {bytes({0xE9}), WINDOWS_LATIN, bytes({0xC3, 0xA9})},
      {bytes({0x80}), WINDOWS_LATIN, bytes({0xC2, 0x80})},
      {"plain", WINDOWS_LATIN, "plain"},
      {bytes({0x82}), OEM, bytes({0xC3, 0xA9})},
      {bytes({0x01}), OEM, bytes({0xE2, 0x98, 0xBA})},
      {std::string(1, '\0'), OEM, std::string(1, '\0')},
      {bytes({0xE9}), UTF8, bytes({0xE9})},  // passed through unvalidated
      {bytes({0xE9}), UTF16LE, bytes({0xE9})},
  };
  for (const auto& c : cases) EXPECT_EQ(ZVNSConvToUTF8(c.in, c.encoding), c.out);
}

TEST(SingleByte, CodePage437MatchesTheSystemConverter) {
  // glibc's IBM437 converter is an independent reference for the printable bytes.
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter";
  // Printable bytes 0x20–0xFF, skipping 0x7F; the whole test is skipped where glibc has no IBM437
  // converter.
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F) continue;
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(ZVNSConvToUTF8(std::string(1, static_cast<char>(b)), OEM),
              std::string(out, sizeof out - outLeft))
        << "byte " << b;
  }
  iconv_close(cd);
}

// Code page 932, the Shift-JIS of Japanese systems: every character it assigns, and
// nothing for bytes it does not read as a whole.
TEST(ShiftJIS, ConvertsWhatCodePage932AssignsAndRefusesTheRest) {
  const struct {
    const char* what;
    std::string in;
    bool converts;
    std::string out;
  } cases[] = {
      {"empty", "", true, ""},
      {"ASCII", "song.vgm", true, "song.vgm"},
      {"kanji", bytes({0x89, 0xB9, 0x8A, 0x79}), true, "\xE9\x9F\xB3\xE6\xA5\xBD"},  // 音楽
      {"a second byte 5C", bytes({0x83, 0x5C}), true, "\xE3\x82\xBD"},                 // ソ
      {"backslash alone", "a\\b", true, "a\\b"},
      {"half-width katakana", bytes({0xBF}), true, "\xEF\xBD\xBF"},
      {"NEC special character", bytes({0x87, 0x40}), true, "\xE2\x91\xA0"},  // ①
      {"lead byte at the end", bytes({'a', 0x89}), false, ""},
      {"lead byte before a dot", bytes({0x89, '.'}), false, ""},
      {"unassigned pair", bytes({0x85, 0x40}), false, ""},
      {"Latin-1 u umlaut", bytes({'M', 0xFC, 's', 'i', 'k'}), false, ""},
      {"bytes no character starts with", bytes({0x80, 0xA0, 0xFD}), false, ""},
  };
  for (const auto& c : cases) {
    // A refused input must leave the output text as it was.
    zvnstring text = "untouched";
    EXPECT_EQ(ZVNSConvShiftJISToUTF8(c.in, text), c.converts) << c.what;
    EXPECT_EQ(text, c.converts ? c.out : "untouched") << c.what;
  }
}

TEST(CStrings, NullAndLengthsGiveEmptyText) {
  EXPECT_EQ(ZVNSConvCStringToUTF8(nullptr, UTF8), "");
  EXPECT_EQ(ZVNSConvCStringToUTF8("abc", UTF8), "abc");
  EXPECT_EQ(ZVNSConvCStringToUTF8("\x82", OEM), bytes({0xC3, 0xA9}));
  // A zero length with a null pointer gives empty text; a length of 2 keeps the embedded zero.
  EXPECT_EQ(ZVNSConvBytesToUTF8(0, nullptr, UTF8), "");
  EXPECT_EQ(ZVNSConvBytesToUTF8(2, "a\0", UTF8), std::string("a\0", 2));
  EXPECT_EQ(ZVNSConvCopyUTF8("x"), "x");
}

TEST(Guess, EncodingHeuristics) {
  struct Case {
    std::string data;
    ZVNSConvEncoding encoding;
    uint32_t markLength;
    std::string log;
  } cases[] = {
      {"", ASCII, 0, ""},
      {"abcdef", ASCII, 0, ""},
      {bytes({0x61, 0x62, 0x63, 0xC3, 0xA9}), UTF8, 0,
       "Binary detected! off:3 = 195 brute force detected UTF-8!\n"},
      {bytes({0x61, 0x62, 0x63, 0xE9, 0x20}), WINDOWS_LATIN, 0,
       "Binary detected! off:3 = 233 Exhausted heuristics! Will use WINDOWS LATIN encoding!\n"},
      {bytes({0xEF, 0xBB, 0xBF, 0x61, 0x62}), UTF8, 3, ""},
      // Four bytes skip the mark test; the heuristics still find UTF-8.
      {bytes({0xEF, 0xBB, 0xBF, 0x61}), UTF8, 0,
       "Binary detected! off:0 = 239 brute force detected UTF-8!\n"},
  };
  for (const auto& c : cases) {
    // The mark length is reset to 0 when no mark is used. The guess must be the same whether a log
    // is passed or nullptr.
    uint32_t mark = 77;
    zvnstring log;
    EXPECT_EQ(ZVNSConvGuessEncoding(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(),
                                    mark, &log),
              c.encoding);
    EXPECT_EQ(mark, c.markLength);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(ZVNSConvGuessEncoding(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(),
                                    mark, nullptr),
              c.encoding);
  }
}

}  // namespace
