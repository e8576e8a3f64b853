#pragma once
// Something made on control threads (a matrix, an opened music file), waiting for the
// next block to put it in, and what blocks gave back, waiting for a control thread to
// free it. Only the latest waits: posting lays a new one over one the block has not
// taken yet. Neither side takes a lock, and the block allocates and frees nothing.
// T keeps the list of given-back ones in a member `T* next`.
#include <atomic>
#include <memory>

namespace acme {

template <class T>
class HandOverBox {
 public:
  HandOverBox() = default;
  ~HandOverBox() { clear(); }
  HandOverBox(const HandOverBox&) = delete;
  HandOverBox& operator=(const HandOverBox&) = delete;

  // Frees what was given back, then leaves handOver waiting in place of one the block
  // has not taken (freed here). Just before handOver waits, keep(*handOver, replaced) is
  // called with the one it replaces, or null, so that it can take over what that one
  // still asks for; keep may be called more than once (with null when a block took that
  // one meanwhile). Control thread, one at a time.
  template <class Keep>
  void post(std::unique_ptr<T> handOver, Keep&& keep) {
    freeGivenBack();
    T* replaced = waiting_.load(std::memory_order_acquire);
    // A waiting one is freed only here, so it can be read until the exchange.
    do {
      keep(*handOver, static_cast<const T*>(replaced));
    } while (!waiting_.compare_exchange_weak(replaced, handOver.get(), std::memory_order_acq_rel,
                                             std::memory_order_acquire));
    handOver.release();
    // It never reached a block: it is this thread's to free.
    delete replaced;
  }
  void post(std::unique_ptr<T> handOver) {
    post(std::move(handOver), [](T&, const T*) {});
  }

  // Whether one waits. Any thread.
  bool waiting() const { return waiting_.load(std::memory_order_acquire) != nullptr; }
  // The waiting one, now the caller's to put in and give back; null when none waits.
  // Any thread holding the instance lock.
  T* take() { return waiting_.exchange(nullptr, std::memory_order_acq_rel); }
  // One the caller is done with, for a control thread to free. Allocates nothing; any
  // thread.
  void giveBack(T* handOver) {
    if (!handOver) return;
    handOver->next = givenBack_.load(std::memory_order_relaxed);
    while (!givenBack_.compare_exchange_weak(handOver->next, handOver, std::memory_order_release,
                                             std::memory_order_relaxed)) {
    }
  }
  // Frees every one given back. Control thread.
  void freeGivenBack() {
    T* list = givenBack_.exchange(nullptr, std::memory_order_acquire);
    while (list) {
      T* next = list->next;
      delete list;
      list = next;
    }
  }
  // Frees the waiting one too. Control thread, with no block running.
  void clear() {
    delete waiting_.exchange(nullptr);
    freeGivenBack();
  }

 private:
  std::atomic<T*> waiting_{nullptr};
  std::atomic<T*> givenBack_{nullptr};  // a list through next
};

}  // namespace acme
