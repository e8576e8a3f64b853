#pragma once
// A TFI patch file for tests that open one.
#include <string>

namespace testing_support {

// Algorithm 5, feedback 3, every operator at multiple 2 and no detune.
inline std::string tfiImage() {
  std::string bytes(42, '\0');
  bytes[0] = 5;
  bytes[1] = 3;
  for (int block = 0; block < 4; ++block) {
    bytes[2 + block * 10] = 2;
    bytes[3 + block * 10] = 3;
  }
  return bytes;
}

}  // namespace testing_support
