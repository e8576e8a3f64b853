#pragma once
// A pseudo-random generator that one object owns: it takes no lock, allocates nothing and
// makes no system call, so the audio thread may draw from it, and one seed always gives
// the same draws. (The process-wide random functions of PlatformTools share the C
// library's generator, which locks; they serve start-up code only.)
#include <cstdint>

namespace zelvane {

class RandomSource {
 public:
  static constexpr uint32_t kDefaultSeed = 1;

  explicit RandomSource(uint32_t seed = kDefaultSeed) { reseed(seed); }

  // Starts the sequence of the seed again. The owner's thread.
  void reseed(uint32_t seed);
  // 0..1, both ends included; 0 after disableRandom. The owner's thread.
  double unit();
  float unitFloat() { return static_cast<float>(unit()); }
  // -1..1, both ends included; 0 after disableRandom. The owner's thread.
  double bipolar();

 private:
  uint32_t next();

  uint64_t state_ = 0;
};

}  // namespace zelvane
