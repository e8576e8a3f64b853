// A real host's VST 3 scanner indexes the built bundle. The scanner instantiates the
// processor, so its engine must start: the gateway reads the engine's configuration
// below /opt only, and the scanner runs in a private mount namespace in which a
// sandbox folder (naming the scripted engine) is mounted over /opt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "GatewaySandbox.h"
#include "OwnOpt.h"
#include "PlugIds.h"
#include "RunTool.h"
#include "ScopedEnv.h"
#include "vst3/Strings.h"

namespace {

namespace fs = std::filesystem;

// The attributes of the first element named `element` in an XML text.
std::map<std::string, std::string> attributesOf(const std::string& xml, const std::string& element) {
  std::map<std::string, std::string> attributes;
  const size_t start = xml.find("<" + element + " ");
  if (start == std::string::npos) return attributes;
  const std::string tag = xml.substr(start, xml.find('>', start) - start);
  // name="value" pairs; the scanner writes no quote inside a value.
  for (size_t equals = tag.find("=\""); equals != std::string::npos; equals = tag.find("=\"", equals + 2)) {
    const size_t nameStart = tag.rfind(' ', equals) + 1;
    const size_t valueEnd = tag.find('"', equals + 2);
    if (valueEnd == std::string::npos) break;
    attributes[tag.substr(nameStart, equals - nameStart)] = tag.substr(equals + 2, valueEnd - equals - 2);
    equals = valueEnd - 1;
  }
  return attributes;
}

std::string readCacheFile(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.path().extension() != ".v3i") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  return {};
}

TEST(Vst3Scanner, FindsTheInstrumentWithItsBuses) {
  const std::string scanner = testing_support::findVst3Scanner();
  if (scanner.empty()) GTEST_SKIP() << "ardour-vst3-scanner is not installed (Debian package ardour)";
  if (!testing_support::toolAvailable("unshare") || !testing_support::toolAvailable("timeout"))
    GTEST_SKIP() << "unshare or timeout is not installed";

  gateway_test::GatewaySandbox sandbox;
  const std::string opt = sandbox.file("opt");
  if (testing_support::runWithOwnOpt(opt, {"true"}).status != 0)
    GTEST_SKIP() << "no private mount namespace here (unshare -Urm refused): the scanner would find no engine";

  const std::string cache = sandbox.file("cache");
  testing_support::ScopedEnv cacheHome("XDG_CACHE_HOME", cache.c_str());
  std::vector<std::string> command{"env", "LD_LIBRARY_PATH=" + fs::path(scanner).parent_path().string()};
#ifdef KORVIX_ASAN_RUNTIME
  command.push_back(std::string("LD_PRELOAD=") + KORVIX_ASAN_RUNTIME);
  command.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
  command.insert(command.end(), {scanner, "-f", "-v", KORVIX_VST3_BUNDLE});
  const auto result = testing_support::runWithOwnOpt(opt, command);

  const std::string saved = "Saved VST3 plugin cache";
#ifdef KORVIX_ASAN_RUNTIME
  // With the sanitizer runtime preloaded the scanner can hang in a system library's
  // finaliser after its work is done (it does so with any bundle); the timeout ends it.
  if (result.status != 0) {
    EXPECT_NE(result.output.find(saved), std::string::npos) << result.output << result.errors;
  }
  EXPECT_EQ(result.errors.find("AddressSanitizer"), std::string::npos) << result.errors;
#else
  EXPECT_EQ(result.status, 0) << result.output << result.errors;
#endif
  EXPECT_NE(result.output.find("Found Plugin: korvix MD"), std::string::npos) << result.output << result.errors;

  const auto info = attributesOf(readCacheFile(cache), "VST3Info");
  ASSERT_FALSE(info.empty()) << "no cache file with the plug-in\n" << result.output << result.errors;
  EXPECT_EQ(info.at("uid"), Steinberg::idToText(zelvane::kProcessorClassId.data()));
  EXPECT_EQ(info.at("name"), "korvix MD");
  EXPECT_EQ(info.at("vendor"), "Zelvane Audio");
  EXPECT_EQ(info.at("category"), "Instrument|Synth");
  EXPECT_EQ(info.at("version"), "2.1.2.3");
  EXPECT_EQ(info.at("n_inputs"), "0");
  EXPECT_EQ(info.at("n_outputs"), "2");
  EXPECT_EQ(info.at("n_midi_inputs"), "1");
  EXPECT_EQ(info.at("n_midi_outputs"), "0");

  // The processor really started its engine inside the scanner.
  const auto log = testing_support::readLogEntries(
      sandbox.file("home") + "/.config/Zelvane/korvix MD/korvix MD_VST3_ardour-vst3-scanner.log", 3);
  EXPECT_FALSE(log.empty());
}

}  // namespace
