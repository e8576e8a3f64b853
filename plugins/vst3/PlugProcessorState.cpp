// The component state: the bypass word and the engine's chunk. Loading also accepts the
// two older layouts that carry the chunk behind a 176-byte wrapper header or a 160-byte
// bank header. Every length from the stream is checked against the bytes that remain
// before anything is allocated.
#include <cstring>
#include <vector>

#include "BoundaryGuard.h"
#include "PlugProcessor.h"

namespace zelvane {

using namespace Steinberg;

namespace {

constexpr int64 kWrapperHeaderSize = 176;
constexpr int64 kBankHeaderSize = 160;
constexpr int64 kCurrentHeaderSize = 8;

void logInfo(const char* text) { OVKAWrapper::logLine(text, 1); }
void logError(const char* text) { OVKAWrapper::logLine(text, 2); }

bool hasMagic(const uint8_t* bytes, const char* magic) { return std::memcmp(bytes, magic, 4) == 0; }

int32_t hostInt32(const uint8_t* bytes) {
  int32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

uint32_t bigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// True only when exactly `size` bytes arrived.
bool readExactly(IBStream* stream, void* buffer, int32 size) {
  int32 got = 0;
  return stream->read(buffer, size, &got) == kResultOk && got == size;
}

bool writeExactly(IBStream* stream, const void* buffer, int32 size) {
  int32 written = 0;
  return stream->write(const_cast<void*>(buffer), size, &written) == kResultOk && written == size;
}

bool seekTo(IBStream* stream, int64 position) {
  int64 reached = -1;
  return stream->seek(position, IBStream::kIBSeekSet, &reached) == kResultOk && reached == position;
}

// The state begins where the host's stream stands, which need not be its first byte (a
// host may keep the state inside a stream of its own): its length is what lies between
// there and the end.
bool stateExtent(IBStream* stream, int64& start, int64& length) {
  start = -1;
  if (stream->tell(&start) != kResultOk || start < 0) return false;
  if (stream->seek(0, IBStream::kIBSeekEnd, nullptr) != kResultOk) return false;
  int64 end = -1;
  if (stream->tell(&end) != kResultOk || end < start) return false;
  length = end - start;
  return seekTo(stream, start);
}

}  // namespace

tresult PlugProcessor::getState(IBStream* state) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult { return saveState(state); });
}

tresult PlugProcessor::saveState(IBStream* state) {
  if (!state || !wrapper) return kResultFalse;
  reportAudioThread();
  void* chunk = nullptr;
  const uint32_t size = wrapper->getChunk(&chunk);
  // An empty chunk would save a state that restores nothing.
  if (size == 0 || !chunk || size > static_cast<uint32_t>(INT32_MAX)) {
    logError("Processor save chunk: the engine gave no chunk");
    return kResultFalse;
  }
  const int32_t bypassWord = bypassed() ? 1 : 0;
  const int32_t sizeWord = static_cast<int32_t>(size);
  if (!writeExactly(state, &bypassWord, sizeof bypassWord) || !writeExactly(state, &sizeWord, sizeof sizeWord) ||
      !writeExactly(state, chunk, sizeWord))
    return kResultFalse;
  return kResultOk;
}

tresult PlugProcessor::setState(IBStream* state) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult { return restoreState(state); });
}

tresult PlugProcessor::restoreState(IBStream* state) {
  if (!state || !wrapper) return kResultFalse;
  reportAudioThread();
  int64 start = 0;
  int64 length = 0;
  if (!stateExtent(state, start, length)) return kResultFalse;

  uint8_t header[kWrapperHeaderSize];
  if (length > kWrapperHeaderSize) {
    if (!readExactly(state, header, kWrapperHeaderSize)) return kResultFalse;
    if (hasMagic(header, "VstW") && hasMagic(header + 16, "CcnK") &&
        static_cast<int32_t>(bigEndian32(header + 28)) > 0) {
      const int64 chunkLength = length - kWrapperHeaderSize;
      if (chunkLength > kMaxChunkSize) return kResultFalse;
      return loadChunk(state, static_cast<uint32_t>(chunkLength), hostInt32(header + 12) > 0);
    }
    if (!seekTo(state, start)) return kResultFalse;
  }
  if (length > kBankHeaderSize) {
    if (!readExactly(state, header, kBankHeaderSize)) return kResultFalse;
    if (hasMagic(header, "CcnK")) {
      const uint32_t chunkLength = bigEndian32(header + 156);
      if (chunkLength > length - kBankHeaderSize) return kResultFalse;
      return loadChunk(state, chunkLength, std::nullopt);  // this layout has no bypass
    }
    if (!seekTo(state, start)) return kResultFalse;
  }

  uint8_t words[kCurrentHeaderSize];
  if (!readExactly(state, words, sizeof words)) return kResultFalse;
  // A legacy header that matched neither layout is not a current state either.
  if (hasMagic(words, "VstW") || hasMagic(words, "CcnK")) {
    logError("Processor load chunk: unknown state header");
    return kResultFalse;
  }
  const uint32_t chunkLength = static_cast<uint32_t>(hostInt32(words + 4));
  if (chunkLength > length - kCurrentHeaderSize) return kResultFalse;
  return loadChunk(state, chunkLength, hostInt32(words) > 0);
}

tresult PlugProcessor::loadChunk(IBStream* stream, uint32_t length, std::optional<bool> bypass) {
  if (!wrapper) return kResultFalse;
  logInfo("Processor load chunk");
  if (length == 0 || length > kMaxChunkSize) return kResultFalse;
  std::vector<uint8_t> bytes(length);
  if (!readExactly(stream, bytes.data(), static_cast<int32>(length))) return kResultFalse;
  if (!wrapper->setChunk(bytes.data(), length)) {
    logError("Processor load chunk: the engine refused the chunk");
    return kResultFalse;
  }
  if (bypass) bypass_.store(*bypass ? 1 : 0, std::memory_order_relaxed);
  return kResultOk;
}

}  // namespace zelvane
