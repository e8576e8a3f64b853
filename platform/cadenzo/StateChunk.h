#pragma once
// The engine's state chunk: a 20-byte header ("CDZS", version, total size, parameter
// count, text length), the parameter values as floats, then the modulation-matrix text
// without its terminating zero. All little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cadenzo {

struct EngineState {
  std::vector<float> values;  // one per engine parameter
  std::string matrixText;
};

inline constexpr uint32_t kStateMagic = 0x535A4443;  // "CDZS"
inline constexpr uint32_t kStateVersion = 1;
inline constexpr size_t kStateHeaderSize = 20;
inline constexpr size_t kMaxMatrixText = 32255;

std::vector<uint8_t> encodeState(const EngineState& state);
// Checks everything before it fills `state`: magic, version, the size word against
// `size`, the parameter count against `expectedCount`, the text length. False leaves
// `state` untouched.
bool decodeState(const uint8_t* bytes, size_t size, uint32_t expectedCount, EngineState& state);

}  // namespace cadenzo
