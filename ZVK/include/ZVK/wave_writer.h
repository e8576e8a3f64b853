#pragma once
// RIFF/WAVE writer in one forward pass: a placeholder header, optional chunks (sampler,
// copyright text, cue points with labels), the sample data as raw bytes, and at the end
// the real header and sizes patched in place. The writer never converts samples.
// One thread at a time uses a writer.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ZVK/zvnstring.h"

namespace zelvane {

enum WAVE_STRING : int { WAVE_STRING_COPYRIGHT = 0 };  // the "ICOP" text

struct WaveCue {
  uint32_t start;   // sample frame of the cue point
  uint32_t length;  // region length in sample frames; 0 for a plain marker
  zvnstring label;
};

// The "smpl" chunk body before its loop records, and one loop record, in file order.
struct WaveSamplerHeader {
  uint32_t manufacturer, product, samplePeriod, midiUnityNote, midiPitchFraction, smpteFormat,
      smpteOffset, sampleLoops, samplerData;
};
struct WaveSampleLoop {
  uint32_t cuePointId, type, start, end, fraction, playCount;
};
static_assert(sizeof(WaveSamplerHeader) == 36 && sizeof(WaveSampleLoop) == 24);

class WaveFileWriter {
 public:
  // Open the path ("wb") and write the placeholder; a null or empty path, or one that
  // cannot be opened, leaves the writer without a file (see hasFile).
  explicit WaveFileWriter(const char* path);
  explicit WaveFileWriter(const zvnstring& path);
  // Writes to a stream the caller opened and keeps open (and closes afterwards).
  explicit WaveFileWriter(FILE* stream);
  // Writes the header when it has not been written, then closes an owned file.
  virtual ~WaveFileWriter();
  WaveFileWriter(const WaveFileWriter&) = delete;
  WaveFileWriter& operator=(const WaveFileWriter&) = delete;

  bool hasFile() const { return file_ != nullptr; }

  // Chunks before the data; each returns false, writing nothing, once data has started.
  // The size field never counts the pad byte that follows an odd-sized body.
  bool writeChunk(uint32_t id, uint32_t size, const void* data);  // id in memory order
  bool writeSampler(const WaveSamplerHeader* header, const WaveSampleLoop* loop);
  bool writeSampler(int32_t unityNote, int32_t loopStart, int32_t loopEnd);
  bool set_string(WAVE_STRING kind, const zvnstring& text);
  bool writeCues(const std::vector<WaveCue>& cues);

  // Sets the format (tag 3 for float, else 1) and starts the "data" chunk. Only 8-, 16-,
  // 24- and 32-bit integer and 32- and 64-bit float samples are written. False, nothing
  // written and the format kept, for any other format, for no channels, for a second
  // call and after writeHeader; false also when the chunk header could not be written.
  bool beginData(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample, bool isFloat);
  // Append raw sample bytes. False when a write fell short or when the data would pass
  // what 32-bit RIFF sizes can describe (nothing is written then).
  bool writeData(const void* bytes, uint64_t size);
  bool writeInterleavedStereo(const void* left, const void* right, uint64_t frames);
  // Patches the data size and writes the real header (starting an empty data chunk when
  // none was begun). False when a seek or write failed, this one's or one of the data's
  // (a full disk, with errno telling that write's error): the header then describes the
  // whole frames the file holds, and the file ends after them, unless the file holds
  // less than the header (see headerInFile). Nothing may be written after it.
  bool writeHeader();
  // Whether the file begins with its finished header: true after a writeHeader that
  // succeeded, or that failed only because data did not reach the disk. False when not
  // even the header's bytes could be written: the file is then no WAV file.
  bool headerInFile() const { return headerInFile_; }
  // The bytes of sample data the file holds, as far as known (all, after writeHeader).
  uint64_t dataBytes() const { return dataStarted() ? static_cast<uint64_t>(endPosition_ - dataSizePosition_) : 0; }

  bool writeTag(const void* fourBytes);
  bool writeU32(uint32_t value);
  bool writeU16(uint16_t value);

 private:
  struct Format {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t sampleRate = 44100;
    uint32_t byteRate = 88200;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
  };
  static_assert(sizeof(Format) == 16);

  static bool canWrite(uint16_t channels, uint16_t bitsPerSample, bool isFloat);
  void open(const char* path);
  bool writePlaceholder();
  bool writeBytes(const void* bytes, size_t size);
  bool writePadded(const void* bytes, size_t size);  // body plus a pad byte when odd
  bool dataStarted() const { return dataSizePosition_ != 0; }
  bool dataFits(uint64_t moreBytes) const;
  void noteLoss();  // a data write fell short: keeps its error
  // Cuts the file to the whole frames it holds and counts those; false when it cannot.
  bool keepWhatTheFileHolds();

  FILE* file_ = nullptr;
  bool ownsFile_ = false;
  Format format_;
  int64_t endPosition_ = 0;
  int64_t dataSizePosition_ = 0;
  bool headerWritten_ = false;
  bool headerInFile_ = false;
  int lostError_ = 0;  // the error of the first data write that fell short, or 0
};

}  // namespace zelvane
