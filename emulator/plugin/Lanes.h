#pragma once
// Eight lanes of floats for the chain's dot products. The compilers this builds with map
// them onto vector registers: two of four lanes each, or one of eight where the processor
// has them. A function that uses them keeps them inside, and reads and writes them with
// memcpy, wherever the floats lie: passing them to another function would need a calling
// convention the default processor does not have.
#include <cstring>

namespace acme {

typedef float Lanes __attribute__((vector_size(32)));
constexpr int kLaneCount = 8;

}  // namespace acme

// A function built twice, for processors with eight-lane registers and for the rest,
// the one to run chosen when the program is loaded. Not under ThreadSanitizer: it would
// instrument the clones' resolver, which runs while the program is being loaded, before
// the checker is ready, and the program would crash.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KORVIX_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define KORVIX_WIDE_VECTORS
#endif

// Adds the lanes of a sum in a fixed order, so that the result does not depend on the
// processor.
#define KORVIX_SUM_LANES(v) (((v)[0] + (v)[4]) + ((v)[2] + (v)[6])) + (((v)[1] + (v)[5]) + ((v)[3] + (v)[7]))
