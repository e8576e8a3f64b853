#pragma once
// Patches read from files on a control thread, waiting for the next block to put them
// into their instruments. One box per instrument A-P; a file for an instrument whose box
// the block has not emptied yet is laid over what waits there. Neither side takes a lock:
// the block never waits (a box being written waits for the next block), and a control
// thread that finds the block reading its box waits for it.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "instrument/FMPatch.h"

// Which of an instrument's parameter cells (FMPatch::field) a file sets.
using PatchCells = std::array<bool, FMPatch::kFieldCount>;

class PatchMailbox {
 public:
  static constexpr size_t kSlots = 16;

  // The cells of `patch` that `set` marks, for instrument slot (0-15; others are
  // ignored). Control thread.
  void post(size_t slot, const FMPatch& patch, const PatchCells& set);

  // Calls take (slot, patch, set) for every box that holds a patch, and empties it.
  // Allocates nothing. Audio thread (one thread at a time).
  template <class Take>
  void collect(Take&& take) {
    for (size_t slot = 0; slot < kSlots; ++slot) {
      Box& box = boxes_[slot];
      uint32_t ready = kReady;
      if (!box.state.compare_exchange_strong(ready, kReading, std::memory_order_acquire)) continue;
      take(slot, static_cast<const FMPatch&>(box.patch), static_cast<const PatchCells&>(box.set));
      box.state.store(kEmpty, std::memory_order_release);
    }
  }

 private:
  enum State : uint32_t { kEmpty, kWriting, kReady, kReading };
  struct Box {
    std::atomic<uint32_t> state{kEmpty};
    FMPatch patch{};
    PatchCells set{};
  };

  std::array<Box, kSlots> boxes_;
};
