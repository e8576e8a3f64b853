#pragma once
// Patches and byte images for the patch record tests.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/FMPatch.h"

namespace patch_test {

using Cells = std::array<int32_t, 128>;

inline Cells cellsOf(const FMPatch& patch) {
  Cells cells;
  std::memcpy(cells.data(), &patch, sizeof(patch));
  return cells;
}

// Every cell holds a distinct value no reader produces, so any write shows.
inline FMPatch sentinelPatch() {
  FMPatch patch;
  Cells cells;
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = 1000 + static_cast<int32_t>(i);
  std::memcpy(&patch, cells.data(), sizeof(patch));
  return patch;
}

// True when every named field lies in its documented range.
inline bool fieldsInRange(const FMPatch& p) {
  auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  bool ok = in(p.algorithm, 0, 7) && in(p.feedback, 0, 7) && in(p.vibrato, 0, 7) &&
            in(p.tremolo, 0, 3);
  for (const FMOperator& op : p.operators)
    ok = ok && in(op.level, 0, 127) && in(op.multiple, 0, 15) && in(op.detune, -3, 3) &&
         in(op.attack, 0, 31) && in(op.decay, 0, 31) && in(op.sustain, 0, 15) &&
         in(op.decay2, 0, 31) && in(op.release, 0, 15) && in(op.tremoloOn, 0, 1) &&
         in(op.ssgEnvelope, 0, 8) && in(op.keyScaleRate, 0, 3) && in(op.velocity, 0, 7) &&
         in(op.keyScaleAmp, 0, 99);
  return ok;
}

// The text in a heap block of exactly its length, with nothing after it, so that the
// address sanitizer reports any read past the end.
class ExactText {
 public:
  explicit ExactText(std::string_view text) : bytes_(text.begin(), text.end()) {}
  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }

 private:
  std::vector<char> bytes_;
};

}  // namespace patch_test
