// The process call must not allocate: every allocation of the test program is counted
// while the flag is up, and so is every C realloc (which is how the resampler library
// grows its tables when its rate or quality changes).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "RenderDoubles.h"
#include "TempDir.h"
#include "plugin/ChipWrap.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};

// Out of line, so that the compiler does not pair these malloc and free calls with the
// operators that use them.
[[gnu::noinline]] void* acquire(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) { return acquire(size); }
void* operator new[](std::size_t size) { return acquire(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return acquire(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

// Not under ThreadSanitizer: the C library calls realloc while it sets up a new thread,
// before the checker knows the thread, and checked code there crashes the program.
#if !defined(__SANITIZE_THREAD__)
extern "C" void* realloc(void* p, std::size_t size) {
  using Realloc = void* (*)(void*, std::size_t);
  static const auto next = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return next(p, size);
}
#endif

namespace {

TEST(ChipWrapAllocation, ProcessAllocatesNothingAfterActivation) {
  testing_support::TempDir folder;
  acme::ChipWrap wrap(nullptr, "MD", &plugin_test::makeToneController);
  const OvkaAudioConfig config = makeOvkaAudioConfig(48000, 256);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, 2123);
  auto& controller = *static_cast<plugin_test::ToneController*>(wrap.controller());
  controller.recording = false;
  controller.recordingSynth()->recording = false;
  auto input = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  auto output = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  std::vector<float> left(256), right(256);
  float* outputs[2] = {left.data(), right.data()};
  OvkaTransport transport{};
  transport.tempo = 120.0;

  counting = true;
  for (int block = 0; block < 300; ++block) {
    input->count = 0;
    OvkaEvent& e = input->events[input->count++];
    e = OvkaEvent{};
    e.tuning = kOvkaNoRawMidi;
    e.kind = OVKA_EVENT_PARAMETER;
    e.index = block % 2 ? 128 : 768 + 1;  // pitch bend, an instrument parameter
    e.value = 0.25f;
    e.frameOffset = static_cast<uint32_t>(block % 256);
    OvkaEvent& midi = input->events[input->count++];
    midi = OvkaEvent{};
    midi.kind = 0xB0;
    midi.flags = 1;
    midi.midi[0] = 0xB0;
    midi.midi[1] = 7;
    midi.midi[2] = 100;
    midi.frameOffset = 255;
    wrap.process(outputs, block % 7 == 0 ? 0 : 256, input->list(), output->list(), &transport);
  }
  // A block with as many events as the engine sends at most.
  input->count = kOvkaMaxEvents;
  for (uint32_t i = 0; i < kOvkaMaxEvents; ++i) {
    input->events[i] = OvkaEvent{};
    input->events[i].kind = OVKA_EVENT_PARAMETER;
    input->events[i].index = 300;
    input->events[i].tuning = kOvkaNoRawMidi;
    input->events[i].frameOffset = i / 8;
  }
  wrap.process(outputs, 256, input->list(), output->list(), &transport);
  counting = false;
  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_EQ(+output->count, kOvkaMaxEvents);
}

OvkaEvent hostParameter(int32_t index, float value, uint32_t offset) {
  OvkaEvent e{};
  e.kind = OVKA_EVENT_PARAMETER;
  e.index = index;
  e.value = value;
  e.tuning = kOvkaNoRawMidi;
  e.frameOffset = offset;
  return e;
}

TEST(ChipWrapAllocation, RateChangesBusyBlocksDisorderAndRestsAllocateNothing) {
  testing_support::TempDir folder;
  acme::ChipWrap wrap(nullptr, "MD", &plugin_test::makeToneController);
  const OvkaAudioConfig config = makeOvkaAudioConfig(44100, 512);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, 2123);
  auto& controller = *static_cast<plugin_test::ToneController*>(wrap.controller());
  controller.recording = false;
  controller.recordingSynth()->recording = false;
  auto input = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  auto output = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  std::vector<float> left(512), right(512);
  float* outputs[2] = {left.data(), right.data()};
  // The console's PSG starts loud on a constant level: quiet it, so that only the FM
  // tone decides whether the chain can rest.
  for (uint32_t off : {0x9Fu, 0xBFu, 0xDFu, 0xFFu}) wrap.chip(0)->writeRegister(MD_Emu::kPsgData, off, MD_Emu::kWritePsg);
  auto block = [&](std::initializer_list<OvkaEvent> events) {
    input->count = 0;
    for (const OvkaEvent& e : events) input->events[input->count++] = e;
    wrap.process(outputs, 512, input->list(), output->list(), nullptr);
  };

  counting = true;
  // Clock presets (the fourth reduces by 7, not 21), pitch offsets and every converter
  // quality, sent inside blocks.
  for (int preset : {3, 1, 0, 3, 2}) block({hostParameter(256, static_cast<float>(preset), 100)});
  for (float cents : {1200.0f, -2400.0f, 1e6f, -1e6f, 0.0f}) block({hostParameter(259, cents, 8)});
  for (int quality = 10; quality >= 0; --quality) block({hostParameter(261, static_cast<float>(quality), 0)});
  // Events out of order and beyond the block, and a full block's worth found busy.
  block({hostParameter(768 + 1, 0.5f, 400), hostParameter(768 + 2, 0.5f, 10), hostParameter(768 + 3, 0.5f, 9000)});
  ASSERT_TRUE(wrap.mutex().lock());
  input->count = kOvkaMaxEvents;
  for (uint32_t i = 0; i < kOvkaMaxEvents; ++i) input->events[i] = hostParameter(768 + 1, 0.25f, kOvkaMaxEvents - i);
  for (int busy = 0; busy < 3; ++busy) wrap.process(outputs, 512, input->list(), output->list(), nullptr);
  wrap.mutex().unlock();
  wrap.process(outputs, 512, input->list(), output->list(), nullptr);
  // The tone stops: the chain comes to rest; then it sounds again.
  wrap.chip(0)->writeRegister(0x28, 0x00, MD_Emu::kWriteFmPort0);
  for (int quiet = 0; quiet < 200; ++quiet) block({});
  const bool rested = wrap.atRest() && wrap.repackager()->resting();
  wrap.chip(0)->writeRegister(0x28, 0xF0, MD_Emu::kWriteFmPort0);
  for (int loud = 0; loud < 4; ++loud) block({});
  counting = false;
  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_TRUE(rested);
  EXPECT_GE(wrap.repackager()->restarts(), 1u);
}

}  // namespace
