#pragma once
// The music-file load the opening benchmarks time: the reader loads the file from a
// folder, as a user opens it, once per iteration, and only the load is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "media/VGMReader.h"

struct NoClient : MediaCallback {
  void writeRegister(int32_t, uint32_t, uint8_t, uint8_t, uint8_t) override {}
};

// A load that fails, or finds other than `songs` songs, ends the benchmark with an error.
inline void timeLoads(benchmark::State& state, const std::string& path, uint64_t songs) {
  NoClient client;
  for (auto _ : state) {
    VGM::Reader reader(&client, nullptr, nullptr);
    const auto started = std::chrono::steady_clock::now();
    const bool loaded = reader.load(path.c_str());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (!loaded) return state.SkipWithError(reader.failure());
    if (reader.songCount() != songs) return state.SkipWithError("songs missing");
  }
}
