#pragma once
// Builds Standard MIDI Files for tests: the header and track chunks (big-endian sizes, no
// padding), variable-length quantities and the common meta events.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "ChunkBytes.h"

namespace testing_support {

constexpr ChunkStyle kSmfStyle{true, false, 4};

// Bytes given as numbers, e.g. smfBytes({0x90, 60, 100}).
inline std::string smfBytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v & 0xFF);
  return bytes;
}

// A variable-length quantity, most significant group first.
inline std::string smfVarLen(uint64_t value) {
  std::string bytes(1, static_cast<char>(value & 0x7F));
  while (value >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  return bytes;
}

// "MThd" with the three 16-bit fields, followed by `extraBytes` zero bytes that the
// declared length counts.
inline std::string smfHeader(int format, int trackCount, int division, int extraBytes = 0) {
  std::string data = sizeField(static_cast<uint64_t>(format), {true, false, 2}) +
                     sizeField(static_cast<uint64_t>(trackCount), {true, false, 2}) +
                     sizeField(static_cast<uint64_t>(division), {true, false, 2}) +
                     std::string(static_cast<size_t>(extraBytes), '\0');
  return chunk("MThd", data, kSmfStyle);
}

// "MTrk" around the events (each a delta time and its bytes); `declaredSize` may lie.
inline std::string smfTrack(const std::string& events, int64_t declaredSize = -1) {
  return chunk("MTrk", events, kSmfStyle, declaredSize);
}

// One event: delta time, then the message bytes.
inline std::string smfEvent(uint64_t delta, const std::string& message) {
  return smfVarLen(delta) + message;
}

inline std::string smfMeta(int type, const std::string& data) {
  return smfBytes({0xFF, type}) + smfVarLen(data.size()) + data;
}

inline std::string smfTempo(uint32_t microsecondsPerQuarter) {
  return smfMeta(0x51, smfBytes({static_cast<int>(microsecondsPerQuarter >> 16),
                                 static_cast<int>(microsecondsPerQuarter >> 8),
                                 static_cast<int>(microsecondsPerQuarter)}));
}

// Numerator and the denominator as a power of two, as the file stores them.
inline std::string smfTimeSignature(int numerator, int denominatorPower) {
  return smfMeta(0x58, smfBytes({numerator, denominatorPower, 24, 8}));
}

inline std::string smfEndOfTrack() { return smfMeta(0x2F, ""); }

// A whole file of one format 0 track.
inline std::string smfFormat0(int division, const std::string& events) {
  return smfHeader(0, 1, division) + smfTrack(events);
}

}  // namespace testing_support
