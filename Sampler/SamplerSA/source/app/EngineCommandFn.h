#pragma once
// The shape of the host core's command entry, so that the application's objects can be
// handed the real one or, in tests, one that answers as a test wants.
#include <cstdint>

using EngineCommandFn = int32_t (*)(int32_t command, void* p, uint32_t* out, int32_t a, int32_t b, int32_t c,
                                    float x);
