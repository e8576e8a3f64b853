/*
 * Tests the packed ParameterInfo record: its byte layout and use at unaligned addresses,
 * construction and copying of its own name, list and display texts, normalisation between the
 * parameter range and 0..1, and the displayMode-driven conversion of values to text and back. The
 * helper text prefills a buffer with '#' so a test can see exactly which bytes toString wrote, and
 * withMode builds a record that differs from the defaults only in mode and display text. The
 * fromString tests check exact readings, refusals that leave the output alone, and that every text
 * toString writes reads back to a value giving the same text.
 */
#include "ZVK/ParameterInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>

using zelvane::ParameterInfo;

namespace {

// The record is packed with alignment 1: its fields are copied out, never bound to
// references (a record in a map node, for one, sits at an unaligned address).
const char* str(const char* p) { return p; }

// If toString writes no terminator, strnlen returns size, so an untouched buffer comes back as
// size '#' characters.
std::string text(const ParameterInfo& p, float value, size_t size = 128) {
  std::string buffer(size, '#');
  p.toString(buffer.data(), value, size);
  return buffer.substr(0, strnlen(buffer.data(), size));
}

ParameterInfo withMode(int32_t mode, const char* display = nullptr) {
  ParameterInfo p;
  p.displayMode = mode;
  p.setDisplayText(display);
  return p;
}

TEST(Layout, RecordIsSharedByteForByte) {
  EXPECT_EQ(sizeof(ParameterInfo), 64u);
  EXPECT_EQ(offsetof(ParameterInfo, displayText), 52u);  // deliberately unaligned
  EXPECT_EQ(offsetof(ParameterInfo, offset), 60u);
  ParameterInfo p;
  unsigned char raw[64];
  // The default record read as raw bytes: the first four hold 2121 and the 16-bit values at bytes
  // 48 and 50 both hold -1.
  memcpy(raw, &p, 64);
  int32_t magic;
  memcpy(&magic, raw, 4);
  EXPECT_EQ(magic, 2121);
  int16_t index, mask;
  memcpy(&index, raw + 48, 2);
  memcpy(&mask, raw + 50, 2);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(mask, -1);
}

// The engine hands out records at any address: a record at an odd offset is used like
// any other (the sanitizers reject misaligned access to a type that claims alignment).
TEST(Layout, RecordAtAnOddAddress) {
  EXPECT_EQ(alignof(ParameterInfo), 1u);
  // Storage is 8-aligned, so storage + 1 is surely odd; the explicit destructor call at the end
  // ends the record's life, since placement new has no matching delete.
  alignas(8) unsigned char storage[1 + sizeof(ParameterInfo)];
  auto* p = new (storage + 1) ParameterInfo("Cutoff", ParameterInfo::Continuous, 0, 0, 20.0f,
                                            220.0f, 120.0f);
  p->displayMode = 1;
  p->setDisplayText("%.1lf Hz");
  float v = 70.0f;
  // Range 20..220: (70 - 20) / 200 = 0.25, and unpacking gives 20 + 0.25 * 200 = 70 again.
  p->pack01(v);
  EXPECT_FLOAT_EQ(v, 0.25f);
  p->unpack01(v);
  EXPECT_FLOAT_EQ(v, 70.0f);
  EXPECT_EQ(text(*p, 70.0f), "70.0 Hz");
  ParameterInfo copy;
  // Assignment runs both ways with the odd-address record on each side; str takes the packed
  // pointer field by value before comparing.
  copy = *p;
  EXPECT_STREQ(str(copy.name), "Cutoff");
  *p = copy;
  EXPECT_STREQ(str(p->displayText), "%.1lf Hz");
  p->~ParameterInfo();
}

// Callers write the buffer size and the value in either order; a call whose order cannot
// be told apart does not compile rather than mixing them up.
template <class First, class Second>
concept TextCall = requires(const ParameterInfo& p, char* buffer, First a, Second b) {
  p.toString(buffer, a, b);
};
static_assert(TextCall<float, size_t> && TextCall<size_t, float>);
static_assert(TextCall<int, float> && TextCall<float, int>);
// int with double is refused as well, so a double value has to be turned into a float by the
// caller.
static_assert(!TextCall<int, int> && !TextCall<size_t, size_t> && !TextCall<int, double>);

TEST(DisplayModes, BothArgumentOrdersGiveTheSameText) {
  ParameterInfo p = withMode(1, "%.2f");
  char first[16] = {}, second[16] = {};
  p.toString(first, 0.25f, sizeof first);
  p.toString(second, sizeof second, 0.25f);
  EXPECT_STREQ(first, "0.25");
  EXPECT_STREQ(second, "0.25");
  // Size 3 leaves two characters and the terminator, so "0.50" becomes "0.".
  p.toString(second, 3, 0.5f);  // the size still cuts the text
  EXPECT_STREQ(second, "0.");
}

TEST(Construction, DefaultsAndSevenArguments) {
  ParameterInfo d;
  EXPECT_EQ(d.type, 0);
  EXPECT_EQ(d.maxValue, 1.0f);
  EXPECT_EQ(d.factor, 1.0f);
  EXPECT_EQ(str(d.name), nullptr);

  // The seven arguments are name, type, modes, flagWord, min, max and default; displayMode stays 0
  // and index -1.
  ParameterInfo p("Volume", ParameterInfo::Stepped, 0x0F, 0x400, -5.0f, 5.0f, 1.0f);
  EXPECT_STREQ(p.name, "Volume");
  EXPECT_EQ(p.type, 1);
  EXPECT_EQ(p.modes, 0x0F);
  EXPECT_EQ(p.flagWord, 0x400);
  EXPECT_EQ(p.minValue, -5.0f);
  EXPECT_EQ(p.maxValue, 5.0f);
  EXPECT_EQ(p.defaultValue, 1.0f);
  EXPECT_EQ(p.displayMode, 0);
  EXPECT_EQ(p.index, -1);

  // An empty name is stored as no name at all.
  ParameterInfo unnamed("", 0, 0, 0, 0, 1, 0);
  EXPECT_EQ(str(unnamed.name), nullptr);
}

TEST(Texts, ListTextDerivesRange) {
  ParameterInfo p;
  p.minValue = 5;
  p.maxValue = 9;
  // Three entries set the range to 0..2, replacing min 5 and max 9.
  p.setListText("Saw|Square|Sine");
  EXPECT_STREQ(p.listText, "Saw|Square|Sine");
  EXPECT_EQ(p.minValue, 0.0f);
  EXPECT_EQ(p.maxValue, 2.0f);

  ParameterInfo single;
  single.maxValue = 9;
  // A single entry is not kept as a list, and the range it would have set is left at max 9.
  single.setListText("Lonely");
  EXPECT_EQ(str(single.listText), nullptr);
  EXPECT_EQ(single.maxValue, 9.0f);

  p.setListText(nullptr);
  EXPECT_EQ(str(p.listText), nullptr);
}

TEST(Texts, DisplayTextLimit) {
  ParameterInfo p;
  std::string longest(511, 'a');
  p.setDisplayText(longest.c_str());
  ASSERT_NE(str(p.displayText), nullptr);
  EXPECT_EQ(strlen(p.displayText), 511u);
  std::string tooLong(512, 'a');
  // 512 characters are refused and drop the earlier text; an empty text also leaves none.
  p.setDisplayText(tooLong.c_str());
  EXPECT_EQ(str(p.displayText), nullptr);
  p.setDisplayText("");
  EXPECT_EQ(str(p.displayText), nullptr);
}

TEST(Texts, CopyDerivesRangeFromListAgain) {
  ParameterInfo p("Wave", ParameterInfo::List, 0, 0, 0, 1, 0);
  p.setListText("a|b|c|d");
  p.maxValue = 1.0f;  // changed after the list was set
  p.setDisplayText("%.1f");
  // Copying derives the range from the list again: four entries give max 3, overriding the 1.0 set
  // afterwards.
  ParameterInfo copy(p);
  EXPECT_EQ(copy.maxValue, 3.0f);
  EXPECT_STREQ(copy.name, "Wave");
  EXPECT_STREQ(copy.displayText, "%.1f");
  EXPECT_NE(str(copy.name), p.name);  // own copies

  ParameterInfo target("Old", 0, 0, 0, 0, 1, 0);
  target.setDisplayText("x");
  // Assignment replaces the target's name and display text and derives max 3 from the list as the
  // copy did.
  target = p;
  EXPECT_STREQ(target.name, "Wave");
  EXPECT_EQ(target.maxValue, 3.0f);
  target = target;  // self-assignment keeps everything
  EXPECT_STREQ(target.listText, "a|b|c|d");
}

TEST(Texts, ResetKeepsNameClearDropsIt) {
  ParameterInfo p("Name", 2, 1, 1, -1, 1, 0);
  p.setListText("x|y");
  p.setDisplayText("%f");
  // reset drops the list and display texts and restores type and range defaults but keeps the
  // name; clear drops the name too.
  p.reset();
  EXPECT_STREQ(p.name, "Name");
  EXPECT_EQ(str(p.listText), nullptr);
  EXPECT_EQ(str(p.displayText), nullptr);
  EXPECT_EQ(p.type, 0);
  EXPECT_EQ(p.maxValue, 1.0f);
  p.clear();
  EXPECT_EQ(str(p.name), nullptr);
  p.setName("A");
  p.setName(p.name);  // own text as source
  EXPECT_STREQ(p.name, "A");
}

TEST(Normalisation, SteppedRoundTrip) {
  ParameterInfo p("", ParameterInfo::Stepped, 0, 0, 0, 127, 0);
  float v = 63.4f;
  // 63.4 / 127 = 0.4992, and a stepped unpack rounds 0.4992 * 127 = 63.4 to 63.
  p.pack01(v);
  EXPECT_NEAR(v, 0.4992f, 1e-4);
  p.unpack01(v);
  EXPECT_EQ(v, 63.0f);
}

TEST(Normalisation, BooleanRules) {
  ParameterInfo p("", ParameterInfo::Boolean, 0, 0, 0, 1, 0);
  struct Case {
    float in;
    float packed;
  } packCases[] = {{0, 0}, {5, 1}, {NAN, 1}};
  // Boolean packing sends 0 to 0 and anything else, NaN included, to 1.
  for (auto c : packCases) {
    float v = c.in;
    p.pack01(v);
    EXPECT_EQ(v, c.packed);
  }
  float v = 0.0f;
  p.unpack01(v);
  EXPECT_EQ(v, 0.0f);
  v = 0.3f;
  p.unpack01(v);
  // Any non-zero packed value unpacks to 1.
  EXPECT_EQ(v, 1.0f);

  ParameterInfo continuous;
  v = 0.7f;
  // The Bool01 pair acts only on Boolean records, so a default record of type 0 keeps 0.7 through
  // both.
  continuous.packBool01(v);
  continuous.unpackBool01(v);
  EXPECT_EQ(v, 0.7f);  // other types untouched
}

TEST(Normalisation, EmptyOrInvertedRangeLeavesValues) {
  for (int32_t type : {0, 1, 3}) {
    for (float hi : {2.0f, 1.0f}) {
      // Min 2 with max 2 or 1 gives an empty or inverted range, and types 0, 1 and 3 then leave
      // the value as it is both ways.
      ParameterInfo p("", type, 0, 0, 2.0f, hi, 0);
      float v = 0.25f;
      p.pack01(v);
      EXPECT_EQ(v, 0.25f);
      p.unpack01(v);
      EXPECT_EQ(v, 0.25f);
    }
  }
  ParameterInfo p("", 0, 0, 0, -1, 1, 0);
  float v = 0.75f;
  // Range -1..1: unpacking 0.75 gives -1 + 0.75 * 2 = 0.5, packing gives (0.5 + 1) / 2 = 0.75, and
  // 3 packs to (3 + 1) / 2 = 2.
  p.unpack01(v);
  EXPECT_EQ(v, 0.5f);
  p.pack01(v);
  EXPECT_EQ(v, 0.75f);
  v = 3.0f;  // not clamped
  p.pack01(v);
  EXPECT_EQ(v, 2.0f);
}

struct TextCase {
  int32_t mode;
  const char* display;
  float value;
  const char* expected;
};

class DisplayModes : public ::testing::TestWithParam<TextCase> {};

TEST_P(DisplayModes, FormatValues) {
  const TextCase& c = GetParam();
  EXPECT_EQ(text(withMode(c.mode, c.display), c.value), c.expected);
}

// Worked rows: mode 4 prints 0.2 as (0.5 - 0.2) / 0.5 = 60% L; mode 5 prints 0.5 as 20 *
// log10(0.5) = -6 dB; mode 7 prints 0.04 * 127 = 5.08 as 005; mode 9 rows fit rounding value * 3
// and holding the index in 0..2, so 0.2 * 3 = 0.6 gives mid and 0.5 * 3 = 1.5 gives hi; a
// one-entry list or no display text falls back to %f.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayModes,
    ::testing::Values(TextCase{1, "%.2f Hz", 1.5f, "1.50 Hz"},
                      TextCase{1, "%.2lf Hz", 1.5f, "1.50 Hz"},  // "l" changes nothing
                      TextCase{11, "%lg dB", -3.0f, "-3 dB"},
                      TextCase{11, "%.1f%%", 0.25f, "0.2%"},
                      TextCase{2, nullptr, 0.49f, "Off"}, TextCase{2, nullptr, 0.5f, "On"},
                      TextCase{3, nullptr, 0.0f, "Off"}, TextCase{3, nullptr, 0.1f, "On"},
                      TextCase{4, nullptr, 0.5f, "C"}, TextCase{4, nullptr, 0.2f, " 60% L"},
                      TextCase{4, nullptr, 1.0f, "100% R"},
                      TextCase{5, nullptr, 0.0f, "-oo dB"}, TextCase{5, nullptr, 1.0f, "0 dB"},
                      TextCase{5, nullptr, 0.5f, " -6 dB"},
                      TextCase{6, nullptr, 0.5f, "-12 dB"}, TextCase{6, nullptr, 0.999995f, "0 dB"},
                      TextCase{7, nullptr, 0.04f, "005"}, TextCase{8, nullptr, 0.0f, "08192"},
                      TextCase{9, "lo|mid|hi", 0.0f, "lo"}, TextCase{9, "lo|mid|hi", 0.5f, "hi"},
                      TextCase{9, "lo|mid|hi", 1.0f, "hi"}, TextCase{9, "lo|mid|hi", -3.0f, "lo"},
                      TextCase{9, "lo|mid|hi", 0.2f, "mid"},
                      TextCase{9, "only", 0.5f, "0.500000"}, TextCase{9, nullptr, 0.5f, "0.500000"},
                      TextCase{10, nullptr, 0.0f, "Off"}, TextCase{10, nullptr, 1.0f, "On"},
                      TextCase{12, "fixed", 0.3f, "fixed"}, TextCase{12, nullptr, 0.3f, ""},
                      TextCase{1, nullptr, 0.5f, "0.500000"}));

// Every text a mode writes reads back to a value that writes the same text.
TEST_P(DisplayModes, TextsReadBack) {
  const TextCase& c = GetParam();
  ParameterInfo p = withMode(c.mode, c.display);
  // A wide range here so that readbacks such as "-3 dB" or "1.50 Hz" are not held to the default
  // 0..1.
  p.minValue = -100.0f;
  p.maxValue = 100.0f;
  const std::string written = text(p, c.value);
  float read = 1e9f;
  ASSERT_TRUE(p.fromString(written.c_str(), read)) << written;
  // Texts, not values, are compared, since a mode such as list or dB maps many values to one text.
  EXPECT_EQ(text(p, read), written);
}

TEST(DisplayModes, TextsReadBackAsTheModeMeansThem) {
  struct Case {
    int32_t mode;
    const char* display;
    const char* typed;
    float expected;
  } cases[] = {
      {2, nullptr, "on", 1.0f},          {3, nullptr, " OFF ", 0.0f},       {4, nullptr, "50% R", 0.75f},
      {4, nullptr, "c", 0.5f},           {5, nullptr, "-oo dB", 0.0f},      {5, nullptr, "-20", 0.1f},
      {7, nullptr, "127", 1.0f},         {9, "lo|mid|hi", "MID", 1.0f / 3}, {1, "%.1f Hz", "2.5 Hz", 2.5f},
      {1, "%.1f Hz", "2.5", 2.5f},       {4, nullptr, "0.3", 0.3f},         {0, nullptr, "0.25", 0.25f},
      {0, nullptr, "7", 5.0f},  // kept within the range
      // A host or a user may write the decimal mark as a comma whatever the locale: the
      // value is the one meant, never the part before the comma.
      {1, "%.1f Hz", "2,5 Hz", 2.5f},    {1, "%.1f Hz", "2,5", 2.5f},       {0, nullptr, "0,25", 0.25f},
      {5, nullptr, "-6,0 dB", 0.501187f}, {4, nullptr, "12,5% L", 0.4375f},
  };
  for (const auto& c : cases) {
    ParameterInfo p = withMode(c.mode, c.display);
    // Max 5 holds "7" at 5; worked rows: "50% R" is 0.5 + 0.5 * 0.5 = 0.75, "-20" dB is 10^(-20 /
    // 20) = 0.1, "127" is 127 / 127 = 1, "MID" is entry 1 of 3 read as 1/3, and "12,5% L" is 0.5 -
    // 0.125 * 0.5 = 0.4375.
    p.maxValue = 5.0f;
    float read = -1.0f;
    ASSERT_TRUE(p.fromString(c.typed, read)) << c.typed;
    EXPECT_NEAR(read, c.expected, 1e-5) << c.typed;
  }
  ParameterInfo offsetFactor = withMode(1, "%.1f");
  offsetFactor.maxValue = 5.0f;
  offsetFactor.offset = 1.0f;
  offsetFactor.factor = 10.0f;
  float read = 0.0f;
  // Mode 1 writes (value + offset) * factor, so reading inverts it: 30 / 10 - 1 = 2.
  ASSERT_TRUE(offsetFactor.fromString("30.0", read));
  EXPECT_FLOAT_EQ(read, 2.0f);
  ParameterInfo list;
  list.type = ParameterInfo::List;
  list.setListText("Sine|Square|Noise");
  // With no display mode a List record matches entry names regardless of case: "noise" is index 2.
  ASSERT_TRUE(list.fromString("noise", read));
  EXPECT_FLOAT_EQ(read, 2.0f);
  ParameterInfo onOff;
  onOff.type = ParameterInfo::Boolean;
  ASSERT_TRUE(onOff.fromString("True", read));
  EXPECT_FLOAT_EQ(read, 1.0f);
}

TEST(DisplayModes, TextsThatMeanNothingAreRefused) {
  const char* nonsense[] = {"", "   ", "abc", "1.5x", "nan", "inf", "1e999", "% L", "dB"};
  for (const int32_t mode : {0, 2, 4, 5, 7, 9}) {
    const ParameterInfo p = withMode(mode, "lo|hi");
    float read = 42.0f;
    // Every one of these modes refuses blanks, trailing junk, nan, inf, an exponent out of range
    // and a unit with no number, and read keeps 42 after each refusal.
    for (const char* typed : nonsense) EXPECT_FALSE(p.fromString(typed, read)) << mode << " '" << typed << "'";
    EXPECT_FALSE(p.fromString(nullptr, read));
    EXPECT_EQ(read, 42.0f);
  }
  ParameterInfo list;
  list.type = ParameterInfo::List;
  list.setListText("A|B");
  float read = 0.0f;
  // A name not among the entries is refused.
  EXPECT_FALSE(list.fromString("C", read));
}

TEST(DisplayModes, OffsetAndFactorOrder) {
  ParameterInfo p = withMode(1, "%.1f");
  p.offset = 1.0f;
  p.factor = 10.0f;
  EXPECT_EQ(text(p, 2.0f), "30.0");  // (value + offset) * factor
  p.displayMode = 11;
  EXPECT_EQ(text(p, 2.0f), "21.0");  // value * factor + offset
}

TEST(DisplayModes, ByTypeWithoutMode) {
  ParameterInfo p;
  // With mode 0 the type picks the text: %f for type 0, Stepped rounds to the nearest whole number
  // (2.5 to 3, -0.6 to -1), Boolean prints False or True, and List prints the entry.
  EXPECT_EQ(text(p, 0.25f), "0.250000");
  p.type = ParameterInfo::Stepped;
  EXPECT_EQ(text(p, 2.5f), "3");
  EXPECT_EQ(text(p, -0.6f), "-1");
  p.type = ParameterInfo::Boolean;
  EXPECT_EQ(text(p, 0.0f), "False");
  EXPECT_EQ(text(p, 2.0f), "True");
  p.type = ParameterInfo::List;
  p.setListText("A|B");
  EXPECT_EQ(text(p, 1.2f), "B");
  EXPECT_EQ(text(p, 2.0f, 2), "##");  // outside the list: nothing written
  p.clearListText();
  // With the list cleared a List record writes nothing either.
  EXPECT_EQ(text(p, 0.0f, 3), "###");
  p.type = 5;
  // Type 5 falls back to %f as type 0 does.
  EXPECT_EQ(text(p, 1.0f), "1.000000");
}

TEST(DisplayModes, UnknownModesAndTruncation) {
  // Modes outside 1..12 write nothing, so all four '#' remain.
  EXPECT_EQ(text(withMode(13), 1.0f, 4), "####");
  EXPECT_EQ(text(withMode(-1), 1.0f, 4), "####");
  // Size 4 keeps three characters of the fixed text and the terminator.
  EXPECT_EQ(text(withMode(12, "0123456789"), 0.0f, 4), "012");
  ParameterInfo p = withMode(12, "x");
  p.toString(nullptr, 0.0f, 10);  // no crash
}

TEST(DisplayModes, UnsafeFormatsFallBack) {
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"%s", "2.000000"},           {"%n%f", "2.000000"}, {"%f %f", "2.000000"},
      {"no conversion", "2.000000"}, {"%d", "2.000000"},   {"%*f", "2.000000"},
      {"%Lf", "2.000000"},          {"%", "2.000000"},    {"%+08.3f%%", "+002.000%"},
      {"%llf", "2.000000"},         {"%ld", "2.000000"},  {"%l", "2.000000"},
      {"%-6g|", "2     |"},         {"%.0e", "2e+00"},
  };
  // Only one floating conversion with flags, width and precision, and at most one 'l', is used;
  // %s, %n, a second conversion, integer conversions, '*', 'L', 'll' or no conversion make modes 1
  // and 11 fall back to %f, while %% stays literal text.
  for (const auto& c : cases) {
    EXPECT_EQ(text(withMode(1, c.format), 2.0f), c.expected) << c.format;
    EXPECT_EQ(text(withMode(11, c.format), 2.0f), c.expected) << c.format;
  }
}

TEST(Keywords, DisplayModeFromText) {
  struct Case {
    const char* keyword;
    uint32_t mode;
  } cases[] = {{"cformat", 1},      {"cformatoffsetfactor", 1}, {"cformatfactoroffset", 11},
               {"onoffcenter", 2},  {"onoffzero", 3},           {"stereopan", 4},
               {"linear2db", 5},    {"linear2dbconcave", 6},    {"float2midi7", 7},
               {"float2midi14", 8}, {"list", 9},                {"onoffvalue", 10},
               {"fixedstring", 12}, {"LIST", 0},                {"", 0}};
  // Keywords match exactly and by case: both cformat forms give mode 1, and "LIST" and empty text
  // give 0.
  for (const auto& c : cases)
    EXPECT_EQ(ParameterInfo::getDisplayModeFromText(c.keyword), c.mode) << c.keyword;
}

TEST(Keywords, ModeNamesAndBitLists) {
  zelvane::zvnstring name = "unchanged";
  // 3 sets two mode bits at once and has no single name, so name keeps its old text.
  ParameterInfo::getModeName(3, name);
  EXPECT_EQ(name, "unchanged");
  const char* names[] = {"Replace", "Offset", "Accum", "Scale"};
  for (int i = 0; i < 4; ++i) {
    ParameterInfo::getModeName(static_cast<uint8_t>(1 << i), name);
    EXPECT_EQ(name, names[i]);
  }
  std::vector<uint8_t> modes{0x80};
  // The four mode bits are appended after what the vector already holds.
  ParameterInfo::listModeBits(modes);
  EXPECT_EQ(modes, (std::vector<uint8_t>{0x80, 1, 2, 4, 8}));
  std::vector<uint16_t> flags;
  // The flag word list has 11 bits, ending at 1024.
  ParameterInfo::listFlagWordBits(flags);
  ASSERT_EQ(flags.size(), 11u);
  EXPECT_EQ(flags.back(), 1024);
}

TEST(Keywords, CopyParameterMap) {
  std::map<uint16_t, ParameterInfo> from, to;
  from[3] = ParameterInfo("Three", 1, 0, 0, 0, 10, 5);
  to[1] = ParameterInfo("One", 0, 0, 0, 0, 1, 0);
  to[3] = ParameterInfo("Old", 0, 0, 0, 0, 1, 0);
  // Keys in from overwrite those in to and other keys stay: key 3 becomes "Three", key 1 keeps
  // "One".
  ParameterInfo::copyParameterMap(from, to);
  ASSERT_EQ(to.size(), 2u);
  EXPECT_STREQ(to[3].name, "Three");
  // A record in a map node sits at an unaligned address: its fields are copied out.
  EXPECT_EQ(float{to[3].maxValue}, 10.0f);
  EXPECT_STREQ(to[1].name, "One");
}

}  // namespace
