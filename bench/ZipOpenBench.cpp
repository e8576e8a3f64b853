// Opening a zip pack of many small songs as a user does: the music-file reader loads the
// file from a folder, which lists the archive and reads every song of it once. The
// pack holds N one-frame PSG songs of about 300 bytes each; what grows with N is the
// archive's own work per member (finding it, inflating it), the songs' parsing being
// small and linear. The time is that of the load alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "TempDir.h"
#include "VGMBytes.h"
#include "support/TimedLoads.h"

namespace {

using testing_support::vgmBytes;

// A PSG song whose first write is the given value, so songs tell themselves apart.
std::string psgSong(int value) {
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(735);
  return builder.commands(vgmBytes({0x50, 0x80 | (value & 0x0F), 0x50, (value >> 4) & 0x3F, 0x62, 0x66})).bytes();
}

void BM_OpenZipOfSongs(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<testing_support::ArchiveMember> members;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "songs/%05d.vgm", i);
    members.push_back({name, psgSong(i)});
  }
  testing_support::TempDir folder;
  const std::string path = folder.write("pack.zip", testing_support::zipBytes(members));
  timeLoads(state, path, static_cast<uint64_t>(count));
}
BENCHMARK(BM_OpenZipOfSongs)
    ->ArgName("songs")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(6000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
