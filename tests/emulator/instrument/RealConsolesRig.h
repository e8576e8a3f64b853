#pragma once
// The console instrument over seven real consoles at the NTSC chip rate, with its left
// output rendered at the chip rate.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "chips/MD_Emu.h"
#include "instrument/MD_ctrl.h"

namespace instrument_test {

constexpr uint64_t kRenderBlock = 4096;

struct RealConsolesRig {
  // The chip rate is the console's clock over its divider; the clock handed to the
  // instrument is the console's clock times clockFactor.
  explicit RealConsolesRig(double clockFactor) {
    for (size_t i = 0; i < MD_ctrl::kConsoles; ++i) {
      consoles[i] = std::make_unique<MD_Emu>();
      consoles[i]->init(kRenderBlock, nullptr, 0);
      consoles[i]->selectClock(0);
      chips[i] = consoles[i].get();
    }
    md = std::make_unique<MD_ctrl>(chips.data(), chips.size(), nullptr);
    const double clock = consoles[0]->getDescription()->clocks[0];
    md->setRate(0, clock / static_cast<double>(consoles[0]->getDescription()->clockDivider), clock * clockFactor);
    md->activate(nullptr, 0);
  }

  // The left output of frames chip-rate samples.
  std::vector<float> renderFrames(uint64_t frames) {
    std::vector<float> out;
    std::vector<int32_t> left(kRenderBlock), right(kRenderBlock);
    while (out.size() < frames) {
      const uint64_t n = std::min<uint64_t>(kRenderBlock, frames - out.size());
      std::fill(left.begin(), left.end(), 0);
      std::fill(right.begin(), right.end(), 0);
      int32_t* channels[2] = {left.data(), right.data()};
      md->render(channels, 2, static_cast<int32_t>(n));
      out.insert(out.end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return out;
  }

  std::array<std::unique_ptr<MD_Emu>, MD_ctrl::kConsoles> consoles;
  std::array<ChipEmu*, MD_ctrl::kConsoles> chips{};
  std::unique_ptr<MD_ctrl> md;
};

}  // namespace instrument_test
