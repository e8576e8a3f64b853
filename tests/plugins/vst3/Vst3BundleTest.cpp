// The built bundle as hosts see it: its layout, its three exported entry points under
// their version node, and the classes of the factory it hands out.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "RunTool.h"
#include "Vst3Module.h"

namespace {

TEST(Bundle, LoadsAsHostsLoadIt) {
  // The bundle folder maps to its x86_64 Linux shared object, named after the bundle under
  // Contents.
  const std::string object = vst3host::Vst3Module::sharedObjectPath(KORVIX_VST3_BUNDLE);
  EXPECT_TRUE(object.ends_with("korvix-MD.vst3/Contents/x86_64-linux/korvix-MD.so")) << object;
  vst3host::Vst3Module module;
  std::string error;
  ASSERT_TRUE(module.load(KORVIX_VST3_BUNDLE, error)) << error;
  const auto classes = module.classes();
  // The factory's class order is fixed: the processor first, then its controller, then the
  // compatibility class.
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_STREQ(classes[0].category, "Audio Module Class");
  EXPECT_STREQ(classes[0].subCategories, "Instrument|Synth");
  EXPECT_STREQ(classes[1].name, "korvix MDController");
  EXPECT_STREQ(classes[2].category, "Plugin Compatibility Class");
  EXPECT_TRUE(module.unload());
}

TEST(Bundle, ExportsOnlyTheThreeEntryPoints) {
  if (!testing_support::toolAvailable("nm")) GTEST_SKIP() << "nm is not installed";
  // nm -D --defined-only lists only the dynamic symbols the object itself defines.
  const auto result = testing_support::runTool(
      {"nm", "-D", "--defined-only", vst3host::Vst3Module::sharedObjectPath(KORVIX_VST3_BUNDLE)});
  ASSERT_EQ(result.status, 0) << result.errors;
  std::vector<std::string> symbols;
  std::istringstream lines(result.output);
  // Keeps the text after the last space, the symbol name; a line without a space gives npos + 1,
  // which is 0, so it is kept whole.
  for (std::string line; std::getline(lines, line);) symbols.push_back(line.substr(line.rfind(' ') + 1));
  // Sorted so that nm's order does not matter; the expected list is sorted too, and includes the
  // version node itself.
  std::sort(symbols.begin(), symbols.end());
  EXPECT_EQ(symbols, (std::vector<std::string>{"GetPluginFactory@@VST_ABI_3.0", "ModuleEntry@@VST_ABI_3.0",
                                               "ModuleExit@@VST_ABI_3.0", "VST_ABI_3.0"}));
}

}  // namespace
