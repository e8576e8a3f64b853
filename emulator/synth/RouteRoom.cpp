/*
 * Lookups into a prepared matrix's room: controller entries are found by linear search, and a made
 * step action is handed over at most once.
 */
#include "synth/RouteRoom.h"

namespace QNT {

RouteRoom::Controller* RouteRoom::controller(uint64_t block, uint8_t number) {
  for (Controller& c : controllers)
    if (c.block == block && c.number == number) return &c;
  return nullptr;
}

std::unique_ptr<ModAction> RouteRoom::takeStepAction(uint64_t block, uint64_t slot, uint8_t* dataBlock,
                                                     uint64_t runtimes, bool bipolar) {
  if (block >= kBlocks || slot >= kSlots) return nullptr;
  StepAction& entry = stepActions[block * kSlots + slot];
  // A mismatch, or an entry already taken, gives null and leaves the entry as it is.
  if (!entry.made || entry.block != dataBlock || entry.runtimes != runtimes || entry.bipolar != bipolar) return nullptr;
  return std::move(entry.made);
}

}  // namespace QNT
