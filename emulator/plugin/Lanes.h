#pragma once
// Eight lanes of floats for the chain's dot products. The compilers this builds with map
// them onto vector registers: two of four lanes each, or one of eight where the processor
// has them. A function that uses them keeps them inside, and reads and writes them with
// memcpy, wherever the floats lie: passing them to another function would need a calling
// convention the default processor does not have.
#include <cstring>

#include "ZVK/WideVectors.h"

namespace acme {

typedef float Lanes __attribute__((vector_size(32)));
constexpr int kLaneCount = 8;

}  // namespace acme

// Adds the lanes of a sum in a fixed order, so that the result does not depend on the
// processor.
#define KORVIX_SUM_LANES(v) (((v)[0] + (v)[4]) + ((v)[2] + (v)[6])) + (((v)[1] + (v)[5]) + ((v)[3] + (v)[7]))
