// Loading a Standard MIDI File into the MIDI file player's document: a file with one
// long system-exclusive message (a sample dump of 4 MiB), and a dense song of notes.
// The byte counter reads as file bytes loaded per second of CPU.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "MIDIFile.h"
#include "SMFBytes.h"

namespace {

using namespace testing_support;

// The bytes in a temporary file, removed again with the object.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& bytes) {
    char pattern[] = "/tmp/korvix-bench-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    path_ = pattern;
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    close(fd);
  }
  ~TemporaryFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string longSysex(size_t length) {
  std::string data(length - 1, '\x11');
  data += '\xF7';
  return smfFormat0(480, smfBytes({0, 0xF0}) + smfVarLen(length) + data + smfEvent(0, smfEndOfTrack()));
}

// Sixteen channels of notes, one every tick-step, for an hour at 120 beats a minute.
std::string denseSong() {
  std::string events;
  for (int beat = 0; beat < 7200; ++beat)
    for (int channel = 0; channel < 16; ++channel)
      events += smfEvent(channel == 0 ? 120 : 0, smfBytes({0x90 | channel, 40 + channel, 100})) +
                smfEvent(0, smfBytes({0x80 | channel, 40 + channel, 0}));
  return smfFormat0(480, events + smfEvent(0, smfEndOfTrack()));
}

void load(benchmark::State& state, const std::string& bytes) {
  const TemporaryFile file(bytes);
  for (auto _ : state) {
    zelvane::MIDIFile document(file.path());
    if (!document.load()) state.SkipWithError("the file did not load");
    benchmark::DoNotOptimize(document._tracks.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_LoadFourMiBSysex(benchmark::State& state) { load(state, longSysex(size_t{4} << 20)); }
void BM_LoadDenseSong(benchmark::State& state) { load(state, denseSong()); }

BENCHMARK(BM_LoadFourMiBSysex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDenseSong)->Unit(benchmark::kMillisecond);

}  // namespace
