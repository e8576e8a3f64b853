/*
 * Checks decodeInstrumentCommand, which maps a command number and a value onto an action kind, a
 * target, a source and the instrument to re-apply. Instruments are numbered from A = 0, and media
 * channels 1-6 are sources 0-5. A parameterised suite walks each command range and its edges. A
 * second test checks needsInstrumentBlock, which is true when instrument C (2) or a later one is
 * the target or the source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "instrument/InstrumentCommands.h"

namespace {

using Kind = InstrumentCommand::Kind;
constexpr int32_t kAll = InstrumentCommand::kReapplyAll;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
  uint32_t command;
  double value;
  Kind kind;
  int32_t target, source, reapply;
};

// Lets gtest name a failing case by its command and value.
void PrintTo(const Case& c, std::ostream* out) {
  *out << "command " << c.command << " value " << c.value;
}

class DecodeInstrumentCommand : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeInstrumentCommand, AsksForTheRightAction) {
  const Case& c = GetParam();
  const InstrumentCommand got = decodeInstrumentCommand(c.command, c.value);
  EXPECT_EQ(got.kind, c.kind);
  // For a kNone result only the kind is checked.
  if (c.kind == Kind::kNone) return;
  EXPECT_EQ(got.target, c.target);
  EXPECT_EQ(got.source, c.source);
  EXPECT_EQ(got.reapply, c.reapply);
}

// Worked: for commands 28-41 the target is command - 26, and the value is rounded to the nearest
// whole number, 15.4 to 15 and 1.5 to 2. So 21.5 becomes 22, which is out of range. Commands 42-55
// copy instrument command - 40 into the instrument the value names.
INSTANTIATE_TEST_SUITE_P(
    Commands, DecodeInstrumentCommand,
    ::testing::Values(
        // Randomise A, B and C-P when set (a NaN counts as set).
        Case{0, 1.0, Kind::kRandomize, 0, 0, 0}, Case{1, kNaN, Kind::kRandomize, 1, 0, 1},
        Case{15, -3.0, Kind::kRandomize, 15, 0, 15}, Case{2, 0.0, Kind::kNone, 0, 0, 0},
        // Capture media channels 1-6 into A, then B; every parameter is re-applied.
        Case{16, 1.0, Kind::kCapture, 0, 0, kAll}, Case{21, 1.0, Kind::kCapture, 0, 5, kAll},
        Case{22, 1.0, Kind::kCapture, 1, 0, kAll}, Case{27, 1.0, Kind::kCapture, 1, 5, kAll},
        Case{16, 0.0, Kind::kNone, 0, 0, 0},
        // Into C-P: sources 0-15 copy instruments, 16-21 capture media channels.
        Case{30, 0.0, Kind::kCopy, 4, 0, 4}, Case{30, 17.0, Kind::kCapture, 4, 1, 4},
        Case{28, 15.4, Kind::kCopy, 2, 15, 2}, Case{41, 21.0, Kind::kCapture, 15, 5, 15},
        Case{28, 1.5, Kind::kCopy, 2, 2, 2},
        Case{29, 21.5, Kind::kNone, 0, 0, 0}, Case{29, -1.0, Kind::kNone, 0, 0, 0},
        Case{29, 99.0, Kind::kNone, 0, 0, 0}, Case{29, kNaN, Kind::kNone, 0, 0, 0},
        Case{29, 1e300, Kind::kNone, 0, 0, 0},
        // C-P into the instrument the value names.
        Case{42, 0.0, Kind::kCopy, 0, 2, 0}, Case{55, 15.0, Kind::kCopy, 15, 15, 15},
        Case{43, 1.2, Kind::kCopy, 1, 3, 1}, Case{42, -1.0, Kind::kNone, 0, 0, 0},
        Case{42, 16.0, Kind::kNone, 0, 0, 0}, Case{55, 99.0, Kind::kNone, 0, 0, 0},
        Case{50, kNaN, Kind::kNone, 0, 0, 0},
        // Media channels 1-6 into C-H when set.
        Case{56, 1.0, Kind::kCapture, 2, 0, 2}, Case{61, 1.0, Kind::kCapture, 7, 5, 7},
        Case{58, 0.0, Kind::kNone, 0, 0, 0},
        Case{62, 1.0, Kind::kCaptureSix, 2, 0, 2}, Case{62, 0.0, Kind::kNone, 0, 0, 0},
        Case{63, 1.0, Kind::kNone, 0, 0, 0}, Case{4000000000u, 1.0, Kind::kNone, 0, 0, 0}));

TEST(InstrumentCommand, NeedsTheBlockWhenCOrLaterTakesPart) {
  struct BlockCase {
    uint32_t command;
    double value;
    bool needs;
  } cases[] = {{0, 1.0, false},  {1, 1.0, false},  {2, 1.0, true},   {16, 1.0, false},
               {27, 1.0, false}, {30, 0.0, true},  {30, 17.0, true}, {42, 0.0, true},
               {56, 1.0, true},  {62, 1.0, true},  {63, 1.0, false}};
  for (const BlockCase& c : cases)
    EXPECT_EQ(decodeInstrumentCommand(c.command, c.value).needsInstrumentBlock(), c.needs)
        << "command " << c.command;
  // A hand-built copy from A into B uses neither C nor any later instrument.
  InstrumentCommand copyAToB;
  copyAToB.kind = Kind::kCopy;
  copyAToB.target = 1;
  copyAToB.source = 0;
  EXPECT_FALSE(copyAToB.needsInstrumentBlock());
}

}  // namespace
