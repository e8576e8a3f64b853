#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PatchTestSupport.h"
#include "instrument/FMPatch.h"

using patch_test::cellsOf;
using patch_test::ExactText;
using patch_test::sentinelPatch;

namespace {

const std::string kTarget = "<Target name=\"com.Zelvane.Emulator.MD\">\n";

std::string param(int id, const std::string& value) {
  return "  <Param id=\"" + std::to_string(id) + "\" value=\"" + value + "\"/>\n";
}

// A value in every field's range: small, distinct, and not 0.
int32_t inRangeValue(int field) {
  if (field >= 64) return field == FMPatch::kFieldTremolo ? 2 : field - 60;  // 4, 5, 6
  const int32_t perField[16] = {100, 9, -2, 20, 21, 11, 22, 12, 1, 5, 3, 6, 50, 13, 14, 15};
  return perField[field % 16];
}

// Parameters 0 to field - 1 at 0, then field at value.
std::string upTo(int field, const std::string& value) {
  std::string text = kTarget;
  for (int i = 0; i < field; ++i) text += param(i, "0");
  return text + param(field, value);
}

std::string preset(int count, const std::string& before = "") {
  std::string text = "<Preset>\n" + before + kTarget;
  for (int i = 0; i < count; ++i) text += param(i, std::to_string(inRangeValue(i)));
  return text + "</Target>\n</Preset>\n";
}

FMPatch read(std::string_view text, FMPatch start = sentinelPatch()) {
  ExactText exact(text);
  start.readCadenzoPreset(exact.view());
  return start;
}

}  // namespace

TEST(PresetReader, FillsEveryFieldInIdOrder) {
  FMPatch patch = read(preset(72));
  for (int f = 0; f < 68; ++f) EXPECT_EQ(patch.field(f), inRangeValue(f)) << "field " << f;
  EXPECT_EQ(patch.spare, inRangeValue(71)) << "ids 68-71 all write the spare cell";
  EXPECT_EQ(patch.unused[0], sentinelPatch().unused[0]);
}

TEST(PresetReader, StopsAtTheFirstIdOutOfOrder) {
  std::string text = kTarget;
  for (int i = 0; i <= 5; ++i) text += param(i, "1");
  text += param(7, "1") + param(8, "1");
  FMPatch patch = read(text);
  for (int f = 0; f <= 5; ++f) EXPECT_EQ(patch.field(f), 1) << "field " << f;
  EXPECT_EQ(patch.field(6), 0);
  for (int f = 7; f < 72; ++f) EXPECT_EQ(patch.field(f), sentinelPatch().field(f)) << f;
}

TEST(PresetReader, WithoutTheTargetNothingChanges) {
  const std::string cases[] = {
      "",
      param(0, "5"),
      "<Target name=\"com.Zelvane.Emulator.XY\">\n" + param(0, "5"),
      "<Target name=\"com.Zelvane.Emulator.MD\"\n" + param(0, "5"),
      "<Target name=com.Zelvane.Emulator.MD>\n" + param(0, "5"),
      "<Target name=\"com.Zelvane.Emulator.MD",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(cellsOf(read(text)), cellsOf(sentinelPatch()));
  }
}

// Imported values are held to each field's range; fields without one take any int32.
// The spare cell is field 71's: fields 68-70 address it too and are cleared on the way.
TEST(PresetReader, ClampsValuesToTheFieldRanges) {
  struct Case {
    int field;
    std::string value;
    int32_t expected;
  };
  const Case cases[] = {
      {0, "500", 127},          {0, "-1", 0},           {1, "16", 15},
      {2, "-9", -3},            {2, "9", 3},            {3, "2147483647", 31},
      {8, "2", 1},              {9, "99", 8},           {10, "-2147483648", 0},
      {11, "8", 7},             {12, "100", 99},        {12, "99999999999999999999", 99},
      {13, "123456", 123456},   {15, "-5", -5},         {64, "8", 7},
      {65, "-1", 0},            {66, "12", 7},          {67, "4", 3},
      {71, "666", 666},         {71, "99999999999", INT32_MAX},
      {71, "-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << " value " << c.value);
    EXPECT_EQ(read(upTo(c.field, c.value)).field(c.field), c.expected);
  }
}

TEST(PresetReader, ReadsNumbersAsDecimalIntegers) {
  struct Case {
    std::string value;
    int32_t expected;
  };
  // Leading blanks and a sign are read; the number ends at the first non-digit; a value
  // without digits reads 0. Field 13 has no range to clamp to.
  const Case cases[] = {{"  12", 12}, {"+7", 7}, {"-2", -2}, {"3.9", 3},
                        {"0x1F", 0},  {"abc", 0}, {"", 0},   {"\t\n 5", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(read(upTo(13, c.value)).field(13), c.expected);
  }
  // The id may carry blanks too, and a parameter without a value reads 0.
  FMPatch patch = read(kTarget + "<Param id=\" 0\" value=\"5\"/><Param id=\"1\"/>");
  EXPECT_EQ(patch.field(0), 5);
  EXPECT_EQ(patch.field(1), 0);
  EXPECT_EQ(patch.field(2), 0) << "no third parameter: its field is cleared and reading stops";
  EXPECT_EQ(patch.field(3), sentinelPatch().field(3));
}

// Texts cut anywhere, or ending inside a number, are read up to their last byte only.
TEST(PresetReader, TruncatedTextsStayInsideTheirBytes) {
  const std::string cases[] = {
      kTarget + "<Param id=\"",
      kTarget + "<Param id=\"0",
      kTarget + "<Param id=\"0\" value=\"",
      kTarget + "<Param id=\"0\" value=\"12",
      kTarget + "<Param id=\"-",
      kTarget + "<Param id=\"x\" value=\"3\"",
  };
  const int32_t field0[] = {0, 0, 0, 12, 0, 0};
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k]);
    FMPatch patch = read(cases[k]);
    EXPECT_EQ(patch.field(0), field0[k]);
    // Once id 0 is read, field 1 is cleared before the search for id 1 fails.
    bool idZeroRead = k >= 1 && k <= 3;
    EXPECT_EQ(patch.field(1), idZeroRead ? 0 : sentinelPatch().field(1));
  }
  const std::string full = preset(72);
  for (size_t length = 0; length <= full.size(); ++length)
    read(std::string_view(full).substr(0, length));
}
