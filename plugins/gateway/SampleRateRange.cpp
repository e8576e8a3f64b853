#include "SampleRateRange.h"

#include <cstdio>

#include "EngineProtocol.h"

namespace zelvane {

bool isPlayableSampleRate(double sampleRate) {
  // Compared as the host gave it: a fraction of a hertz outside is outside (and NaN fails).
  return sampleRate >= kEngineMinSampleRate && sampleRate <= kEngineMaxSampleRate;
}

std::string sampleRateRefusal(double sampleRate) {
  char text[128];
  std::snprintf(text, sizeof text, "the instrument plays at %d to %d Hz, not at %.10g Hz", kEngineMinSampleRate,
                kEngineMaxSampleRate, sampleRate);
  return text;
}

}  // namespace zelvane
