/*
 * Posts matrices by swapping them into a single waiting slot, and frees the replaced one at once.
 * Bound ones given back are collected on a lock-free list that a control thread empties.
 */
#include "plugin/MatrixMailbox.h"

namespace acme {

MatrixMailbox::~MatrixMailbox() {
  delete waiting_.exchange(nullptr);
  freeBound();
}

void MatrixMailbox::post(std::unique_ptr<MatrixHandOver> handOver) {
  freeBound();
  // A matrix still waiting never reached the block: it is this thread's to free.
  std::unique_ptr<MatrixHandOver> replaced(waiting_.exchange(handOver.release(), std::memory_order_acq_rel));
}

void MatrixMailbox::giveBack(MatrixHandOver* handOver) {
  if (!handOver) return;
  handOver->next = bound_.load(std::memory_order_relaxed);
  // Pushes onto the list head. When the exchange fails, it reloads the current head into next, so
  // the loop retries with a correct link.
  while (!bound_.compare_exchange_weak(handOver->next, handOver, std::memory_order_release,
                                       std::memory_order_relaxed)) {
  }
}

void MatrixMailbox::freeBound() {
  MatrixHandOver* list = bound_.exchange(nullptr, std::memory_order_acquire);
  while (list) {
    MatrixHandOver* next = list->next;
    delete list;
    list = next;
  }
}

}  // namespace acme
