#include "instrument/PatchMailbox.h"

#include <thread>

void PatchMailbox::post(size_t slot, const FMPatch& patch, const PatchCells& set) {
  if (slot >= kSlots) return;
  Box& box = boxes_[slot];
  uint32_t state = box.state.load(std::memory_order_acquire);
  for (;;) {
    if ((state == kEmpty || state == kReady) &&
        box.state.compare_exchange_weak(state, kWriting, std::memory_order_acquire))
      break;
    if (state == kWriting || state == kReading) {
      std::this_thread::yield();
      state = box.state.load(std::memory_order_acquire);
    }
  }
  // A patch the block has not taken yet stays under the new one where the new file sets
  // nothing, as if both had been put in one after the other.
  if (state == kEmpty) box.set.fill(false);
  for (int cell = 0; cell < FMPatch::kFieldCount; ++cell) {
    if (!set[cell]) continue;
    box.patch.field(cell) = patch.field(cell);
    box.set[cell] = true;
  }
  box.state.store(kReady, std::memory_order_release);
}
