// Rhythm voices and the loading of their samples from WAV files.
#include "chips/OPNARhythm.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "ZVK/ByteOrder.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/ZVNSConv.h"

void OPNARhythmVoice::keyOn() {
  if (!sample || sample->empty()) {
    playing = 0;
    return;
  }
  cursor = sample->data();
  end = sample->data() + sample->size();
  playing = 1;
}

int32_t OPNARhythmVoice::step() {
  int32_t s = 0;
  if (playing && cursor) {
    const int16_t* current = cursor++;
    if (cursor < end)
      s = *current;
    else
      playing = 0;
  }
  const int32_t a = 94 - level - totalLevel;
  output = ((15 - (a & 7)) * (s >> (a >> 3))) >> 4;
  return output;
}

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

// Samples are read straight into the buffer: the file's byte order is the host's.
static_assert(std::endian::native == std::endian::little);

bool readWaveData(std::vector<int16_t>& buffer, const char* path) {
  if (!path) return false;
  std::unique_ptr<FILE, FileCloser> file(zelvane::openRegularFileStream(path, "rb"));
  if (!file) return false;
  FILE* f = file.get();
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  const long length = std::ftell(f);
  if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
  const uint32_t size = static_cast<uint32_t>(length);

  unsigned char header[12];
  if (std::fread(header, 1, 12, f) != 12) return false;
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return false;
  const uint32_t riffLength = zelvane::littleEndian32(header + 4);
  int64_t remaining = static_cast<int64_t>(std::min(riffLength, size - 8)) - 4;
  int64_t position = 12;

  while (remaining > 7) {
    unsigned char chunk[8];
    if (std::fread(chunk, 1, 8, f) != 8) break;
    position += 8;
    const uint32_t n = zelvane::littleEndian32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      // A damaged size must not decide how much memory is taken: only what the file
      // still holds can be read.
      const int64_t left = static_cast<int64_t>(size) - position;
      const uint64_t bytes = std::min<uint64_t>(n, left > 0 ? static_cast<uint64_t>(left) : 0);
      try {
        buffer.assign(bytes / 2, 0);
      } catch (const std::bad_alloc&) {
        buffer.clear();
        return false;
      }
      const size_t got = std::fread(buffer.data(), 2, buffer.size(), f);
      (void)got;  // a short read leaves the missing samples at 0
      return true;
    }
    // RIFF pads a chunk of odd size with one byte that its size does not count.
    const int64_t skipped = static_cast<int64_t>(n) + (n & 1);
    if (std::fseek(f, static_cast<long>(skipped), SEEK_CUR) != 0) break;
    position += skipped;
    remaining -= skipped;
  }
  return false;
}

void loadRhythmSampleFiles(std::vector<int16_t> (&buffers)[kRhythmVoices], const char* dataPath) {
  if (!dataPath) return;
  static const char* const kNames[kRhythmVoices] = {"kick", "snare", "ride", "hihat", "tom", "rim"};
  const zelvane::zvnstring folder =
      zelvane::getDirectoryName(zelvane::ZVNSConvCStringToUTF8(dataPath, zelvane::UTF8));
  for (int i = 0; i < kRhythmVoices; ++i) {
    const zelvane::zvnstring name = zelvane::zvnstring(kNames[i]) + ".wav";
    if (!readWaveData(buffers[i], (folder + "/zv_opna_" + name).c_str()))
      readWaveData(buffers[i], (folder + "/opna_" + name).c_str());
  }
}

const std::vector<int16_t>* loadRhythmSamples(const char* dataPath) {
  static std::vector<int16_t> samples[kRhythmVoices];
  static std::once_flag loaded;
  std::call_once(loaded, [dataPath] { loadRhythmSampleFiles(samples, dataPath); });
  return samples;
}
