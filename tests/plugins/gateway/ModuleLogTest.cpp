// Names and set-up of the plug-in modules' log file.
#include "ModuleLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "GatewaySandbox.h"

using namespace zelvane;
using gateway_test::GatewaySandbox;

namespace {

// Copies the shared product descriptor and overrides only its two multi-instance flags, so each
// case changes nothing else in the file name.
ProductDescriptor withFlags(uint8_t first, uint8_t second) {
  ProductDescriptor product = kProductDescriptor;
  product.multiInstanceFirst = first;
  product.multiInstanceSecond = second;
  return product;
}

// Reads the whole file as bytes into one string; a file that cannot be opened gives an empty
// string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Counts the log entries that begin with "I:g_pluginStream:"; the tests below expect one such
// entry each time the log is opened into a file, so a count of 1 means the file was opened once.
size_t headerCount(const std::string& path) {
  size_t count = 0;
  for (const std::string& entry : testing_support::readLogEntries(path, 0))
    if (entry.rfind("I:g_pluginStream:", 0) == 0) ++count;
  return count;
}

}  // namespace

// The name is the support folder, then "/korvix MD", the wrapper type's suffix, "_" and the host's
// name, then ".log". Wrapper numbers that are not known types, such as 64143 and 64152, add no
// suffix at all. The value that wrapperTypeOf gives for a host kind yields the same suffix as the
// matching wrapper constant.
TEST(ModuleLogName, SuffixPerWrapperType) {
  const struct {
    int32_t type;
    const char* suffix;
  } cases[] = {{WRAPPER_SA, "_SA"},       {WRAPPER_VST2X, "_VST2X"},         {WRAPPER_VST3, "_VST3"},
               {WRAPPER_AU, "_AU"},       {WRAPPER_AAX, "_AAX"},             {WRAPPER_MSVCTEST, "_MSVCTEST"},
               {WRAPPER_CLAP, "_CLAP"},   {WRAPPER_PTEST, "_PTEST"},         {64143, ""},
               {64152, ""},               {wrapperTypeOf(HOST_KIND_VST3), "_VST3"},
               {wrapperTypeOf(HOST_KIND_CLAP), "_CLAP"}};
  for (const auto& c : cases)
    EXPECT_EQ(moduleLogPath(kProductDescriptor, c.type, "/usr/bin/host", "/s"),
              std::string("/s/korvix MD") + c.suffix + "_host.log")
        << c.type;
}

// The host name is the executable's file name with only its last extension removed. For example,
// "/opt/Some Host/host.studio.bin" gives "host.studio", and dots in folder names are ignored. An
// empty executable leaves the name empty. "_Multi" is added only when both flags are non-zero; 1/0
// and 0/1 give the plain name.
TEST(ModuleLogName, HostNameAndMultiInstanceFlags) {
  const struct {
    const char* executable;
    uint8_t first, second;
    const char* expected;
  } cases[] = {
      {"/usr/bin/bitwig", 0, 0, "/s/korvix MD_CLAP_bitwig.log"},
      {"/opt/Some Host/host.studio.bin", 0, 0, "/s/korvix MD_CLAP_host.studio.log"},  // last '.' only
      {"/opt/dir.with.dots/host", 0, 0, "/s/korvix MD_CLAP_host.log"},
      {"plainhost", 0, 0, "/s/korvix MD_CLAP_plainhost.log"},
      {"", 0, 0, "/s/korvix MD_CLAP_.log"},
      {"/usr/bin/bitwig", 1, 1, "/s/korvix MD_CLAP_bitwig_Multi.log"},
      {"/usr/bin/bitwig", 1, 0, "/s/korvix MD_CLAP_bitwig.log"},
      {"/usr/bin/bitwig", 0, 1, "/s/korvix MD_CLAP_bitwig.log"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(moduleLogPath(withFlags(c.first, c.second), WRAPPER_CLAP, c.executable, "/s"), c.expected);
}

// An empty support folder gives an empty path, and the tests treat an empty path as no log file.
TEST(ModuleLogName, NoSupportFolderMeansNoLog) {
  EXPECT_EQ(moduleLogPath(kProductDescriptor, WRAPPER_VST3, "/usr/bin/host", ""), "");
}

// Two wrappers with different host kinds each write to their own file. Each file gets one opening
// entry and only its own messages. Both end with '@' once the log is closed.
TEST(ModuleLog, EachFormatWritesItsOwnFile) {
  GatewaySandbox sandbox;
  OVKAWrapper vst3, clap;
  vst3.setHostKind(HOST_KIND_VST3);
  clap.setHostKind(HOST_KIND_CLAP);
  initModuleLog(&kProductDescriptor, &vst3);
  logInfo("from the VST 3 module");
  initModuleLog(&kProductDescriptor, &clap);  // replaces, and so closes, the first logger
  logInfo("from the CLAP module");
  closeModuleLog();

  const std::string vst3Log = sandbox.moduleLogPath(HOST_KIND_VST3);
  const std::string clapLog = sandbox.moduleLogPath(HOST_KIND_CLAP);
  EXPECT_NE(vst3Log, clapLog);
  // The VST 3 file lies in the product's configuration folder inside the sandbox's home.
  EXPECT_NE(vst3Log.find("/home/.config/Zelvane/korvix MD/korvix MD_VST3_"), std::string::npos);
  EXPECT_EQ(headerCount(vst3Log), 1u);
  EXPECT_EQ(headerCount(clapLog), 1u);
  EXPECT_NE(readAll(vst3Log).find("from the VST 3 module"), std::string::npos);
  EXPECT_EQ(readAll(vst3Log).find("from the CLAP module"), std::string::npos);
  EXPECT_NE(readAll(clapLog).find("from the CLAP module"), std::string::npos);
  EXPECT_EQ(readAll(vst3Log).back(), '@');
  EXPECT_EQ(readAll(clapLog).back(), '@');
}

// Four threads race to start the log, and then one more call follows. A single opening entry shows
// that only one start opened the file.
TEST(ModuleLog, OpensOncePerProcessEvenFromConcurrentStarts) {
  GatewaySandbox sandbox;
  OVKAWrapper wrapper;
  wrapper.setHostKind(HOST_KIND_VST3);
  std::vector<std::thread> starts;
  // The threads capture the wrapper by reference, and all are joined before it goes out of scope.
  for (int i = 0; i < 4; ++i) starts.emplace_back([&] { initModuleLogOnce(&kProductDescriptor, &wrapper); });
  for (std::thread& start : starts) start.join();
  initModuleLogOnce(&kProductDescriptor, &wrapper);
  EXPECT_EQ(headerCount(sandbox.moduleLogPath()), 1u);

  closeModuleLog();  // as when the module is unloaded: the next start opens it again
  EXPECT_EQ(g_pluginStream.load(), nullptr);
  // After the close, the once-only start must work again: the stream comes back, and the count of
  // 1 shows a new file rather than an appended one.
  initModuleLogOnce(&kProductDescriptor, &wrapper);
  EXPECT_NE(g_pluginStream.load(), nullptr);
  EXPECT_EQ(headerCount(sandbox.moduleLogPath()), 1u);  // a fresh file
}

// With the product configuration removed, the first start fails before the data folder is known
// and creates no log. After the base folder is set, the next start opens the log with exactly one
// opening entry, so the failed start did not use up the once-only opening.
TEST(ModuleLog, AFailedStartBeforeTheDataFolderLeavesItForTheNext) {
  GatewaySandbox sandbox;
  sandbox.removeConfiguration(gateway_test::kProductConfiguration);
  auto failed = gateway_test::startWrapper();
  EXPECT_FALSE(std::filesystem::exists(sandbox.moduleLogPath()));
  sandbox.setBaseDir(sandbox.dataFolder());
  auto started = gateway_test::startWrapper();
  EXPECT_EQ(headerCount(sandbox.moduleLogPath()), 1u);
}
