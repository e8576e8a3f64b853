/*
 * Builds at compile time two lookup tables between engine indices and host indices, which
 * hostIndexOf and engineIndexOf only read. Engine indices are handed out in order: first the 191
 * instrument parameters, then ten types for each of the ten layers, then the amplitude-steps type
 * of layers 6 to 9. That is 295 entries, so engine indices 295 to 299 stay kUnmapped.
 */
#include "ParameterMap.h"

#include <array>
#include <cstddef>

namespace cadenzo {

namespace {

// Ids 0 to 190 cover host indices 768 to 958.
constexpr uint32_t kInstrumentParameters = 191;  // host 768 + id
constexpr int32_t kInstrumentBase = 768;
constexpr int32_t kLayerBase = 512;
constexpr int32_t kTypesPerLayer = 16;
constexpr int32_t kLayers = 10;
// Per layer: active, mono retrigger, key low and high, delay start, transpose, detune,
// amplitude, fixed frequency, glide amount.
constexpr int32_t kLayerTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11};
constexpr int32_t kAmpStepsType = 14;
constexpr int32_t kFirstPsgLayer = 6;  // layers 7 to 10 (counting from 1) have stepped amplitudes

struct Tables {
  std::array<int32_t, kEngineParameterCount> toHost;
  std::array<int32_t, 1792> toEngine;
  constexpr Tables() : toHost(), toEngine() {
    for (auto& h : toHost) h = kUnmapped;
    for (auto& e : toEngine) e = kUnmapped;
    uint32_t next = 0;
    // Each call takes the next engine index and records the pair in both directions. For example,
    // layer 2 detune (type 6, sixth in kLayerTypes) gets host 512 + 32 + 6 = 550 and engine 191 +
    // 20 + 6 = 217.
    auto add = [&](int32_t host) {
      toHost[next] = host;
      toEngine[host] = static_cast<int32_t>(next);
      ++next;
    };
    for (uint32_t id = 0; id < kInstrumentParameters; ++id) add(kInstrumentBase + static_cast<int32_t>(id));
    for (int32_t layer = 0; layer < kLayers; ++layer)
      for (int32_t type : kLayerTypes) add(kLayerBase + layer * kTypesPerLayer + type);
    // Layer 6 steps get host 622 and engine 291; layer 9 steps get host 670 and engine 294.
    for (int32_t layer = kFirstPsgLayer; layer < kLayers; ++layer)
      add(kLayerBase + layer * kTypesPerLayer + kAmpStepsType);
  }
};

constexpr Tables kTables;

}  // namespace

int32_t hostIndexOf(uint32_t engineIndex) {
  return engineIndex < kEngineParameterCount ? kTables.toHost[engineIndex] : kUnmapped;
}

int32_t engineIndexOf(int64_t hostIndex) {
  // Negative or out-of-table host indices give kUnmapped, as do host indices that were never
  // added.
  return hostIndex >= 0 && hostIndex < static_cast<int64_t>(kTables.toEngine.size())
             ? kTables.toEngine[static_cast<size_t>(hostIndex)]
             : kUnmapped;
}

}  // namespace cadenzo
