// The RIFF/WAVE writer.
#include "ZVK/wave_writer.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "ZVK/PlatformTools.h"
#include "ZVK/ZVNSConv.h"

namespace zelvane {

namespace {

// RIFF sizes are 32-bit: the RIFF size (file length - 8) must stay below 4 GiB.
constexpr uint64_t kMaxRiffSize = 0xFFFFFFFFull;
constexpr uint8_t kZeros[8] = {};

}  // namespace

WaveFileWriter::WaveFileWriter(const char* path) { open(path); }

WaveFileWriter::WaveFileWriter(const zvnstring& path) {
  if (!path.empty()) open(path.c_str());
}

WaveFileWriter::WaveFileWriter(FILE* stream) : file_(stream) {
  if (file_) writePlaceholder();
}

WaveFileWriter::~WaveFileWriter() {
  if (file_ && !headerWritten_) writeHeader();
  if (file_ && ownsFile_) fclose(file_);
}

void WaveFileWriter::open(const char* path) {
  if (!path) return;
  file_ = openRegularFileStream(ZVNSConvCStringToUTF8(path, UTF8), "wb");
  if (!file_) return;
  ownsFile_ = true;
  writePlaceholder();
}

bool WaveFileWriter::writePlaceholder() {
  uint8_t placeholder[36] = {0xFF};
  return writeBytes(placeholder, sizeof placeholder);
}

bool WaveFileWriter::writeBytes(const void* bytes, size_t size) {
  return file_ && fwrite(bytes, 1, size, file_) == size;
}

bool WaveFileWriter::writePadded(const void* bytes, size_t size) {
  if (!writeBytes(bytes, size)) return false;
  return size % 2 == 0 || writeBytes(kZeros, 1);
}

bool WaveFileWriter::writeTag(const void* fourBytes) { return writeBytes(fourBytes, 4); }

bool WaveFileWriter::writeU32(uint32_t value) { return writeBytes(&value, 4); }

bool WaveFileWriter::writeU16(uint16_t value) { return writeBytes(&value, 2); }

bool WaveFileWriter::writeChunk(uint32_t id, uint32_t size, const void* data) {
  if (!file_ || dataStarted() || (size != 0 && !data)) return false;
  return writeU32(id) && writeU32(size) && writePadded(data, size);
}

bool WaveFileWriter::writeSampler(const WaveSamplerHeader* header, const WaveSampleLoop* loop) {
  if (!file_ || dataStarted() || !header || !loop) return false;
  return writeTag("smpl") && writeU32(60) && writeBytes(header, sizeof *header) &&
         writeBytes(loop, sizeof *loop);
}

bool WaveFileWriter::writeSampler(int32_t unityNote, int32_t loopStart, int32_t loopEnd) {
  WaveSamplerHeader header{};
  header.midiUnityNote = static_cast<uint32_t>(unityNote);
  header.sampleLoops = 1;
  WaveSampleLoop loop{};
  loop.start = static_cast<uint32_t>(loopStart);
  loop.end = static_cast<uint32_t>(loopEnd);
  return writeSampler(&header, &loop);
}

bool WaveFileWriter::set_string(WAVE_STRING kind, const zvnstring& text) {
  if (kind != WAVE_STRING_COPYRIGHT || !file_ || dataStarted()) return false;
  // The text with its terminating zero; a pad byte follows when that length is odd.
  const uint32_t body = static_cast<uint32_t>(text.size() + 1);
  const uint32_t padded = body + body % 2;
  return writeTag("LIST") && writeU32(4 + 8 + padded) && writeTag("INFO") && writeTag("ICOP") &&
         writeU32(body) && writePadded(text.c_str(), body);
}

bool WaveFileWriter::writeCues(const std::vector<WaveCue>& cues) {
  if (!file_ || dataStarted() || cues.size() > (kMaxRiffSize - 4) / 24) return false;
  const uint32_t count = static_cast<uint32_t>(cues.size());
  bool ok = writeTag("cue ") && writeU32(4 + 24 * count) && writeU32(count);
  for (uint32_t i = 0; ok && i < count; ++i) {
    ok = writeU32(i + 1) && writeU32(cues[i].start) && writeTag("data") && writeU32(0) &&
         writeU32(0) && writeU32(cues[i].start);
  }
  ok = ok && writeTag("LIST");
  const int64_t listSizePosition = ftello(file_);
  ok = ok && listSizePosition >= 0 && writeTag("TEMP") && writeTag("adtl");
  for (uint32_t i = 0; ok && i < count; ++i) {
    ok = writeTag("ltxt") && writeU32(20) && writeU32(i + 1) && writeU32(cues[i].length) &&
         writeTag("rgn ") && writeBytes(kZeros, 8);
  }
  for (uint32_t i = 0; ok && i < count; ++i) {
    // The label always ends with its zero; the pad byte is not counted.
    const uint32_t labelBytes = static_cast<uint32_t>(cues[i].label.size() + 1);
    ok = writeTag("labl") && writeU32(4 + labelBytes) && writeU32(i + 1) &&
         writePadded(cues[i].label.c_str(), labelBytes);
  }
  if (!ok) return false;
  const int64_t end = ftello(file_);
  return end >= 0 && fseeko(file_, listSizePosition, SEEK_SET) == 0 &&
         writeU32(static_cast<uint32_t>(end - listSizePosition - 4)) &&
         fseeko(file_, end, SEEK_SET) == 0;
}

bool WaveFileWriter::canWrite(uint16_t channels, uint16_t bitsPerSample, bool isFloat) {
  const bool depthWritten = isFloat ? bitsPerSample == 32 || bitsPerSample == 64
                                    : bitsPerSample == 8 || bitsPerSample == 16 ||
                                          bitsPerSample == 24 || bitsPerSample == 32;
  // The block (one sample of every channel) must fit the 16-bit block-align field.
  return depthWritten && channels != 0 && channels * (bitsPerSample / 8) <= 0xFFFF;
}

bool WaveFileWriter::beginData(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample,
                               bool isFloat) {
  if (!file_ || dataStarted() || headerWritten_ || !canWrite(channels, bitsPerSample, isFloat))
    return false;
  format_.channels = channels;
  format_.sampleRate = sampleRate;
  format_.bitsPerSample = bitsPerSample;
  format_.blockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
  format_.byteRate = sampleRate * format_.blockAlign;
  format_.tag = isFloat ? 3 : 1;
  const bool ok = writeTag("data");
  dataSizePosition_ = ftello(file_);  // -1 on a stream that cannot tell: still "started"
  endPosition_ = dataSizePosition_;
  return writeU32(0xFFFFFFFFu) && ok && dataSizePosition_ > 0;
}

bool WaveFileWriter::dataFits(uint64_t moreBytes) const {
  const uint64_t end = endPosition_ > 0 ? static_cast<uint64_t>(endPosition_) : 0;
  return moreBytes <= kMaxRiffSize && end + moreBytes <= kMaxRiffSize + 4;
}

bool WaveFileWriter::writeData(const void* bytes, uint64_t size) {
  if (!file_ || !dataStarted() || headerWritten_ || !dataFits(size)) return false;
  const size_t written = fwrite(bytes, 1, size, file_);
  endPosition_ += static_cast<int64_t>(written);
  if (written != size) noteLoss();
  return written == size;
}

bool WaveFileWriter::writeInterleavedStereo(const void* left, const void* right, uint64_t frames) {
  const size_t sampleBytes = format_.bitsPerSample / 8;
  if (!file_ || !dataStarted() || headerWritten_) return false;
  if (sampleBytes == 0 || frames == 0) return true;
  if (frames > kMaxRiffSize / (2 * sampleBytes) || !dataFits(frames * 2 * sampleBytes))
    return false;
  const auto* l = static_cast<const uint8_t*>(left);
  const auto* r = static_cast<const uint8_t*>(right);
  std::array<uint8_t, 4096> block;
  const uint64_t framesPerBlock = block.size() / (2 * sampleBytes);
  for (uint64_t done = 0; done < frames;) {
    const uint64_t now = std::min(framesPerBlock, frames - done);
    uint8_t* out = block.data();
    for (uint64_t i = 0; i < now; ++i) {
      memcpy(out, l, sampleBytes);
      memcpy(out + sampleBytes, r, sampleBytes);
      out += 2 * sampleBytes;
      l += sampleBytes;
      r += sampleBytes;
    }
    const size_t bytes = static_cast<size_t>(out - block.data());
    const size_t written = fwrite(block.data(), 1, bytes, file_);
    endPosition_ += static_cast<int64_t>(written);
    if (written != bytes) return noteLoss(), false;
    done += now;
  }
  return true;
}

void WaveFileWriter::noteLoss() {
  if (!lostError_) lostError_ = errno ? errno : EIO;
}

bool WaveFileWriter::keepWhatTheFileHolds() {
  // What the stream could not write is dropped, not tried again over the header.
  __fpurge(file_);
  const int fd = fileno(file_);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const int64_t dataStart = dataSizePosition_ + 4;
  // Short of its header the file cannot be made whole: growing it would take the room
  // that was missing, and would leave zeros where the header belongs.
  if (status.st_size < dataStart) return false;
  int64_t bytes = status.st_size - dataStart;
  bytes -= bytes % format_.blockAlign;  // a frame cut in two is no frame
  if (ftruncate(fd, dataStart + bytes) != 0) return false;
  endPosition_ = dataSizePosition_ + bytes;
  return true;
}

bool WaveFileWriter::writeHeader() {
  if (!file_) return false;
  // An empty data chunk keeps the file valid.
  const bool begun =
      dataStarted() ||
      beginData(format_.sampleRate, format_.channels, format_.bitsPerSample, format_.tag == 3);
  headerWritten_ = true;
  if (!begun) return false;
  // Data the stream still holds may not fit on the disk either.
  if (fflush(file_) != 0) noteLoss();
  // After a failed write the bytes counted are not the bytes in the file (the stream took
  // some it never wrote): the header then describes the whole frames that are there.
  if (lostError_ && !keepWhatTheFileHolds()) {
    errno = lostError_;
    return false;
  }
  const bool written =
      fseeko(file_, dataSizePosition_, SEEK_SET) == 0 &&
      writeU32(static_cast<uint32_t>(endPosition_ - dataSizePosition_)) &&
      fseeko(file_, 0, SEEK_SET) == 0 && writeTag("RIFF") &&
      writeU32(static_cast<uint32_t>(endPosition_ - 4)) && writeTag("WAVE") && writeTag("fmt ") &&
      writeU32(16) && writeBytes(&format_, sizeof format_) && fflush(file_) == 0;
  headerInFile_ = written;
  if (written && lostError_) errno = lostError_;  // the caller says why data is missing
  return written && !lostError_;
}

}  // namespace zelvane
