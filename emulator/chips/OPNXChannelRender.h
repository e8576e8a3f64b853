#pragma once
// Definitions of the channel role renderers. Included by the render paths that
// instantiate them (and by tests); everything here runs on the audio thread and
// allocates nothing: the scratch of one chunk lives on the stack.
#include <algorithm>

#include "chips/OPNXChannel.h"

namespace opnx_render {

template <ChannelOutput O>
inline int32_t convertSample(int32_t v, const int16_t* curve) {
  if constexpr (O == ChannelOutput::Curve)
    return curve[(v >> 4) + 256];
  else if constexpr (O == ChannelOutput::Linear)
    return (v >> 4) * 64;
  else if constexpr (O == ChannelOutput::Full4)
    return 4 * v;
  else
    return v;
}

// The DAC byte as each output stage sounds it: (byte - 128) x 32 at full scale 1.
template <ChannelOutput O>
inline int32_t convertDac(uint8_t d, const int16_t* curve) {
  if constexpr (O == ChannelOutput::Curve)
    return curve[2 * d];
  else if constexpr (O == ChannelOutput::Linear)
    return 128 * d - 16384;
  else if constexpr (O == ChannelOutput::Full4)
    return (d - 128) * 128;
  else
    return (d - 128) * 32;
}

template <class L, class Value>
inline void addToSide(int32_t* out, int m, Value value) {
  for (int j = 0; j < m; ++j) {
    const int32_t v = value(j);
    out[j * L::stride] += v;
    if constexpr (L::width == 2) out[j * L::stride + 1] += v;
  }
}

// Adds m samples by the pan bits (bit 1 left, bit 0 right), tested once per call.
template <class L, class Value>
inline void addPanned(uint8_t pan, int32_t* left, int32_t* right, int m, Value value) {
  switch (pan & 3) {
    case 3:
      for (int j = 0; j < m; ++j) {
        const int32_t v = value(j);
        left[j * L::stride] += v;
        right[j * L::stride] += v;
        if constexpr (L::width == 2) {
          left[j * L::stride + 1] += v;
          right[j * L::stride + 1] += v;
        }
      }
      break;
    case 2:
      addToSide<L>(left, m, value);
      break;
    case 1:
      addToSide<L>(right, m, value);
      break;
    default:
      break;
  }
}

}  // namespace opnx_render

template <ChannelRole R, ChannelOutput O, class L>
void OPNXChannel::render(OPNXTiming& t, uint8_t timerARun, uint8_t dacData, uint8_t /*dacEnable*/,
                         const int16_t* dacCurve, int32_t* left, int32_t* right, int n) {
  using namespace opnx_render;
  if (n <= 0) return;
  constexpr bool kQuantised = O == ChannelOutput::Curve || O == ChannelOutput::Linear;
  if constexpr (R != ChannelRole::TimerA) {
    if (isSilent()) {
      if constexpr (R == ChannelRole::Dac) {
        const int32_t v = convertDac<O>(dacData, dacCurve);
        addPanned<L>(pan, left, right, n, [v](int) { return v; });
      }
      idle(t, n);
      return;
    }
  }
  int32_t attenuations[kChannelChunk][4];
  int32_t phases[kChannelChunk][4];
  int32_t out[kChannelChunk];
  while (n > 0) {
    int m;
    if constexpr (R == ChannelRole::TimerA)
      m = timerAChunk(t, timerARun, n);
    else
      m = std::min({n, kChannelChunk, t.lfoDistance()});
    computeEnvelopesAndPhases(t.egCounter, t.amCurrent, t.amPrevious, attenuations, phases, m);
    if constexpr (kQuantised)
      computeOutputsQuantised(attenuations, phases, out, m);
    else
      computeOutputs(attenuations, phases, out, m);
    if constexpr (R == ChannelRole::Dac) {
      // The FM part keeps running underneath; the DAC byte is what is heard.
      const int32_t v = convertDac<O>(dacData, dacCurve);
      addPanned<L>(pan, left, right, m, [v](int) { return v; });
    } else {
      addPanned<L>(pan, left, right, m,
                   [&](int j) { return convertSample<O>(out[j], dacCurve); });
    }
    t.egCounter = egCounterAfter(t.egCounter, m);
    advanceLfo(t, m);
    left += m * L::stride;
    right += m * L::stride;
    n -= m;
  }
}
