#pragma once
// Waits for the music-file reader's worker thread to have a song ready to switch to.
// A song that follows another, or starts again, is one the worker prepared; a render
// loop runs far faster than the worker, so a test that plays past a song's end waits for
// this condition instead of racing the worker. The bound only keeps a broken reader from
// hanging the test.
#include <chrono>
#include <cstdint>
#include <thread>

#include "media/VGMReader.h"

namespace testing_support {

inline bool waitUntilPrepared(const VGM::Reader& reader, uint64_t index) {
  for (int tries = 0; tries < 2000 && !reader.prepared(index); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return reader.prepared(index);
}

}  // namespace testing_support
