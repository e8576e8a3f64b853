#pragma once
// The plug-in modules are called by hosts through C functions and VST 3 interfaces, and
// nothing may unwind into a host: every entry runs its body through noThrow, which turns
// an exception into the entry's failure answer. The exceptions are only counted there
// (an entry may be on the audio thread); logCaughtExceptions says so from a control call.
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace zelvane {

// The module's count of exceptions caught at its boundary. Any thread.
std::atomic<uint32_t>& caughtExceptions();
// Writes the count to the log, if any, and clears it. Control thread.
void logCaughtExceptions();

template <class Result, class Body>
Result noThrow(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    caughtExceptions().fetch_add(1, std::memory_order_relaxed);
    return failure;
  }
}

template <class Body>
void noThrow(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    caughtExceptions().fetch_add(1, std::memory_order_relaxed);
  }
}

// A C callback with the signature of Fn that runs Fn through noThrow; a failure answers
// the zero value of the result (false, 0, null). Usable wherever Fn's address is.
template <auto Fn>
struct Guarded;
template <class Result, class... Args, Result (*Fn)(Args...)>
struct Guarded<Fn> {
  static Result call(Args... args) noexcept {
    if constexpr (std::is_void_v<Result>)
      noThrow([&] { Fn(args...); });
    else
      return noThrow(Result{}, [&] { return Fn(args...); });
  }
};
template <auto Fn>
inline constexpr auto guarded = &Guarded<Fn>::call;

}  // namespace zelvane
