// The install step as a user runs it: scripts/install.sh into a temporary root, the
// installed plug-ins played from where it put them, and the uninstall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "OwnOpt.h"
#include "RunTool.h"
#include "TempDir.h"
#include "ZVK/Paths.h"
#include "ZVK/config.h"

namespace {

namespace fs = std::filesystem;
using testing_support::runTool;
using testing_support::TempDir;
using testing_support::ToolResult;

// The instrument library the installed engine drives while the notes are checked; empty
// for the installed instrument library beside the engine.
const std::string kToneInstrument = "";

// Every path below a folder, relative to it.
std::set<std::string> treeOf(const fs::path& folder) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    paths.insert(fs::relative(entry.path(), folder).string());
  return paths;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "key value" lines of the player.
std::map<std::string, std::string> keyValues(const std::string& output) {
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) values[line.substr(0, space)] = line.substr(space + 1);
  }
  return values;
}

// A temporary root holding a home folder; the install goes into it with the user's
// plug-in folders, a configuration root and a base folder of its own.
class Install : public ::testing::Test {
 public:
  std::string home() const { return root.file("home"); }
  std::string configRoot() const { return root.file("opt"); }
  // A blank in the base folder, as in the default one.
  std::string base() const { return root.file("korvix MD"); }
  std::string vst3Bundle() const { return home() + "/.vst3/korvix-MD.vst3"; }
  std::string clapModule() const { return home() + "/.clap/korvix-MD.clap"; }

 protected:
  void SetUp() override { fs::create_directories(home()); }

  // The script with this root's options, then the given ones (a later option wins);
  // nothing comes from the environment but HOME.
  ToolResult run(const std::string& action, std::vector<std::string> options = {},
                 const std::string& prefix = "") const {
    std::vector<std::string> command{"env", "-u", "PREFIX", "-u", "CONFIG_ROOT", "-u", "PLUGINS", "-u", "DESTDIR",
                                     "-u", "BUILD_DIR", "HOME=" + home(),
                                     "bash", KORVIX_INSTALL_SCRIPT, action, "--build", KORVIX_BUILD_DIR,
                                     "--config-root", configRoot(), "--prefix", prefix.empty() ? base() : prefix,
                                     "--plugins", "user"};
    command.insert(command.end(), options.begin(), options.end());
    return runTool(command);
  }

  // The value of a key of a system-level configuration below this root.
  std::string configValue(const char* configuration, const char* key) const {
    const zelvane::SystemLocations saved = zelvane::systemLocations();
    zelvane::systemLocations().systemConfigRoot = configRoot();
    std::string value = "(unreadable)";
    zelvane::getConfigString(configuration, key, value, zelvane::CONFIG_LEVEL_SYSTEM);
    zelvane::systemLocations() = saved;
    return value;
  }

  TempDir root;
};

TEST_F(Install, PutsEachPieceWhereItsReaderLooks) {
  const ToolResult result = run("install");
  ASSERT_EQ(result.status, 0) << result.output << result.errors;

  struct Piece {
    std::string path;
    bool folder;
  };
  const std::vector<Piece> pieces{
      {base() + "/lib/libcadenzo.so", false},
      {base() + "/lib/libZelvaneMDEmu.so", false},
      {base() + "/data", true},
      {base() + "/install-manifest.txt", false},
      {configRoot() + "/Zelvane/korvix MD/.config", false},
      {configRoot() + "/Zelvane/Cadenzo/.config", false},
      {vst3Bundle() + "/Contents/x86_64-linux/korvix-MD.so", false},
      {clapModule(), false},
  };
  for (const Piece& piece : pieces) {
    EXPECT_EQ(fs::is_directory(piece.path), piece.folder) << piece.path;
    EXPECT_EQ(fs::is_regular_file(piece.path), !piece.folder) << piece.path;
  }
  EXPECT_EQ(configValue("Zelvane/korvix MD", "base_dir"), base() + "/data");
  EXPECT_EQ(configValue("Zelvane/Cadenzo", "path"), base() + "/lib/libcadenzo.so");
  // One line, as the configuration store writes it.
  EXPECT_EQ(readFile(configRoot() + "/Zelvane/Cadenzo/.config"),
            "{\"path\":\"" + base() + "/lib/libcadenzo.so\"}\n");
  EXPECT_NE(result.output.find("Installed korvix MD"), std::string::npos) << result.output;
}

TEST_F(Install, ConfigurationsCarryAnyBaseFolderName) {
  // Quotes must reach the gateway unchanged through the JSON text; the shell's own
  // characters must stay plain text.
  const std::string odd = root.file("base \"quoted\" $HOME;'x'");
  const ToolResult result = run("install", {}, odd);
  ASSERT_EQ(result.status, 0) << result.output << result.errors;
  EXPECT_EQ(configValue("Zelvane/korvix MD", "base_dir"), odd + "/data");
  EXPECT_EQ(configValue("Zelvane/Cadenzo", "path"), odd + "/lib/libcadenzo.so");
  EXPECT_TRUE(fs::is_regular_file(odd + "/lib/libcadenzo.so"));
  EXPECT_EQ(run("uninstall", {}, odd).status, 0);
  EXPECT_FALSE(fs::exists(odd));
}

TEST_F(Install, UninstallLeavesNothingBehind) {
  const std::set<std::string> before = treeOf(root.path());
  for (int pass = 0; pass < 2; ++pass) {  // the second install replaces the first
    const ToolResult installed = run("install");
    ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
  }
  const ToolResult removed = run("uninstall");
  ASSERT_EQ(removed.status, 0) << removed.output << removed.errors;
  EXPECT_EQ(treeOf(root.path()), before);
  EXPECT_EQ(removed.errors, "");
}

TEST_F(Install, UninstallKeepsWhatWasThereAndWhatTheUserAdded) {
  fs::create_directories(home() + "/.vst3/Other.vst3");
  ASSERT_EQ(run("install").status, 0);
  std::ofstream(home() + "/.clap/mine.clap") << "x";

  const ToolResult removed = run("uninstall");
  ASSERT_EQ(removed.status, 0) << removed.errors;
  EXPECT_TRUE(fs::is_directory(home() + "/.vst3/Other.vst3"));
  EXPECT_FALSE(fs::exists(vst3Bundle()));
  EXPECT_TRUE(fs::is_regular_file(home() + "/.clap/mine.clap"));
  EXPECT_FALSE(fs::exists(clapModule()));
  EXPECT_NE(removed.errors.find("kept " + home() + "/.clap"), std::string::npos) << removed.errors;
  EXPECT_FALSE(fs::exists(base()));
  EXPECT_FALSE(fs::exists(configRoot()));
}

TEST_F(Install, StagingBelowADestinationWritesTheFinalPaths) {
  const std::string stage = root.file("stage");
  const ToolResult result = run("install", {"--destdir", stage});
  ASSERT_EQ(result.status, 0) << result.output << result.errors;
  EXPECT_FALSE(fs::exists(base()));
  EXPECT_TRUE(fs::is_regular_file(stage + base() + "/lib/libZelvaneMDEmu.so"));
  EXPECT_TRUE(fs::is_regular_file(stage + clapModule()));
  EXPECT_EQ(readFile(stage + configRoot() + "/Zelvane/korvix MD/.config"),
            "{\"base_dir\":\"" + base() + "/data\"}\n");
  const std::string manifest = readFile(stage + base() + "/install-manifest.txt");
  EXPECT_NE(manifest.find("file " + clapModule() + "\n"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find(stage), std::string::npos) << manifest;

  ASSERT_EQ(run("uninstall", {"--destdir", stage}).status, 0);
  EXPECT_TRUE(treeOf(stage).empty()) << *treeOf(stage).begin();
}

struct Refusal {
  const char* name;
  std::string action;
  std::vector<std::string> options;
  const char* message;
};

class InstallRefusal : public Install, public testing::WithParamInterface<Refusal> {};

TEST_P(InstallRefusal, SaysWhyAndTouchesNothing) {
  const std::set<std::string> before = treeOf(root.path());
  const ToolResult result = run(GetParam().action, GetParam().options);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.errors.find(GetParam().message), std::string::npos) << result.errors;
  EXPECT_EQ(treeOf(root.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallRefusal,
    testing::Values(Refusal{"UnknownAction", "reinstall", {}, "unknown action 'reinstall'"},
                    Refusal{"UnknownOption", "install", {"--everywhere", "yes"}, "unknown option --everywhere"},
                    Refusal{"OptionWithoutValue", "install", {"--destdir"}, "option --destdir needs a value"},
                    Refusal{"PluginFolderKind", "install", {"--plugins", "all"}, "--plugins takes user or system"},
                    Refusal{"NoBuild", "install", {"--build", "/nonexistent/build"}, "no build in /nonexistent/build"},
                    Refusal{"LineBreakInPath", "install", {"--destdir", "/tmp/a\nb"}, "must not contain a control"},
                    Refusal{"EscapeInPath", "install", {"--prefix", "/tmp/a\x1b"}, "must not contain a control"},
                    Refusal{"BackslashInPath", "install", {"--prefix", "/tmp/a\\b"}, "must not contain a backslash"},
                    Refusal{"NothingInstalled", "uninstall", {}, "nothing to uninstall"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(Install, AFailedInstallTakesBackWhatItCopied) {
  // A file where the CLAP folder should be: the engine and the bundle are in by then.
  std::ofstream(home() + "/.clap") << "not a folder";
  const std::set<std::string> before = treeOf(root.path());
  const ToolResult result = run("install");
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.errors.find("could not install the clap files"), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("the install failed"), std::string::npos) << result.errors;
  EXPECT_EQ(treeOf(root.path()), before);
}

TEST_F(Install, UninstallRefusesAManifestItCannotRead) {
  ASSERT_EQ(run("install").status, 0);
  std::ofstream(base() + "/install-manifest.txt", std::ios::app) << "everything /\n";
  const ToolResult result = run("uninstall");
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.errors.find("unreadable manifest line"), std::string::npos) << result.errors;
}

// ---- The installed plug-ins in a host ----

struct Format {
  const char* name;
  std::string (Install::*installedPath)() const;
  bool offersParameters;  // whatever the instrument marks for hosts
};

class InstalledPlugin : public Install, public testing::WithParamInterface<Format> {
 protected:
  // The player with this root's configuration folder as /opt. Its home is apart, so that
  // the plug-ins' logs stay out of the root.
  ToolResult play(const std::string& path) const {
    std::vector<std::string> command{"env", "HOME=" + playerHome.path().string()};
    if (!kToneInstrument.empty()) command.push_back("CADENZO_INSTRUMENT_LIBRARY=" + kToneInstrument);
    command.insert(command.end(), {KORVIX_PLAYER, GetParam().name, path});
    return testing_support::runWithOwnOpt(configRoot(), command, 120);
  }

  TempDir playerHome;
};

TEST_P(InstalledPlugin, LoadsPlaysAndRestoresItsState) {
  ASSERT_EQ(run("install").status, 0);
  if (!testing_support::ownOptAvailable(configRoot()))
    GTEST_SKIP() << "no private mount namespace here (unshare -Urm refused): the plug-ins would find no engine";

  const std::string path = (this->*GetParam().installedPath)();
  const ToolResult result = play(path);
  ASSERT_EQ(result.status, 0) << result.output << result.errors;
  auto values = keyValues(result.output);
  EXPECT_NE(values["loaded"].find(path), std::string::npos) << values["loaded"];

  // The A above middle C, then after the restore the E above it.
  struct Note {
    const char* step;
    double frequency;
  };
  for (const Note& note : {Note{"first", 440.0}, Note{"second", 440.0 * std::pow(2.0, 7.0 / 12.0)}}) {
    const std::string step = note.step;
    EXPECT_NEAR(std::stod(values[step + "-frequency"]), note.frequency, note.frequency * 0.02) << step;
    EXPECT_GT(std::stod(values[step + "-level"]), 0.05) << step;
  }
  EXPECT_GT(std::stoul(values["state-bytes"]), 0u);
  EXPECT_EQ(values["state-kept"], "1");
  // The installed instrument marks parameters for hosts, so both formats offer them; an
  // instrument that marks none leaves only the VST 3 controller's engine parameters.
  if (GetParam().offersParameters || kToneInstrument.empty()) {
    ASSERT_EQ(values.count("parameter-set"), 1u) << result.output;
    EXPECT_EQ(values["parameter-restored"], values["parameter-set"]);
  }

  ASSERT_EQ(run("uninstall").status, 0);
  EXPECT_EQ(treeOf(root.path()), std::set<std::string>{"home"});
}

INSTANTIATE_TEST_SUITE_P(Formats, InstalledPlugin,
                         testing::Values(Format{"vst3", &Install::vst3Bundle, true},
                                         Format{"clap", &Install::clapModule, false}),
                         [](const testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

// A real host's VST 3 scanner indexes the installed bundle; its processor starts the
// installed engine on the way.
TEST_F(Install, ScannerFindsTheInstalledBundle) {
  const std::string scanner = testing_support::findVst3Scanner();
  if (scanner.empty()) GTEST_SKIP() << "ardour-vst3-scanner is not installed (Debian package ardour)";
  ASSERT_EQ(run("install").status, 0);
  if (!testing_support::ownOptAvailable(configRoot()))
    GTEST_SKIP() << "no private mount namespace here (unshare -Urm refused): the scanner would find no engine";

  TempDir scannerHome;
  std::vector<std::string> command{"env", "HOME=" + scannerHome.path().string(),
                                   "XDG_CACHE_HOME=" + scannerHome.file("cache"),
                                   "LD_LIBRARY_PATH=" + fs::path(scanner).parent_path().string()};
  if (!kToneInstrument.empty()) command.push_back("CADENZO_INSTRUMENT_LIBRARY=" + kToneInstrument);
#ifdef KORVIX_ASAN_RUNTIME
  command.push_back(std::string("LD_PRELOAD=") + KORVIX_ASAN_RUNTIME);
  command.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
  command.insert(command.end(), {scanner, "-f", "-v", vst3Bundle()});
  const ToolResult result = testing_support::runWithOwnOpt(configRoot(), command);
  // With the sanitizer runtime preloaded the scanner can hang in a system library's
  // finaliser after its work is done; the time-out ends it then, so its status says little.
  EXPECT_NE(result.output.find("Found Plugin: korvix MD"), std::string::npos) << result.output << result.errors;
  EXPECT_EQ(result.errors.find("AddressSanitizer"), std::string::npos) << result.errors;

  const auto log = testing_support::readLogEntries(
      scannerHome.file(".config/Zelvane/korvix MD/korvix MD_VST3_ardour-vst3-scanner.log"), 3);
  const std::string engine = "Trying to dlopen: *" + base() + "/lib/libcadenzo.so*";
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [&](const std::string& entry) { return entry.find(engine) != std::string::npos; }),
            log.end())
      << "the scanner's processor did not load the installed engine";
}

}  // namespace
