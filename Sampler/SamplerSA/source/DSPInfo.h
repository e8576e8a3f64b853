#pragma once
// The audio settings of a processing context: sample rate and block size with the values
// derived from them. A change of rate or block size replaces the whole record; only the
// offline flag is ever written in place.
#include <cstdint>
#include <vector>

namespace zelvane {

class DSPInfo {
 public:
  // Builds the record for a rate and block size; a rate that is not one of the standard
  // rates becomes 44100. Control thread.
  DSPInfo(uint32_t rate, uint32_t block);
  virtual ~DSPInfo();
  DSPInfo(const DSPInfo&) = delete;
  DSPInfo& operator=(const DSPInfo&) = delete;

  double sampleRate = 0.0;
  int32_t sampleRateInt = 0;
  double inverseRate = 0.0;
  uint32_t blockSize = 0;
  double blockDuration = 0.0;  // seconds per block
  double inverseBlock = 0.0;   // 1 / block formed in single precision
  double halfRate = 0.0;
  double inverse60ms = 0.0;  // 1 / (0.06 x rate)
  uint32_t fadeLength = 0;   // frames of a 6 ms fade
  double* fadeTable = nullptr;  // quarter sine rising over fadeLength entries
  uint8_t offline = 0;
};

// The rates an audio device is probed for, appended in ascending order.
void getStandardSampleRates(std::vector<int32_t>& rates);

}  // namespace zelvane
