#pragma once
// Where each of the engine's 300 parameters lives among the instrument's 1792 host indices.
#include <cstdint>

namespace cadenzo {

inline constexpr uint32_t kEngineParameterCount = 300;
inline constexpr int32_t kUnmapped = -1;

// The host index of an engine parameter, or kUnmapped. Any thread.
int32_t hostIndexOf(uint32_t engineIndex);
// The engine parameter of a host index, or kUnmapped. Any thread.
int32_t engineIndexOf(int64_t hostIndex);

}  // namespace cadenzo
