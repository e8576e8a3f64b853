#include "DSPInfo.h"

#include <algorithm>
#include <cmath>

namespace zelvane {

namespace {

constexpr int32_t kStandardRates[] = {22050, 44100, 48000, 64000, 88200, 96000, 192000};

uint32_t acceptedRate(uint32_t rate) {
  const bool standard = std::find(std::begin(kStandardRates), std::end(kStandardRates),
                                  static_cast<int32_t>(rate)) != std::end(kStandardRates);
  return standard ? rate : 44100;
}

}  // namespace

DSPInfo::DSPInfo(uint32_t requestedRate, uint32_t block) {
  const uint32_t rate = acceptedRate(requestedRate);
  // The 6 ms factor is taken in single precision on purpose: the fade lengths of the
  // standard rates follow from it (264 at 44100 Hz, 529 at 88200 Hz).
  fadeLength = static_cast<uint32_t>(std::floor(static_cast<double>(0.006f) * rate));
  sampleRate = rate;
  sampleRateInt = static_cast<int32_t>(rate);
  inverseRate = 1.0 / sampleRate;
  blockSize = block;
  blockDuration = inverseRate * block;
  inverseBlock = static_cast<double>(1.0f / static_cast<float>(block));
  halfRate = 0.5 * sampleRate;
  inverse60ms = 16.666666666666668 / sampleRate;
  fadeTable = new double[fadeLength]();
  const double step = 1.0 / fadeLength;
  for (uint32_t i = 0; i < fadeLength; ++i) fadeTable[i] = std::sin(i * step * 1.5707963267948966);
}

DSPInfo::~DSPInfo() { delete[] fadeTable; }

void getStandardSampleRates(std::vector<int32_t>& rates) {
  rates.insert(rates.end(), std::begin(kStandardRates), std::end(kStandardRates));
}

}  // namespace zelvane
