// A library that loads but lacks the engine's entry point.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t cadenzoOpcodeMissing() { return 0; }
