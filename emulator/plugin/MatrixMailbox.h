#pragma once
// Matrices prepared on control threads, waiting for the next block to bind them, and the
// bound ones, waiting for a control thread to free what they replaced. Only the latest
// matrix waits: posting lays a new one over one the block has not taken yet. Neither side
// takes a lock, and the block allocates and frees nothing.
#include <atomic>
#include <memory>

#include "plugin/OvkaDataBlock.h"
#include "synth/SynthBase.h"

namespace acme {

struct MatrixHandOver {
  QNT::SynthBase::PreparedMatrix matrix;
  OvkaDataBlock* block = nullptr;  // the route-text block it came in
  bool resetShared = false;        // the shared parameter block is emptied before binding
  MatrixHandOver* next = nullptr;  // in the list of bound ones
};

class MatrixMailbox {
 public:
  MatrixMailbox() = default;
  ~MatrixMailbox();
  MatrixMailbox(const MatrixMailbox&) = delete;
  MatrixMailbox& operator=(const MatrixMailbox&) = delete;

  // Frees the bound matrices, then leaves handOver waiting in place of one the block has
  // not taken (freed here too). Control thread, one at a time.
  void post(std::unique_ptr<MatrixHandOver> handOver);
  // Whether a matrix waits. Any thread.
  bool waiting() const { return waiting_.load(std::memory_order_acquire) != nullptr; }
  // The waiting matrix, now the caller's to bind and give back; null when none waits.
  // Any thread holding the instance lock.
  MatrixHandOver* take() { return waiting_.exchange(nullptr, std::memory_order_acq_rel); }
  // A matrix the caller bound, for a control thread to free. Allocates nothing; any
  // thread.
  void giveBack(MatrixHandOver* handOver);
  // Frees every matrix given back. Control thread.
  void freeBound();

 private:
  std::atomic<MatrixHandOver*> waiting_{nullptr};
  std::atomic<MatrixHandOver*> bound_{nullptr};  // a list through next
};

}  // namespace acme
