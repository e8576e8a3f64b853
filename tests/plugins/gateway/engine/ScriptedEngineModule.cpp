// The scripted engine's library: the entry point the gateway looks up, forwarding to the
// script that the test program holds.
#include "ScriptedEngine.h"

extern "C" __attribute__((visibility("default"))) int32_t cadenzoOpcode(void* handle, int32_t opcode,
                                                                         void* p1, void* p2, void* p3,
                                                                         int32_t i1, float f, int64_t s1,
                                                                         int64_t s2) {
  return scripted_engine::dispatch(handle, opcode, p1, p2, p3, i1, f, s1, s2);
}

__attribute__((constructor)) static void engineLoaded() { scripted_engine::noteLoaded(); }
__attribute__((destructor)) static void engineUnloaded() { scripted_engine::noteUnloaded(); }
