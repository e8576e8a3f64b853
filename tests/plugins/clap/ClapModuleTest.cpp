// The module file a host loads: what it exports, under which version, and that a host
// reaches the plug-in through it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sstream>

#include "ClapTestHost.h"
#include "RunTool.h"

using namespace clap_test;

namespace {

// "name" or "name@@VERSION" of every defined dynamic symbol.
std::vector<std::string> definedDynamicSymbols(const std::string& path) {
  const testing_support::ToolResult result = testing_support::runTool({"nm", "-D", "--defined-only", path});
  EXPECT_EQ(result.status, 0) << result.errors;
  std::vector<std::string> names;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, kind, name;
    fields >> address >> kind >> name;
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace

TEST(ClapModule, ExportsOnlyTheEntryUnderItsVersionNode) {
  if (!testing_support::toolAvailable("nm")) GTEST_SKIP() << "nm is not available";
  // The version node itself shows up as an absolute symbol of the same name.
  EXPECT_EQ(definedDynamicSymbols(KORVIX_CLAP_MODULE),
            (std::vector<std::string>{"CLAP_ABI_1.0", "clap_entry@@CLAP_ABI_1.0"}));
}

TEST(ClapModule, EntryIsFoundWithAndWithoutItsVersion) {
  LoadedModule module(KORVIX_CLAP_MODULE);
  ASSERT_NE(module.handle(), nullptr) << module.error;
  const clap_plugin_entry_t* entry = module.entry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(dlvsym(module.handle(), CLAP_ENTRY_SYMBOL, CLAP_ENTRY_VERSION_NODE), entry);
  EXPECT_EQ(entry->clap_version.major, 1u);
  EXPECT_EQ(entry->clap_version.minor, 1u);
  EXPECT_EQ(entry->clap_version.revision, 8u);
  for (const char* hidden : {"cadenzoOpcode", "my_plug_create", "_ZN7zelvane14my_plug_createEPK9clap_host"})
    EXPECT_EQ(dlsym(module.handle(), hidden), nullptr) << hidden;
}

// Up to creation only: starting the engine reads the machine's own configuration.
TEST(ClapModule, HostReachesThePluginThroughTheEntry) {
  LoadedModule module(KORVIX_CLAP_MODULE);
  ASSERT_NE(module.entry(), nullptr) << module.error;
  TestHost host;
  {
    PluginUnderTest plug(*module.entry(), host);
    ASSERT_NE(plug.plugin(), nullptr);
    EXPECT_STREQ(plug.plugin()->desc->id, "com.Zelvane Audio.korvix MD");
    EXPECT_NE(plug.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS), nullptr);
    EXPECT_EQ(plug.factory()->create_plugin(plug.factory(), host.host(), "com.other.plugin"), nullptr);
  }
  EXPECT_TRUE(host.calls.empty());
}
