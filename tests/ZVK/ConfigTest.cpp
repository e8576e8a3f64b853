/*
 * Tests the JSON configuration store. Each name has a file at a user level under HOME/.config and
 * at a system level under a settable root. Free functions read, set, delete and list keys, and
 * CachedConfig reads once and writes each change through. Setters read the file as it is now,
 * change one key, and write it back as one sorted line in a new file renamed over the old one.
 * Damaged, oversized or non-regular files make every call fail and are left untouched, while
 * contents that are not an object read as absent and are replaced by setters.
 */
#include "ZVK/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVK/Paths.h"

using namespace zelvane;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// The two-part name becomes two folder levels in both files' paths.
const char* const kName = "Zelvane/Test";

// A home folder and a system root inside a temporary folder.
class ConfigStore : public ::testing::Test {
 protected:
  // dir_ is declared before home_, so the temporary folder exists when home_ points HOME into it.
  ConfigStore() : home_("HOME", (dir_.path() / "home").c_str()) {
    std::filesystem::create_directories(dir_.path() / "home");
    // systemConfigRoot is process-wide state, so the old value is kept and the destructor restores
    // it for later tests.
    savedRoot_ = systemLocations().systemConfigRoot;
    systemLocations().systemConfigRoot = (dir_.path() / "opt").string();
  }
  ~ConfigStore() override { systemLocations().systemConfigRoot = savedRoot_; }

  std::string userFile() const { return (dir_.path() / "home/.config/Zelvane/Test/.config").string(); }
  std::string systemFile() const { return (dir_.path() / "opt/Zelvane/Test/.config").string(); }

  // Creates the missing folders and writes in binary, so the bytes land exactly, including an
  // embedded NUL.
  static void put(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir dir_;
  ScopedEnv home_;
  std::string savedRoot_;
};

TEST_F(ConfigStore, PathsOfBothLevels) {
  // The user path is HOME/.config/<name>/.config and the system path is <root>/<name>/.config,
  // taken from whatever root is current.
  EXPECT_EQ(getJSONPath("Zelvane/Cadenzo", CONFIG_LEVEL_USER),
            (dir_.path() / "home/.config/Zelvane/Cadenzo/.config").string());
  EXPECT_EQ(getJSONPath("Zelvane/Cadenzo", CONFIG_LEVEL_SYSTEM),
            (dir_.path() / "opt/Zelvane/Cadenzo/.config").string());
  systemLocations().systemConfigRoot = "/opt";
  EXPECT_EQ(getJSONPath("Zelvane/Cadenzo", CONFIG_LEVEL_SYSTEM), "/opt/Zelvane/Cadenzo/.config");
}

TEST_F(ConfigStore, MissingFileReadsNothingAndFirstSetCreatesIt) {
  std::string text = "untouched";
  int32_t number = 42;
  // Failing getters leave their output arguments as they were.
  EXPECT_FALSE(getConfigString(kName, "path", text, CONFIG_LEVEL_USER));
  EXPECT_FALSE(getConfigInt(kName, "rate", number, CONFIG_LEVEL_USER));
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(number, 42);
  // Deleting from a missing file fails and does not create the file.
  EXPECT_FALSE(deleteConfigKey(kName, "path", CONFIG_LEVEL_USER));

  ASSERT_TRUE(setConfigString(kName, "path", "/x/y", CONFIG_LEVEL_USER));
  EXPECT_EQ(read(userFile()), R"({"path":"/x/y"})");
  EXPECT_TRUE(getConfigString(kName, "path", text, CONFIG_LEVEL_USER));
  EXPECT_EQ(text, "/x/y");
}

TEST_F(ConfigStore, WritesOneSortedLineWithoutSpaces) {
  ASSERT_TRUE(setConfigInt(kName, "b", 5, CONFIG_LEVEL_USER));
  ASSERT_TRUE(setConfigString(kName, "a", "x y", CONFIG_LEVEL_USER));
  // Keys come out sorted, so "a" precedes "b" even though "b" was set first.
  EXPECT_EQ(read(userFile()), R"({"a":"x y","b":5})");
  ASSERT_TRUE(setConfigInt(kName, "b", -7, CONFIG_LEVEL_USER));
  EXPECT_EQ(read(userFile()), R"({"a":"x y","b":-7})");
  ASSERT_TRUE(deleteConfigKey(kName, "a", CONFIG_LEVEL_USER));
  EXPECT_EQ(read(userFile()), R"({"b":-7})");
}

TEST_F(ConfigStore, SystemLevelRoundTripAndLevelsStayApart) {
  put(systemFile(), R"({"base_dir":"/data","rate":48000})");
  std::string text;
  int32_t number = 0;
  EXPECT_TRUE(getConfigString(kName, "base_dir", text, CONFIG_LEVEL_SYSTEM));
  EXPECT_EQ(text, "/data");
  EXPECT_TRUE(getConfigInt(kName, "rate", number, CONFIG_LEVEL_SYSTEM));
  EXPECT_EQ(number, 48000);
  // The user level does not fall back to system-level values.
  EXPECT_FALSE(getConfigString(kName, "base_dir", text, CONFIG_LEVEL_USER));

  ASSERT_TRUE(setConfigString(kName, "path", "/lib/engine.so", CONFIG_LEVEL_SYSTEM));
  // A system-level set keeps the existing keys and inserts the new one in sorted place.
  EXPECT_EQ(read(systemFile()), R"({"base_dir":"/data","path":"/lib/engine.so","rate":48000})");
  EXPECT_FALSE(std::filesystem::exists(userFile()));
}

TEST_F(ConfigStore, IntegerConversions) {
  put(userFile(),
      R"({"f":3.9,"n":-3.9,"t":true,"z":false,"i":7,"s":"7","null":null,"o":{},)"
      R"("big":1e20,"huge":5000000000,"low":-5000000000})");
  // Floats are truncated toward zero (3.9 gives 3, -3.9 gives -3), booleans become 1 and 0, and
  // values out of range are clamped (1e20 and 5000000000 give INT32_MAX, -5000000000 gives
  // INT32_MIN). Strings, null, objects, missing keys and the empty key are not found.
  const struct {
    const char* key;
    bool found;
    int32_t value;
  } cases[] = {{"f", true, 3},         {"n", true, -3},          {"t", true, 1},
               {"z", true, 0},         {"i", true, 7},           {"s", false, 0},
               {"null", false, 0},     {"o", false, 0},          {"missing", false, 0},
               {"big", true, INT32_MAX}, {"huge", true, INT32_MAX}, {"low", true, INT32_MIN},
               {"", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    int32_t value = 99;
    EXPECT_EQ(getConfigInt(kName, c.key, value, CONFIG_LEVEL_USER), c.found);
    EXPECT_EQ(value, c.found ? c.value : 99);
  }
}

// null reads as found, with an empty string; numbers and arrays are not found, and the output
// keeps "keep".
TEST_F(ConfigStore, StringConversions) {
  put(userFile(), R"({"s":"text","null":null,"n":1,"a":[]})");
  const struct {
    const char* key;
    bool found;
    const char* value;
  } cases[] = {{"s", true, "text"}, {"null", true, ""}, {"n", false, "keep"}, {"a", false, "keep"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::string value = "keep";
    EXPECT_EQ(getConfigString(kName, c.key, value, CONFIG_LEVEL_USER), c.found);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(ConfigStore, EmptyKeysAreRefused) {
  std::string text;
  int32_t number = 0;
  EXPECT_FALSE(setConfigString(kName, "", "v", CONFIG_LEVEL_USER));
  EXPECT_FALSE(setConfigInt(kName, "", 1, CONFIG_LEVEL_USER));
  EXPECT_FALSE(getConfigString(kName, "", text, CONFIG_LEVEL_USER));
  EXPECT_FALSE(getConfigInt(kName, "", number, CONFIG_LEVEL_USER));
  EXPECT_FALSE(deleteConfigKey(kName, "", CONFIG_LEVEL_USER));
  // None of the refused calls creates the file.
  EXPECT_FALSE(std::filesystem::exists(userFile()));
}

// Contents that are not a configuration with members: read as not present, replaced by a
// setter.
TEST_F(ConfigStore, EmptyObjectsAndOtherTypesReadAsNotPresent) {
  // Each content reads as a null value and makes getters and deleteKey fail without writing. A
  // setter then replaces the whole content with a one-key object.
  for (const char* content : {"{}", "[1,2]", "5", "\"text\"", "null"}) {
    SCOPED_TRACE(content);
    put(userFile(), content);
    std::string text;
    EXPECT_EQ(readConfigFile(kName, CONFIG_LEVEL_USER), nullptr);
    EXPECT_FALSE(getConfigString(kName, "k", text, CONFIG_LEVEL_USER));
    EXPECT_FALSE(deleteConfigKey(kName, "k", CONFIG_LEVEL_USER));
    EXPECT_EQ(read(userFile()), content);
    ASSERT_TRUE(setConfigString(kName, "k", "v", CONFIG_LEVEL_USER));
    EXPECT_EQ(read(userFile()), R"({"k":"v"})");
  }
}

TEST_F(ConfigStore, DamagedFilesFailEverythingAndStayAsTheyWere) {
  // Nested containers one level past the limit, and far past it (writing such a document
  // back would recurse once per level).
  auto nested = [](int depth) {
    // Builds an object whose key "a" holds depth - 1 nested arrays, giving depth levels in all;
    // for example, nested(3) is {"a":[[1]]}. nested(257) is one level past the 256 that
    // NestingUpToTheLimitIsRead accepts.
    return "{\"a\":" + std::string(static_cast<size_t>(depth - 1), '[') + "1" +
           std::string(static_cast<size_t>(depth - 1), ']') + "}";
  };
  // The explicit length 9 keeps the NUL byte inside the text. An empty file counts as damaged
  // here, whereas a missing file counts as absent.
  const std::string damaged[] = {"{",       "{\"a\":1} trailing", "",         "{\"a\":}",
                                 "\xff\xfe", "{\"a\":\"unterminated}", "{'a':1}", std::string("{\"a\":1\0}", 9),
                                 // Numbers beyond the double range.
                                 "{\"a\":3e830}", "{\"a\":-1e400,\"b\":\"x\"}",
                                 nested(257), nested(100000)};
  for (const std::string& content : damaged) {
    SCOPED_TRACE(::testing::PrintToString(content.substr(0, 40)));
    put(userFile(), content);
    std::string text = "keep";
    int32_t number = 1;
    StringList keys;
    // readConfigFile throws parse_error, while every higher-level call turns the failure into
    // false, leaves its outputs alone and writes nothing.
    EXPECT_THROW(readConfigFile(kName, CONFIG_LEVEL_USER), nlohmann::json::parse_error);
    EXPECT_FALSE(getConfigString(kName, "a", text, CONFIG_LEVEL_USER));
    EXPECT_FALSE(getConfigInt(kName, "a", number, CONFIG_LEVEL_USER));
    EXPECT_FALSE(setConfigString(kName, "a", "v", CONFIG_LEVEL_USER));
    EXPECT_FALSE(setConfigInt(kName, "a", 2, CONFIG_LEVEL_USER));
    EXPECT_FALSE(deleteConfigKey(kName, "a", CONFIG_LEVEL_USER));
    EXPECT_FALSE(listConfigKeys(kName, "a", keys, CONFIG_LEVEL_USER));
    EXPECT_FALSE(setConfigStringByPath(kName, {"a", "b"}, "v", CONFIG_LEVEL_USER));
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(number, 1);
    EXPECT_EQ(read(userFile()), content);
  }
}

// A valid but runaway file (a configuration of megabytes) would stall every read and
// write: it is refused unread, like a damaged one, and left as it is.
TEST_F(ConfigStore, AFileLargerThanAnyConfigurationIsRefusedUnread) {
  // frame is the text with an empty pad and is 16 characters long, so the padding is size - 16 x's
  // and the result is exactly size bytes; padded(20) has four x's.
  const auto padded = [](uint64_t size) {
    const std::string frame = R"({"a":1,"pad":"")" "}";
    return R"({"a":1,"pad":")" + std::string(size - frame.size(), 'x') + "\"}";
  };
  const std::string atLimit = padded(kMaxConfigFileBytes);
  ASSERT_EQ(atLimit.size(), kMaxConfigFileBytes);
  put(userFile(), atLimit);
  int32_t number = 0;
  // The largest allowed size still reads, while one byte more throws like damaged content.
  // CachedConfig's reload and setInt then fail too, and the file stays as it was.
  EXPECT_TRUE(getConfigInt(kName, "a", number, CONFIG_LEVEL_USER)) << "the limit itself is allowed";
  EXPECT_EQ(number, 1);

  const std::string tooLarge = padded(kMaxConfigFileBytes + 1);
  put(userFile(), tooLarge);
  number = 7;
  EXPECT_THROW(readConfigFile(kName, CONFIG_LEVEL_USER), nlohmann::json::parse_error);
  EXPECT_FALSE(getConfigInt(kName, "a", number, CONFIG_LEVEL_USER));
  EXPECT_EQ(number, 7);
  EXPECT_FALSE(setConfigInt(kName, "b", 2, CONFIG_LEVEL_USER));
  CachedConfig cached(kName, CONFIG_LEVEL_USER);
  EXPECT_FALSE(cached.reload());
  EXPECT_FALSE(cached.setInt("b", 2));
  EXPECT_EQ(read(userFile()), tooLarge);
}

// The cached configuration reads the file once and answers from memory; every change is
// written through at once, in the same form, and kept only once it is written.
TEST_F(ConfigStore, ACachedConfigurationReadsOnceAndWritesEveryChangeThrough) {
  put(userFile(), R"({"rate":48000,"name":"hw:0"})");
  CachedConfig cached(kName, CONFIG_LEVEL_USER);
  int32_t rate = 0;
  std::string name;
  ASSERT_TRUE(cached.getInt("rate", rate));
  EXPECT_EQ(rate, 48000);
  // The file changes on disk, but the cached value from the first read is still returned.
  put(userFile(), R"({"rate":96000})");  // behind its back: not read again
  ASSERT_TRUE(cached.getString("name", name));
  EXPECT_EQ(name, "hw:0");
  ASSERT_TRUE(cached.getInt("rate", rate));
  EXPECT_EQ(rate, 48000);

  // setInt reads the file as it is now ({"rate":96000}) and adds only "size". The cached rate
  // 48000 is not written back, and neither is the unchanged name "hw:0".
  ASSERT_TRUE(cached.setInt("size", 256));
  EXPECT_EQ(read(userFile()), R"({"rate":96000,"size":256})") << "only the change, made to the file as it is";
  ASSERT_TRUE(cached.setString("name", "system"));
  ASSERT_TRUE(cached.deleteKey("rate"));
  EXPECT_EQ(read(userFile()), R"({"name":"system","size":256})");
  EXPECT_FALSE(cached.deleteKey("rate")) << "not there any more";
  EXPECT_FALSE(cached.getInt("rate", rate));
  EXPECT_FALSE(cached.setInt("", 1));
  // \xff is not valid UTF-8, so the set fails and the value is not kept in memory either.
  EXPECT_FALSE(cached.setString("bad", "\xff")) << "text that cannot be saved";
  EXPECT_FALSE(cached.getString("bad", name)) << "what could not be written is not kept";
  EXPECT_TRUE(cached.setInt("size", 512)) << "and later changes are still written";
  EXPECT_EQ(read(userFile()), R"({"name":"system","size":512})");

  put(userFile(), R"({"rate":96000})");
  // reload replaces the cached contents with the file's current ones.
  ASSERT_TRUE(cached.reload());
  ASSERT_TRUE(cached.getInt("rate", rate));
  EXPECT_EQ(rate, 96000);
}

// Two running copies of a program share one file: each writes only what it changed, so
// neither undoes what the other stored; of two changes to one key the last one stays.
TEST_F(ConfigStore, TwoCachedCopiesKeepEachOthersChanges) {
  put(userFile(), R"({"buffersize":512,"lastPath":"/songs/","samplerate":48000})");
  CachedConfig first(kName, CONFIG_LEVEL_USER), second(kName, CONFIG_LEVEL_USER);
  ASSERT_TRUE(first.reload());
  ASSERT_TRUE(second.reload());

  ASSERT_TRUE(second.setInt("buffersize", 2048));
  // first already holds 512 and "/songs/", so these sets write nothing and second's 2048 stays in
  // the file.
  ASSERT_TRUE(first.setInt("buffersize", 512)) << "what it holds already: no change";
  ASSERT_TRUE(first.setString("lastPath", "/songs/"));
  EXPECT_EQ(read(userFile()), R"({"buffersize":2048,"lastPath":"/songs/","samplerate":48000})");

  // Each write merges one key into the file as it stands, so changes from both copies accumulate.
  ASSERT_TRUE(first.setInt("samplerate", 44100));
  ASSERT_TRUE(second.setString("audiodevice", "system"));
  EXPECT_EQ(read(userFile()), R"({"audiodevice":"system","buffersize":2048,"lastPath":"/songs/","samplerate":44100})");

  ASSERT_TRUE(first.setInt("buffersize", 1024)) << "the same key: the last change stays";
  ASSERT_TRUE(second.deleteKey("lastPath"));
  EXPECT_EQ(read(userFile()), R"({"audiodevice":"system","buffersize":1024,"samplerate":44100})");

  // Each keeps answering with what it read and changed itself.
  int32_t size = 0;
  // second still reports its own 2048 although the file now holds 1024, because writes from
  // another copy do not refresh its memory.
  ASSERT_TRUE(second.getInt("buffersize", size));
  EXPECT_EQ(size, 2048);
  std::string path;
  ASSERT_TRUE(first.getString("lastPath", path));
  EXPECT_EQ(path, "/songs/");

  // A file damaged meanwhile is left as it is.
  put(userFile(), "{\"buffersize\":");
  // The damaged file makes the set fail, and the file is not overwritten.
  EXPECT_FALSE(first.setInt("buffersize", 256));
  EXPECT_EQ(read(userFile()), "{\"buffersize\":");
}

// A change that cannot be written is told with the file's path and the reason, every
// time: the caller decides how often the user hears of it.
TEST_F(ConfigStore, ACachedChangeThatCannotBeWrittenIsToldWithThePathAndTheReason) {
  // A regular file stands where the "Zelvane" folder should be, so creating the folders for "Test"
  // fails with ENOTDIR.
  put((dir_.path() / "home/.config/Zelvane").string(), "not a folder");
  CachedConfig cached(kName, CONFIG_LEVEL_USER);
  std::vector<std::pair<std::string, int>> told;
  // The listener is called once per failed write, with the target path and the error number.
  cached.setWriteFailureListener([&](const std::string& path, int error) { told.emplace_back(path, error); });
  EXPECT_FALSE(cached.setInt("firstUse", 0));
  EXPECT_FALSE(cached.setString("lastPath", "/songs/"));
  int32_t firstUse = 1;
  EXPECT_FALSE(cached.getInt("firstUse", firstUse)) << "not kept";
  EXPECT_EQ(firstUse, 1);
  // The key was never kept, so deleteKey has nothing to write and does not call the listener.
  EXPECT_FALSE(cached.deleteKey("lastPath")) << "nothing to delete: nothing to write";
  ASSERT_EQ(told.size(), 2u);
  for (const auto& [path, error] : told) {
    EXPECT_EQ(path, userFile());
    EXPECT_EQ(error, ENOTDIR);
  }
  // Invalid UTF-8 fails before any write, so the listener count stays at 2.
  EXPECT_FALSE(cached.setString("bad", "\xff")) << "text that cannot be saved is no fault of the file";
  EXPECT_EQ(told.size(), 2u);
}

TEST_F(ConfigStore, ACachedConfigurationOfADamagedOrMissingFile) {
  CachedConfig missing(kName, CONFIG_LEVEL_USER);
  int32_t number = 3;
  EXPECT_FALSE(missing.getInt("a", number));
  EXPECT_FALSE(missing.deleteKey("a"));
  // A cache of a missing file holds nothing, and its first set creates the file.
  ASSERT_TRUE(missing.setInt("a", 1)) << "the first change makes the file";
  EXPECT_EQ(read(userFile()), R"({"a":1})");

  put(userFile(), "{\"a\":");
  CachedConfig damaged(kName, CONFIG_LEVEL_USER);
  // reload reports the damage, every later call fails, and number keeps 3.
  EXPECT_FALSE(damaged.reload());
  EXPECT_FALSE(damaged.getInt("a", number));
  EXPECT_FALSE(damaged.setInt("a", 2));
  EXPECT_FALSE(damaged.deleteKey("a"));
  EXPECT_EQ(number, 3);
  EXPECT_EQ(read(userFile()), "{\"a\":") << "a damaged file is never overwritten";
}

TEST_F(ConfigStore, NestingUpToTheLimitIsRead) {
  // 255 brackets plus the outer object make 256 levels, which still reads. Writing b back keeps
  // the nesting exactly and appends ",\"b\":2".
  const std::string text = "{\"a\":" + std::string(255, '[') + "1" + std::string(255, ']') + "}";
  put(userFile(), text);
  const nlohmann::json value = readConfigFile(kName, CONFIG_LEVEL_USER);
  ASSERT_TRUE(value.is_object());
  ASSERT_TRUE(setConfigInt(kName, "b", 2, CONFIG_LEVEL_USER));
  EXPECT_EQ(read(userFile()), "{\"a\":" + std::string(255, '[') + "1" + std::string(255, ']') + ",\"b\":2}");
}

// A folder or a FIFO where the file should be reads as no configuration, at once and
// without any exception.
TEST_F(ConfigStore, PathsThatAreNotRegularFilesReadAsNotPresent) {
  // A folder at the file's path reads as a null value, without an exception, and it cannot be
  // written over.
  std::filesystem::create_directories(userFile());
  EXPECT_TRUE(readConfigFile(kName, CONFIG_LEVEL_USER).is_null());
  int32_t number = 5;
  EXPECT_FALSE(getConfigInt(kName, "a", number, CONFIG_LEVEL_USER));
  EXPECT_EQ(number, 5);
  EXPECT_FALSE(setConfigInt(kName, "a", 1, CONFIG_LEVEL_USER));  // a folder cannot be replaced

  std::filesystem::create_directories(std::filesystem::path(systemFile()).parent_path());
  // A FIFO at the system path reads as null without waiting for a writer.
  ASSERT_EQ(mkfifo(systemFile().c_str(), 0600), 0);
  EXPECT_TRUE(readConfigFile(kName, CONFIG_LEVEL_SYSTEM).is_null());
  std::string text = "keep";
  EXPECT_FALSE(getConfigString(kName, "a", text, CONFIG_LEVEL_SYSTEM));
  StringList keys;
  // Without a level argument the listing merges both levels; it fails here because the user file
  // is missing and the system path is a FIFO.
  EXPECT_FALSE(listConfigKeys(kName, "a", keys));
}

TEST_F(ConfigStore, FailedWritesReportFalseAndLeaveNoTemporaryFile) {
  // A regular file where the user-level folders should be: nothing can be written.
  put((dir_.path() / "home/.config").string(), "not a folder");
  // All three writes fail, because the user folders cannot be created under a regular file.
  EXPECT_FALSE(setConfigString(kName, "k", "v", CONFIG_LEVEL_USER));
  EXPECT_FALSE(setConfigInt(kName, "k", 1, CONFIG_LEVEL_USER));
  EXPECT_FALSE(writeConfigFile(nlohmann::json{{"k", 1}}, kName, CONFIG_LEVEL_USER));
  // The system level does not create its folder.
  EXPECT_FALSE(setConfigString(kName, "k", "v", CONFIG_LEVEL_SYSTEM));
  // The system level does not create folders, so the "opt" folder stays missing.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "opt"));
  // No home folder known at all: the user level is unavailable.
  {
    // An empty HOME yields an empty user path, and setters at that level fail.
    ScopedEnv noHome("HOME", "");
    EXPECT_EQ(getJSONPath(kName, CONFIG_LEVEL_USER), "");
    EXPECT_FALSE(setConfigString(kName, "k", "v", CONFIG_LEVEL_USER));
  }
}

TEST_F(ConfigStore, RewriteReplacesTheFileWholeAndKeepsItsPermissions) {
  ASSERT_TRUE(setConfigString(kName, "a", "1", CONFIG_LEVEL_USER));
  // The mode is narrowed between the two writes, so the check after the second write shows the
  // permissions carried over to the new file.
  ASSERT_EQ(chmod(userFile().c_str(), 0600), 0);
  struct stat before {};
  ASSERT_EQ(stat(userFile().c_str(), &before), 0);
  ASSERT_TRUE(setConfigString(kName, "b", "2", CONFIG_LEVEL_USER));
  struct stat after {};
  ASSERT_EQ(stat(userFile().c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "a new file renamed over the old one";
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(userFile()).parent_path())) {
    (void)entry;
    ++files;
  }
  // The folder holds only the configuration file, so no temporary file remains from the rewrite.
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(read(userFile()), R"({"a":"1","b":"2"})");
}

TEST_F(ConfigStore, TextThatIsNotUtf8CannotBeSaved) {
  ASSERT_TRUE(setConfigString(kName, "a", "ok", CONFIG_LEVEL_USER));
  // The failed set leaves the file exactly as the last successful write left it.
  EXPECT_FALSE(setConfigString(kName, "b", "\xff", CONFIG_LEVEL_USER));
  EXPECT_EQ(read(userFile()), R"({"a":"ok"})");
}

TEST_F(ConfigStore, StringsThroughNestedObjects) {
  // Setting by path creates each missing object on the way.
  ASSERT_TRUE(setConfigStringByPath(kName, {"a", "b", "c"}, "v", CONFIG_LEVEL_USER));
  EXPECT_EQ(read(userFile()), R"({"a":{"b":{"c":"v"}}})");
  std::string text;
  EXPECT_TRUE(getConfigStringByPath(kName, {"a", "b", "c"}, text, CONFIG_LEVEL_USER));
  EXPECT_EQ(text, "v");
  // A missing member on the path fails, as do an empty path and a path running past a string
  // value.
  EXPECT_FALSE(getConfigStringByPath(kName, {"a", "x"}, text, CONFIG_LEVEL_USER));
  EXPECT_FALSE(getConfigStringByPath(kName, {"a", "b"}, text, CONFIG_LEVEL_USER));  // an object
  EXPECT_FALSE(getConfigStringByPath(kName, {}, text, CONFIG_LEVEL_USER));
  EXPECT_FALSE(getConfigStringByPath(kName, {"a", "b", "c", "d"}, text, CONFIG_LEVEL_USER));

  // A non-object on the way is replaced by an object.
  ASSERT_TRUE(setConfigString(kName, "n", "plain", CONFIG_LEVEL_USER));
  // "n" held a string; setting n/m replaces it with an object that holds "m".
  ASSERT_TRUE(setConfigStringByPath(kName, {"n", "m"}, "w", CONFIG_LEVEL_USER));
  EXPECT_EQ(read(userFile()), R"({"a":{"b":{"c":"v"}},"n":{"m":"w"}})");
  EXPECT_FALSE(setConfigStringByPath(kName, {}, "w", CONFIG_LEVEL_USER));
}

TEST_F(ConfigStore, ListingObjectEntries) {
  // Only entries whose values are objects are listed: x and z of "devices" (not the number y), and
  // the array indices 0 and 2 of "list". Found names are appended after what keys already holds.
  put(userFile(), R"({"devices":{"x":{"id":1},"y":3,"z":{}},"list":[{"a":1},2,{}],"plain":4})");
  StringList keys{"kept"};
  EXPECT_TRUE(listConfigKeys(kName, "devices", keys, CONFIG_LEVEL_USER));
  EXPECT_EQ(keys, (StringList{"kept", "x", "z"}));
  keys.clear();
  EXPECT_TRUE(listConfigKeys(kName, "list", keys, CONFIG_LEVEL_USER));
  EXPECT_EQ(keys, (StringList{"0", "2"}));
  keys.clear();
  // A value that is not a container, or a missing key, succeeds and adds nothing. The missing
  // system file makes the system-level listing fail.
  EXPECT_TRUE(listConfigKeys(kName, "plain", keys, CONFIG_LEVEL_USER));
  EXPECT_TRUE(listConfigKeys(kName, "missing", keys, CONFIG_LEVEL_USER));
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(listConfigKeys(kName, "devices", keys, CONFIG_LEVEL_SYSTEM));

  // A path of one key lists like the plain form. A path of two keys, and listConfigStringKeys,
  // print a NOT IMPLEMENTED notice and return false, leaving keys unchanged; the user level prints
  // as level:0.
  EXPECT_TRUE(listConfigKeys(kName, StringList{"devices"}, keys, CONFIG_LEVEL_USER));
  EXPECT_EQ(keys, (StringList{"x", "z"}));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(listConfigKeys(kName, StringList{"devices", "x"}, keys, CONFIG_LEVEL_USER));
  EXPECT_FALSE(listConfigStringKeys(kName, "devices", keys, CONFIG_LEVEL_USER));
  const std::string notices = testing::internal::GetCapturedStderr();
  EXPECT_NE(notices.find("NOT IMPLEMENTED listConfigKeys(Zelvane/Test, keyNames, keys, level:0\n"),
            std::string::npos);
  EXPECT_NE(notices.find("NOT IMPLEMENTED! listConfigStringKeys(Zelvane/Test, devices, level:0\n"),
            std::string::npos);
  EXPECT_EQ(keys, (StringList{"x", "z"}));
}

TEST_F(ConfigStore, MergedListingPutsSystemEntriesFirst) {
  StringList keys;
  // Without a level argument both levels are read, and the call fails only when neither file
  // exists.
  EXPECT_FALSE(listConfigKeys(kName, "d", keys));  // neither level present

  put(userFile(), R"({"d":{"u":{},"s":{}}})");
  EXPECT_TRUE(listConfigKeys(kName, "d", keys));
  EXPECT_EQ(keys, (StringList{"s", "u"}));  // user level alone

  put(systemFile(), R"({"d":{"s":{},"t":{}}})");
  keys.clear();
  EXPECT_TRUE(listConfigKeys(kName, "d", keys));
  // The system level's s and t come first, then u from the user level; s, present at both levels,
  // appears only once.
  EXPECT_EQ(keys, (StringList{"s", "t", "u"}));
}

}  // namespace
