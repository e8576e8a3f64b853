#pragma once
// A function built twice, for processors with eight-lane registers and for the rest,
// the one to run chosen when the program is loaded. Not under ThreadSanitizer: it would
// instrument the clones' resolver, which runs while the program is being loaded, before
// the checker is ready, and the program would crash.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KORVIX_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define KORVIX_WIDE_VECTORS
#endif
