/*
 * Implements failure injection and the call log. FailureTable keeps a remaining count and a status
 * per opcode in atomics. CallLog writes entries into a 4096-slot ring indexed by an ever-growing
 * counter. text formats whichever entries since the last clear are still in the ring.
 */
#include "TestHooks.h"

#include <cstdio>

namespace cadenzo {

void FailureTable::failNext(int32_t opcode, int64_t count, int32_t status) {
  if (opcode < 0 || opcode >= kOpcodes) return;
  status_[opcode].store(status);
  // A count of zero or less clears any failures still pending for the opcode.
  remaining_[opcode].store(count > 0 ? count : 0);
}

bool FailureTable::takeFailure(int32_t opcode, int32_t& status) {
  if (opcode < 0 || opcode >= kOpcodes) return false;
  int64_t left = remaining_[opcode].load();
  // Decrements only while the count is positive; a failed exchange reloads `left`. Concurrent
  // callers therefore take exactly the requested number of failures between them.
  while (left > 0) {
    if (remaining_[opcode].compare_exchange_weak(left, left - 1)) {
      status = status_[opcode].load();
      return true;
    }
  }
  return false;
}

void CallLog::push(const Entry& entry) {
  // Each push gets a distinct slot; after 4096 pushes the oldest entry is overwritten.
  const uint64_t slot = next_.fetch_add(1);
  entries_[slot % kEntries] = entry;
}

void CallLog::recordCall(int32_t opcode, int32_t i1, float f, int32_t status) {
  push({kCall, opcode, i1, f, status});
}

void CallLog::instrumentParameter(int32_t hostIndex, float value) { push({kParameter, 0, hostIndex, value, 0}); }

void CallLog::instrumentActivated(double sampleRate, int32_t blockSize) {
  push({kActivation, 0, blockSize, static_cast<float>(sampleRate), 0});
}

std::string CallLog::text() const {
  const uint64_t end = next_.load();
  uint64_t begin = first_.load();
  // Older entries have been overwritten, so reading starts at the oldest one left. For example,
  // begin 0 and end 5000 become begin 904.
  if (end - begin > kEntries) begin = end - kEntries;
  std::string text;
  char line[96];
  for (uint64_t i = begin; i < end; ++i) {
    const Entry& e = entries_[i % kEntries];
    if (e.kind == kParameter)
      std::snprintf(line, sizeof line, "instrument parameter %d = %g\n", e.i1, static_cast<double>(e.f));
    else if (e.kind == kActivation)
      std::snprintf(line, sizeof line, "instrument activated %g %d\n", static_cast<double>(e.f), e.i1);
    else
      std::snprintf(line, sizeof line, "op %d i1=%d f=%g -> %d\n", e.opcode, e.i1, static_cast<double>(e.f),
                    e.status);
    text += line;
  }
  return text;
}

// Only moves the start mark; the entries stay in the ring until overwritten.
void CallLog::clear() { first_.store(next_.load()); }

}  // namespace cadenzo
