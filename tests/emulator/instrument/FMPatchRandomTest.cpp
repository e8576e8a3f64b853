/*
 * Draws 3000 patches per test through FMPatch::randomize, using RandomSource with fixed seeds. It
 * checks what every draw must keep: fields in range, carrier and modulator level floors, and spare
 * and unused cells left untouched. It also checks that the three styles can be told apart by their
 * operators.
 */
#include <gtest/gtest.h>

#include <set>

#include "PatchTestSupport.h"
#include "ZVK/RandomSource.h"
#include "instrument/FMPatch.h"

using patch_test::fieldsInRange;
using patch_test::sentinelPatch;

namespace {

constexpr int kPatches = 3000;

}  // namespace

TEST(RandomPatch, EveryPatchIsPlayableAndCarriersAreLoud) {
  zelvane::RandomSource random(20240611);
  for (int n = 0; n < kPatches; ++n) {
    FMPatch patch = sentinelPatch();
    patch.randomize(random);
    ASSERT_TRUE(fieldsInRange(patch)) << "patch " << n;
    ASSERT_LE(patch.vibrato, 3);
    ASSERT_EQ(patch.spare, sentinelPatch().spare);
    ASSERT_EQ(patch.unused[0], sentinelPatch().unused[0]);
    for (int i = 0; i < 4; ++i) {
      const FMOperator& op = patch.operators[i];
      bool carrier = FMPatch::isCarrier(patch.algorithm, i);
      // Carriers follow the drawn algorithm. A carrier must reach level 120 and a modulator level
      // 64.
      ASSERT_GE(op.level, carrier ? 120 : 64) << "patch " << n << " operator " << i + 1;
      ASSERT_EQ(op.velocity, carrier ? 4 : 0);
      ASSERT_EQ(op.keyScaleAmp, 0);
      ASSERT_EQ(op.keyScaleRate, 0);
      ASSERT_EQ(op.unused13, sentinelPatch().operators[i].unused13);
    }
  }
}

// The three styles show in their operators: percussive patches attack at once and may
// use SSG-EG shapes, organ-like ones never decay a second time and may use tremolo, free
// ones use neither tremolo nor SSG-EG. Every value of each range turns up.
TEST(RandomPatch, DrawsEachStyleAndTheWholeOfEachRange) {
  zelvane::RandomSource random(7);
  int styles[3] = {0, 0, 0};
  std::set<int32_t> algorithms, detunes, shapes, multiples;
  for (int n = 0; n < kPatches; ++n) {
    // A default record is enough here, because only the drawn fields are inspected.
    FMPatch patch;
    patch.randomize(random);
    algorithms.insert(patch.algorithm);
    bool anyShape = false, anyTremolo = false, allSustained = true, allInstant = true;
    for (const FMOperator& op : patch.operators) {
      detunes.insert(op.detune);
      shapes.insert(op.ssgEnvelope);
      multiples.insert(op.multiple);
      anyShape |= op.ssgEnvelope > 0;
      anyTremolo |= op.tremoloOn != 0;
      allSustained &= op.decay2 == 31;
      allInstant &= op.attack == 0;
    }
    // SSG shapes and tremolo never appear in the same patch, so each patch fits at most one style.
    ASSERT_FALSE(anyShape && anyTremolo) << "patch " << n;
    if (anyShape) {
      ASSERT_TRUE(allInstant) << "patch " << n;
      ++styles[2];
    } else if (anyTremolo) {
      ASSERT_TRUE(allSustained) << "patch " << n;
      ++styles[1];
    } else if (!allSustained) {
      ++styles[0];
    }
  }
  // Each style must cover more than 300 of the 3000 draws.
  for (int s = 0; s < 3; ++s) EXPECT_GT(styles[s], kPatches / 10) << "style " << s;
  EXPECT_EQ(algorithms.size(), 8u);
  EXPECT_EQ(detunes, (std::set<int32_t>{-3, -2, -1, 0, 1, 2, 3}));
  // Nine shapes: 0 for off, plus 1-8.
  EXPECT_EQ(shapes.size(), 9u);
  EXPECT_EQ(multiples.size(), 16u);
}
