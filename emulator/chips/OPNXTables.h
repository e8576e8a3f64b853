#pragma once
// Lookup tables of the FM operators: a log-sine waveform with a sign bit and an exponent
// table, so that an operator adds its envelope and level in the logarithmic domain and
// converts once to a linear value. Built once per process, read-only afterwards.
#include <cstdint>

struct OPNXOperatorTables {
  uint32_t logSin256[256];  // rising quarter sine as attenuation, 1/256 octave units
  uint32_t exp256[256];     // stored in reverse: entry 255 - d = (2^(d/256) - 1) * 1024
  // Entry bit 15 is the sign (set = negative), bits 0-14 an attenuation; 3072 is silence.
  // Only waveform 0, the sine, is read at audio rate.
  uint16_t waveTable16[16][1024];
};

// The process-wide tables; valid once buildOperatorTables has run.
extern const OPNXOperatorTables& g_operatorTables;

// Computes the tables on the first call in the process; later calls (from any thread)
// wait for that first build and change nothing.
void buildOperatorTables();

// One entry of waveform (low 8 bits, 0-15) at phase step 0-1023; needs logSin256 built.
uint16_t waveEntry(uint32_t waveform, uint32_t step);

// The least total attenuation at which operatorOutput gives 0 at every phase: the
// exponent then shifts out all 13 bits of the mantissa.
inline constexpr int32_t kSilentAttenuation = 832;

// A 10-bit phase (higher bits ignored) and a total attenuation 0-4095 in envelope units
// to a signed operator output of at most 8168 in magnitude. Any thread.
inline int32_t operatorOutput(uint32_t phase, int32_t attenuation) {
  const uint32_t w = g_operatorTables.waveTable16[0][phase & 1023];
  int32_t a = 4 * attenuation;
  if (a > 4088) a = 4088;
  const uint32_t s = (w & 0x7FFF) + static_cast<uint32_t>(a);
  const int32_t m = static_cast<int32_t>((4 * g_operatorTables.exp256[s & 255] + 4096) >> (s >> 8));
  return (w & 0x8000) ? -m : m;
}
