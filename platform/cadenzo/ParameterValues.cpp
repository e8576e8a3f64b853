#include "ParameterValues.h"

#include <cstring>

namespace cadenzo {

uint64_t ParameterValues::pack(uint32_t writes, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return uint64_t{writes} << 32 | bits;
}

float ParameterValues::valueOf(uint64_t word) {
  const auto bits = static_cast<uint32_t>(word);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

float ParameterValues::value(uint32_t index) const {
  return index < kEngineParameterCount ? valueOf(words_[index].load()) : 0.0f;
}

uint32_t ParameterValues::store(uint32_t index, float value) {
  std::atomic<uint64_t>& word = words_[index];
  uint64_t seen = word.load();
  while (!word.compare_exchange_weak(seen, pack(writesOf(seen) + 1, value))) {
  }
  return writesOf(seen) + 1;
}

void ParameterValues::hostWrite(uint32_t index, float value) {
  if (index < kEngineParameterCount) store(index, value);
}

void ParameterValues::adoptInstrumentValue(uint32_t index, float value) {
  if (index >= kEngineParameterCount) return;
  uint64_t seen = words_[index].load();
  // A failed exchange means the host wrote meanwhile: its value stands.
  if (writesOf(seen) == 0) words_[index].compare_exchange_strong(seen, pack(0, value));
}

bool ParameterValues::takePending(uint32_t index, float& value) {
  if (index >= kEngineParameterCount) return false;
  const uint64_t word = words_[index].load();
  if (writesOf(word) == sent_[index]) return false;
  sent_[index] = writesOf(word);
  value = valueOf(word);
  return true;
}

void ParameterValues::hostWriteSent(uint32_t index, float value) {
  // A host write that lands after this one has a higher count and still waits.
  if (index < kEngineParameterCount) sent_[index] = store(index, value);
}

void ParameterValues::takeEcho(uint32_t index, float value) {
  if (index >= kEngineParameterCount) return;
  uint64_t seen = words_[index].load();
  if (writesOf(seen) != sent_[index]) return;
  // Fails when the host writes between the load and here: its value stands and waits.
  words_[index].compare_exchange_strong(seen, pack(writesOf(seen), value));
}

}  // namespace cadenzo
