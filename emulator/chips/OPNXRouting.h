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
