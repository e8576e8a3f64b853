#pragma once
// The connection network of the eight algorithms, shared by the per-sample synthesis
// and the block steps. Operators are indexed in storage order: 0 S1, 1 S3, 2 S2, 3 S4.
#include <cstdint>

#include "chips/OPNXTables.h"

struct OPNXModulators {
  int32_t d1;  // S1 one sample back
  int32_t d2;  // S1 two samples back
  int32_t e;   // S2 one sample back
};

struct OPNXRouted {
  int32_t s2, s3, s4;
};

// S2, S3 and S4 of one sample of algorithm kAlg from phases P, attenuations A and the
// memories of the previous samples. A modulation m shifts the phase by m >> 1.
template <int kAlg>
inline OPNXRouted routeOperators(const int32_t* P, const int32_t* A, OPNXModulators m) {
  auto op = [&](int k, int32_t mod) {
    return operatorOutput(static_cast<uint32_t>(P[k] + (mod >> 1)), A[k]);
  };
  OPNXRouted r{};
  if constexpr (kAlg == 0) {
    r.s2 = op(2, m.d1);
    r.s3 = op(1, m.e);
    r.s4 = op(3, r.s3);
  } else if constexpr (kAlg == 1) {
    r.s2 = op(2, 0);
    r.s3 = op(1, m.d2 + m.e);
    r.s4 = op(3, r.s3);
  } else if constexpr (kAlg == 2) {
    r.s2 = op(2, 0);
    r.s3 = op(1, m.e);
    r.s4 = op(3, r.s3 + m.d1);
  } else if constexpr (kAlg == 3) {
    r.s2 = op(2, m.d1);
    r.s3 = op(1, 0);
    r.s4 = op(3, r.s3 + m.e);
  } else if constexpr (kAlg == 4) {
    r.s2 = op(2, m.d1);
    r.s3 = op(1, 0);
    r.s4 = op(3, r.s3);
  } else if constexpr (kAlg == 5) {
    r.s2 = op(2, m.d1);
    r.s3 = op(1, m.d2);
    r.s4 = op(3, m.d1);
  } else if constexpr (kAlg == 6) {
    r.s2 = op(2, m.d1);
    r.s3 = op(1, 0);
    r.s4 = op(3, 0);
  } else {
    r.s2 = op(2, 0);
    r.s3 = op(1, 0);
    r.s4 = op(3, 0);
  }
  return r;
}

// The same network over a chunk of m samples, one operator at a time: S2, S3 and S4 of
// every sample from phases P, attenuations A and S1 of the chunk. s1 and s2 may be read
// before their first sample (s1[-2], s1[-1], s2[-1]: the memories of the samples before
// the chunk); S1 of sample j modulates with d1 = s1[j - 1] and d2 = s1[j - 2], S2 with
// e = s2[j - 1].
template <int kAlg>
inline void routeChunk(const int32_t (*P)[4], const int32_t (*A)[4], const int32_t* s1,
                       int32_t* s2, int32_t* s3, int32_t* s4, int m) {
  auto op = [&](int j, int k, int32_t mod) {
    return operatorOutput(static_cast<uint32_t>(P[j][k] + (mod >> 1)), A[j][k]);
  };
  constexpr bool kS2FromS1 = kAlg == 0 || kAlg == 3 || kAlg == 4 || kAlg == 5 || kAlg == 6;
  for (int j = 0; j < m; ++j) s2[j] = op(j, 2, kS2FromS1 ? s1[j - 1] : 0);
  for (int j = 0; j < m; ++j) {
    if constexpr (kAlg == 0 || kAlg == 2)
      s3[j] = op(j, 1, s2[j - 1]);
    else if constexpr (kAlg == 1)
      s3[j] = op(j, 1, s1[j - 2] + s2[j - 1]);
    else if constexpr (kAlg == 5)
      s3[j] = op(j, 1, s1[j - 2]);
    else
      s3[j] = op(j, 1, 0);
  }
  for (int j = 0; j < m; ++j) {
    if constexpr (kAlg == 0 || kAlg == 1 || kAlg == 4)
      s4[j] = op(j, 3, s3[j]);
    else if constexpr (kAlg == 2)
      s4[j] = op(j, 3, s3[j] + s1[j - 1]);
    else if constexpr (kAlg == 3)
      s4[j] = op(j, 3, s3[j] + s2[j - 1]);
    else if constexpr (kAlg == 5)
      s4[j] = op(j, 3, s1[j - 1]);
    else
      s4[j] = op(j, 3, 0);
  }
}

// Runs f.template operator()<alg>() for a run-time algorithm 0-7.
template <class F>
inline void withAlgorithm(int algorithm, F&& f) {
  switch (algorithm) {
    case 0: f.template operator()<0>(); break;
    case 1: f.template operator()<1>(); break;
    case 2: f.template operator()<2>(); break;
    case 3: f.template operator()<3>(); break;
    case 4: f.template operator()<4>(); break;
    case 5: f.template operator()<5>(); break;
    case 6: f.template operator()<6>(); break;
    case 7: f.template operator()<7>(); break;
    default: break;
  }
}

// The DAC's 14-bit carrier accumulator.
inline int32_t saturate14(int32_t x) { return x < -8192 ? -8192 : (x > 8191 ? 8191 : x); }
// A carrier at the DAC's 9-bit resolution: the 5 lowest bits cleared.
inline int32_t quantise9(int32_t x) { return x & ~31; }
