#pragma once
// Music files the console instrument cannot play in full, with what the engine then tells
// its host: a song for the YM2151 alone is refused (an error), one that adds a PSG part
// plays that part and warns that the YM2151 is not played.
#include <cstdint>
#include <string>
#include <vector>

#include "VGMBytes.h"

namespace testing_support {

struct UnplayableSong {
  std::string fileName;
  std::string bytes;
  int32_t kind;  // of the engine's message box: 1 warning, 2 error
  std::string title;
  std::string text;
};

inline std::vector<UnplayableSong> unplayableSongs() {
  VGMBuilder opm(0x171);
  opm.set32(0x30, 3579545).totalSamples(735);
  opm.commands(vgmBytes({0x54, 0x08, 0x00, 0x62, 0x54, 0x08, 0x78, 0x66}));
  VGMBuilder mixed(0x171);
  mixed.set32(0x0C, 3579545).set32(0x30, 3579545).totalSamples(735);
  mixed.commands(vgmBytes({0x50, 0x9F, 0x54, 0x08, 0x00, 0x62, 0x54, 0x08, 0x78, 0x50, 0xBF, 0x66}));
  return {
      {"opm.vgm", opm.bytes(), 2, "Cannot play opm.vgm",
       "Nothing to play: the file uses only YM2151, which this instrument does not emulate"},
      {"mixed.vgm", mixed.bytes(), 1, "mixed.vgm", "Not played: YM2151 (not emulated)"},
  };
}

}  // namespace testing_support
