/*
 * Checks FMPatch's field index against the record's byte layout, the carrier table of each
 * algorithm, and copyParameters. field(i) returns a reference into the record, so comparing its
 * address with member addresses and with offsets from the record's start pins down the mapping.
 */
#include "instrument/FMPatch.h"

#include <gtest/gtest.h>

#include "PatchTestSupport.h"

using patch_test::cellsOf;
using patch_test::sentinelPatch;

namespace {

// Byte offset, from the record's start, of the cell that the field index names.
size_t byteOffsetOf(FMPatch& patch, int fieldIndex) {
  return static_cast<size_t>(reinterpret_cast<const char*>(&patch.field(fieldIndex)) -
                             reinterpret_cast<const char*>(&patch));
}

}  // namespace

// The controller and the engine address the record by field index and by byte offset;
// both must name the same cells.
TEST(FMPatchFieldIndex, NamesTheCellsOfTheBinaryLayout) {
  FMPatch patch = sentinelPatch();
  // Fields 0-63 are four operator blocks of 16 four-byte cells; field 16k+n is operator k's cell
  // n.
  for (int f = 0; f < 64; ++f) EXPECT_EQ(byteOffsetOf(patch, f), 4u * f) << "field " << f;
  EXPECT_EQ(byteOffsetOf(patch, 64), 256u);
  EXPECT_EQ(byteOffsetOf(patch, 65), 260u);
  EXPECT_EQ(byteOffsetOf(patch, 66), 264u);
  EXPECT_EQ(byteOffsetOf(patch, 67), 268u);
  // Ids 68-71 all name the spare cell at byte 272.
  for (int f = 68; f < 72; ++f) EXPECT_EQ(byteOffsetOf(patch, f), 272u) << "field " << f;

  EXPECT_EQ(&patch.field(2 * 16 + 0), &patch.operators[2].level);
  EXPECT_EQ(&patch.field(1 * 16 + 9), &patch.operators[1].ssgEnvelope);
  EXPECT_EQ(&patch.field(3 * 16 + 12), &patch.operators[3].keyScaleAmp);
  EXPECT_EQ(&patch.field(65), &patch.feedback);
  const FMPatch& constPatch = patch;
  EXPECT_EQ(constPatch.field(67), patch.tremolo);
}

TEST(FMPatchCarriers, FollowTheAlgorithmMasks) {
  // Bit k set means operator k+1 is a carrier: 8 is operator 4 alone, 10 is operators 2 and 4, 14
  // is operators 2-4, and 15 is all four.
  const uint8_t expected[8] = {8, 8, 8, 8, 10, 14, 14, 15};
  for (int algorithm = 0; algorithm < 8; ++algorithm) {
    uint8_t mask = 0;
    for (int op = 0; op < 4; ++op)
      if (FMPatch::isCarrier(algorithm, op)) mask |= static_cast<uint8_t>(1 << op);
    EXPECT_EQ(mask, expected[algorithm]) << "algorithm " << algorithm;
  }
  EXPECT_TRUE(FMPatch::isCarrier(8 + 7, 0)) << "only the low three bits choose";
}

TEST(FMPatchCopy, CopiesFields0To71AndNothingElse) {
  FMPatch source = sentinelPatch();
  FMPatch destination{};
  FMPatch::copyParameters(destination, source);
  patch_test::Cells copied = cellsOf(destination);
  patch_test::Cells original = cellsOf(source);
  for (int cell = 0; cell < 128; ++cell) {
    // Cell 68 is byte 272, the spare cell. Cells 69-127 must keep the destination's zeros.
    bool isField = cell <= 68;  // the four operator blocks, the channel fields, spare
    EXPECT_EQ(copied[cell], isField ? original[cell] : 0) << "cell " << cell;
  }
}
