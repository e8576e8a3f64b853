// What the gateway relies on from any engine library: run against the scripted engine
// and against every other engine the build provides.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "GatewaySandbox.h"
#include "OVKAWrapper.h"

using namespace zelvane;
using gateway_test::GatewaySandbox;
using gateway_test::startWrapper;

namespace {

// With RTLD_NOLOAD, dlopen returns a handle only when the library is already mapped and never
// loads it. The dlclose gives back the reference that this successful call added, so the check
// itself does not keep the library alive.
bool libraryInMemory(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Counts whole-line exact matches, so a log line that appears twice, or with extra text, fails the
// "exactly once" checks below.
size_t countEntries(const std::vector<std::string>& entries, const std::string& entry) {
  return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry));
}

// gtest builds a fresh sandbox for each test, before the body runs. It uses the parameter's engine
// path, closes any open module log and resets the scripted engine, so no log lines or engine state
// carry over between tests.
class EngineContract : public testing::TestWithParam<gateway_test::EngineLibrary> {
 protected:
  GatewaySandbox sandbox{GetParam().path};
};

}  // namespace

TEST_P(EngineContract, StartsOneInstancePerWrapperAndUnloadsAfterTheLast) {
  bool started = false;
  auto first = startWrapper(HOST_KIND_VST3, &started);
  ASSERT_TRUE(started);
  EXPECT_NE(first->engineInstance(), nullptr);
  // The wrapper's details text must hold at least one character.
  EXPECT_NE(first->detailsText()[0], '\0');

  auto second = startWrapper(HOST_KIND_VST3, &started);
  ASSERT_TRUE(started);
  // Two wrappers in one process must not share an engine instance.
  EXPECT_NE(second->engineInstance(), first->engineInstance());

  const auto entries = sandbox.logEntries();
  // With two starts in the process, the library must be logged once as not yet loaded and once as
  // still loaded, with no extra checks.
  EXPECT_EQ(countEntries(entries, "I:" + GetParam().path + " Was not yet in memory"), 1u);
  EXPECT_EQ(countEntries(entries, "W:" + GetParam().path + " WAS STILL IN MEMORY?"), 1u);
  // One module log for the process: the second start does not open it again.
  const auto lines = testing_support::readLogEntries(sandbox.moduleLogPath(), 0);
  // Offset 0 keeps the header lines too; rfind(prefix, 0) == 0 is a starts-with test.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("I:g_pluginStream:", 0) == 0; }),
            1);

  // Order matters: while the second wrapper lives, releasing the first must leave the library
  // mapped, and only releasing the last one unmaps it.
  first.reset();
  EXPECT_TRUE(libraryInMemory(GetParam().path));
  second.reset();
  EXPECT_FALSE(libraryInMemory(GetParam().path));
}

// The standalone program passes a 40-byte details buffer and a 32-byte create record: an
// engine writes and reads nothing beyond them (the sanitizer build catches it).
TEST_P(EngineContract, HonoursTheSmallestBuffersAHostPasses) {
  // Calls the entry point directly rather than through the wrapper, so the engine sees exactly the
  // small heap buffers below and a sanitizer flags any access past their ends.
  void* library = dlopen(GetParam().path.c_str(), RTLD_NOW);
  ASSERT_NE(library, nullptr);
  auto entry = reinterpret_cast<CadenzoOpcodeFn>(dlsym(library, kCadenzoEntryName));
  ASSERT_NE(entry, nullptr);
  auto details = std::make_unique<char[]>(kEngineDetailsTextMax);
  ASSERT_EQ(entry(nullptr, ENGINE_OP_GET_VERSION, details.get(), nullptr, nullptr, 0, 0.0f, 0, 0), 0);
  // find returns the end pointer when no terminator is found, so this requires a NUL inside the
  // buffer.
  EXPECT_NE(std::find(details.get(), details.get() + kEngineDetailsTextMax, '\0'),
            details.get() + kEngineDetailsTextMax);

  const std::string folder = sandbox.dataFolder();
  // The record is laid out by hand: three 64-bit words at offsets 0, 8 and 16, then the folder
  // pointer at 24, giving 32 bytes with 64-bit pointers. The kind goes through int64_t, so a
  // negative kind is sign-extended to fill the word.
  auto create = std::make_unique<uint8_t[]>(kStandaloneCreateInfoSize);
  const uint64_t kinds[3] = {0, 2, static_cast<uint64_t>(int64_t{HOST_KIND_STANDALONE})};
  const char* folderText = folder.c_str();
  std::memcpy(create.get(), kinds, sizeof kinds);
  std::memcpy(create.get() + 24, &folderText, sizeof folderText);
  void* instance = nullptr;
  // The new instance comes back through the fourth argument and is passed as the first argument to
  // destroy it.
  ASSERT_EQ(entry(nullptr, ENGINE_OP_CREATE, create.get(), &instance, nullptr, 0, 0.0f, 0, 0), 0);
  EXPECT_NE(instance, nullptr);
  EXPECT_EQ(entry(instance, ENGINE_OP_DESTROY, nullptr, nullptr, nullptr, 0, 0.0f, 0, 0), 0);
  dlclose(library);
}

TEST_P(EngineContract, ParameterValuesAndStateRoundTrip) {
  auto wrapper = startWrapper();
  ASSERT_NE(wrapper->engineInstance(), nullptr);
  ParameterInfo* info = nullptr;
  ASSERT_TRUE(wrapper->getParameterInfo(0, &info));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->magic, ParameterInfo::kMagic);

  // Refreshing fills the wrapper's value cache, so the next read finds nothing new to report.
  wrapper->refreshParameterValues();
  bool changed = true;
  const float before = wrapper->getParameterNormalized(0, true, &changed);
  EXPECT_FALSE(changed);  // the refresh cached it
  void* bytes = nullptr;
  const uint32_t size = wrapper->getChunk(&bytes);
  ASSERT_GT(size, 0u);
  // Copying the state right away keeps the saved bytes independent of the buffer that getChunk
  // points to.
  const std::vector<uint8_t> saved(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);

  // Picks the far end from the current value, so the value moves by at least 0.5. For example, 0.3
  // becomes 1.0 and 0.7 becomes 0.0.
  const float other = before < 0.5f ? 1.0f : 0.0f;
  wrapper->setParameterNormalized(0, true, other);
  EXPECT_NEAR(wrapper->getParameterNormalized(0, true, &changed), other, 1e-4);
  EXPECT_FALSE(changed);  // set through the cache: no change to report

  // setChunk receives a copy, so the saved bytes stay unchanged for comparison.
  std::vector<uint8_t> restore = saved;
  EXPECT_TRUE(wrapper->setChunk(restore.data(), static_cast<uint32_t>(restore.size())));
  EXPECT_NEAR(wrapper->getParameterNormalized(0, true, &changed), before, 1e-4);
  EXPECT_FALSE(changed);  // the chunk refreshed the cache
}

// Runs every contract test once per available engine, and the name function adds the engine's name
// to each test name.
INSTANTIATE_TEST_SUITE_P(Engines, EngineContract, testing::ValuesIn(gateway_test::enginesUnderTest()),
                         [](const auto& info) { return info.param.name; });
