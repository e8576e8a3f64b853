/*
 * Tests the path helpers that read the environment or touch the file system: temporary names under
 * TMPDIR, home, desktop and user name, the executable path, write probes, deletion, copying,
 * directory creation and the per-application data folder. ScopedEnv sets or unsets one variable
 * per block and TempDir gives each test its own folder, so each case's environment and files are
 * set up inside that test.
 */
#include "ZVK/Paths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScopedEnv.h"
#include "TempDir.h"

using namespace zelvane;
using testing_support::ScopedEnv;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// prefix + "zvn" + decimal digits + suffix
bool isTempName(const std::string& name, const std::string& prefix, const std::string& suffix) {
  const std::string head = prefix + "zvn";
  // The size check also requires at least one digit between head and suffix before the loop runs.
  if (name.size() <= head.size() + suffix.size() || name.rfind(head, 0) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  for (size_t i = head.size(); i < name.size() - suffix.size(); ++i)
    if (!isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

TEST(Paths, TemporaryNamesFollowTMPDIR) {
  {
    ScopedEnv tmp("TMPDIR", nullptr);
    // An unset TMPDIR falls back to /tmp.
    EXPECT_EQ(getTempDirectory(), "/tmp");
    EXPECT_TRUE(isTempName(makeTempFilePath(".png"), "/tmp/", ".png")) << makeTempFilePath(".png");
  }
  {
    ScopedEnv tmp("TMPDIR", "");
    EXPECT_EQ(getTempDirectory(), "");
    // An empty TMPDIR is used as it stands, so names begin at "/".
    EXPECT_TRUE(isTempName(makeTempFilePath(".deleteme"), "/", ".deleteme"));
  }
  TempDir dir;
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  const std::string first = makeTempFilePath("");
  const std::string second = makeTempFilePath("");
  EXPECT_TRUE(isTempName(first, dir.path().string() + "/", "")) << first;
  // Two calls in a row give different names.
  EXPECT_NE(first, second);
  EXPECT_FALSE(fs::exists(first));  // nothing is created
}

TEST(Paths, HomeUserAndDesktopFromTheEnvironment) {
  TempDir dir;
  {
    ScopedEnv home("HOME", dir.path().c_str());
    EXPECT_EQ(getHomeDirectory(), dir.path().string());
    EXPECT_EQ(getDesktopDirectory(), dir.path().string() + "/Desktop");
  }
  {
    ScopedEnv home("HOME", nullptr);  // falls back to the account's home folder
    EXPECT_FALSE(getHomeDirectory().empty());
  }
  {
    ScopedEnv user("USER", nullptr);
    // An unset USER gives NO_USER.
    EXPECT_EQ(getUserName(), "NO_USER");
  }
  ScopedEnv user("USER", "musician");
  EXPECT_EQ(getUserName(), "musician");
}

TEST(Paths, ExecutableAndUnknownLocation) {
  EXPECT_EQ(fs::path(getExecutablePath()).filename(), "test_zvk");
  // Every location code tried gives /NOCLUE.
  EXPECT_EQ(getUnknownLocationPath(0), "/NOCLUE");
  EXPECT_EQ(getUnknownLocationPath(7), "/NOCLUE");
}

TEST(Paths, DirectoryWritableProbeLeavesNothing) {
  TempDir dir;
  // An empty path and a missing folder both count as not writable.
  EXPECT_FALSE(isDirectoryWritable(""));
  EXPECT_FALSE(isDirectoryWritable(dir.file("missing")));
  EXPECT_TRUE(isDirectoryWritable(dir.path().string()));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Paths, DeleteFile) {
  TempDir dir;
  const std::string path = dir.write("a.png", "x");
  EXPECT_TRUE(deleteFile(path));
  EXPECT_FALSE(fs::exists(path));
  // A second delete of the same file reports failure.
  EXPECT_FALSE(deleteFile(path));
}

TEST(Paths, CopyFileReportsFailureAsTrue) {
  TempDir dir;
  const std::string from = dir.write("from", "new");
  const std::string to = dir.write("to", "old");

  EXPECT_FALSE(copyFile(from, to, false));  // existing target left alone: no failure
  EXPECT_EQ(readAll(to), "old");
  EXPECT_FALSE(copyFile(from, to, true));
  EXPECT_EQ(readAll(to), "new");
  EXPECT_FALSE(copyFile(from, dir.file("fresh"), false));
  EXPECT_EQ(readAll(dir.file("fresh")), "new");

  const struct {
    std::string from, to;
  } failures[] = {{dir.file("missing"), dir.file("x")},
                  {from, dir.file("no-folder/x")},
                  {from, from},
                  {dir.path().string(), dir.file("y")}};
  for (const auto& f : failures) {
    SCOPED_TRACE(f.from + " -> " + f.to);
    testing::internal::CaptureStderr();
    // copyFile returns true on failure and writes one line starting "Error copying file: " to
    // stderr: a missing source, a missing target folder, a file onto itself and a folder as
    // source.
    EXPECT_TRUE(copyFile(f.from, f.to, true));
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message.rfind("Error copying file: ", 0), 0u) << message;
    EXPECT_EQ(message.back(), '\n');
  }
  // The failed copy onto itself left the source bytes untouched.
  EXPECT_EQ(readAll(from), "new");
}

TEST(Paths, CreateDirectories) {
  TempDir dir;
  const std::string file = dir.write("file", "x");
  EXPECT_EQ(createDirectories(file), 0);  // exists, as anything
  EXPECT_EQ(createDirectories(dir.path().string()), 0);
  // A path below a regular file fails with 2 instead of the 0 of success.
  EXPECT_EQ(createDirectories(file + "/below"), 2);
  EXPECT_EQ(createDirectories(dir.file("a/b/c")), 0);
  EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
}

TEST(Paths, AppDataDirectoryIsCreatedUnderTheHomeConfig) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path().c_str());
  // The folder is made under HOME as .config, then company, then product.
  const std::string made = getAppDataDirectory(kMakerCompanyName, "korvix MD");
  EXPECT_EQ(made, dir.path().string() + "/.config/Zelvane/korvix MD");
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_EQ(getAppDataDirectory("Other Co", "P"), dir.path().string() + "/.config/Other Co/P");

  dir.write("blocked", "a file in the way");
  ScopedEnv blockedHome("HOME", dir.file("blocked").c_str());
  // With HOME naming a regular file the folder cannot be made, and the result is empty.
  EXPECT_EQ(getAppDataDirectory(kMakerCompanyName, "P"), "");
}

}  // namespace
