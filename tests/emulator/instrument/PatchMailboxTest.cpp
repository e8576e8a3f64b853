// The boxes that carry patches read from files to the next block: what a block takes,
// and a second file for an instrument laid over one the block has not taken yet.
#include "instrument/PatchMailbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A patch whose cells listed in `cells` hold `value`, marked as the ones a file set.
struct Read {
  FMPatch patch{};
  PatchCells set{};
  Read(std::vector<int> cells, int32_t value) {
    for (int cell : cells) {
      patch.field(cell) = value;
      set[cell] = true;
    }
  }
};

// "slot:cell=value" for every cell a block takes.
std::vector<std::string> collected(PatchMailbox& box) {
  std::vector<std::string> taken;
  box.collect([&](size_t slot, const FMPatch& patch, const PatchCells& set) {
    for (int cell = 0; cell < FMPatch::kFieldCount; ++cell)
      if (set[cell])
        taken.push_back(std::to_string(slot) + ":" + std::to_string(cell) + "=" + std::to_string(patch.field(cell)));
  });
  return taken;
}

TEST(PatchMailbox, ABlockTakesEachWaitingPatchOnce) {
  PatchMailbox box;
  EXPECT_TRUE(collected(box).empty());
  const Read first({0, 64}, 5), second({1}, 7);
  box.post(3, first.patch, first.set);
  box.post(0, second.patch, second.set);
  box.post(PatchMailbox::kSlots, second.patch, second.set);  // no such instrument
  EXPECT_EQ(collected(box), (std::vector<std::string>{"0:1=7", "3:0=5", "3:64=5"}));
  EXPECT_TRUE(collected(box).empty());
}

TEST(PatchMailbox, ALaterFileIsLaidOverOneNotYetTaken) {
  PatchMailbox box;
  const Read first({0, 1, 2}, 1), second({1, 65}, 2), third({2}, 3);
  box.post(5, first.patch, first.set);
  box.post(5, second.patch, second.set);
  EXPECT_EQ(collected(box), (std::vector<std::string>{"5:0=1", "5:1=2", "5:2=1", "5:65=2"}));
  // Once taken, a box starts again from nothing.
  box.post(5, third.patch, third.set);
  EXPECT_EQ(collected(box), (std::vector<std::string>{"5:2=3"}));
}

}  // namespace
