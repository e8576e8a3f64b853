#pragma once
// Replaces the program's operator new and delete so that a test can count the
// allocations one thread makes while it says so (other threads, such as a worker that
// prepares songs meanwhile, are not counted). Include it in exactly one source file of
// a test program: the replacements are global.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace testing_support {

inline thread_local bool countingAllocations = false;
inline std::atomic<uint64_t> countedAllocations{0};

// Out of line, so that the compiler does not pair these malloc and free calls with the
// operators that use them.
[[gnu::noinline]] inline void* countedAcquire(std::size_t size) {
  if (countingAllocations) countedAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] inline void countedRelease(void* p) noexcept { std::free(p); }

// The allocations body makes on the calling thread.
template <typename Body>
uint64_t allocationsDuring(Body&& body) {
  countedAllocations = 0;
  countingAllocations = true;
  body();
  countingAllocations = false;
  return countedAllocations.load();
}

}  // namespace testing_support

void* operator new(std::size_t size) { return testing_support::countedAcquire(size); }
void* operator new[](std::size_t size) { return testing_support::countedAcquire(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return testing_support::countedAcquire(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { testing_support::countedRelease(p); }
void operator delete[](void* p) noexcept { testing_support::countedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { testing_support::countedRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { testing_support::countedRelease(p); }
