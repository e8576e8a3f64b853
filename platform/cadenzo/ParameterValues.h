#pragma once
// The engine's value of each of its parameters, shared by the host's threads and the
// audio thread without a lock. A value travels with the count of host writes that led to
// it, in one atomic word: the audio thread sends the instrument each write once, and an
// echo of the instrument's value is taken only while no host write waits, so an echo of
// an older value never overwrites a value the host set meanwhile (a restored state, say).
#include <array>
#include <atomic>
#include <cstdint>

#include "ParameterMap.h"

namespace cadenzo {

class ParameterValues {
 public:
  // The current value; 0 for an index outside the table. Any thread.
  float value(uint32_t index) const;
  // A value the host set: it waits to be sent to the instrument. Any thread.
  void hostWrite(uint32_t index, float value);
  // The instrument's own value, taken only where the host never wrote one. Control
  // thread, before the audio thread runs the instrument.
  void adoptInstrumentValue(uint32_t index, float value);

  // True, with the value, when the host wrote since the value last went to the
  // instrument; the value counts as sent. Audio thread.
  bool takePending(uint32_t index, float& value);
  // A host value that goes to the instrument at once, in the block it came with. Audio
  // thread.
  void hostWriteSent(uint32_t index, float value);
  // What the instrument says it holds, unless a host value still waits. Audio thread.
  void takeEcho(uint32_t index, float value);

 private:
  static uint64_t pack(uint32_t writes, float value);
  static uint32_t writesOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
  static float valueOf(uint64_t word);
  // The write count of the host write, once stored.
  uint32_t store(uint32_t index, float value);

  std::array<std::atomic<uint64_t>, kEngineParameterCount> words_{};
  std::array<uint32_t, kEngineParameterCount> sent_{};  // audio thread: write count last sent
};

}  // namespace cadenzo
