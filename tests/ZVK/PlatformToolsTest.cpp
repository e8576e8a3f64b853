/*
 * Tests the platform helpers: splitting and rewriting path texts, trimming, splitting and
 * replacing strings, reading lines, reading and writing whole files, replacing files whole and
 * cleaning up after interrupted replacements, opening only regular files, locale-independent
 * number parsing and formatting, the random generator, signals and clocks. File tests run in a
 * TempDir, and refused opens are checked both by return value and by errno, which
 * describeOpenFailure turns into text for a user. Compile-time checks pin down which argument
 * orders makeForwardSlashes takes.
 */
#include "ZVK/PlatformTools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "TempDir.h"

using namespace zelvane;
using testing_support::TempDir;

namespace {

struct PathCase {
  const char* path;
  const char* fileName;
  const char* directory;
  const char* extension;
  const char* withoutExtension;
};

class PathTexts : public ::testing::TestWithParam<PathCase> {};

// Each row gives a path and what each of the four splitters returns for it.
TEST_P(PathTexts, SplitAsDocumented) {
  const PathCase& c = GetParam();
  EXPECT_EQ(getFileName(c.path), c.fileName);
  EXPECT_EQ(getDirectoryName(c.path), c.directory);
  EXPECT_EQ(getFileExtension(c.path), c.extension);
  EXPECT_EQ(removeFileExtension(c.path), c.withoutExtension);
}

// '/' and '\\' split alike, so "a\\b/c" and "a/b\\c" both give "c"; a bare name has directory "."
// and "/file" an empty one; the extension is what follows the last '.', even across a separator
// ("a.b/c" gives "b/c"), and a trailing '.' gives no extension but is still removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathTexts,
    ::testing::Values(PathCase{"", "", "", "", ""}, PathCase{"name", "name", ".", "", "name"},
                      PathCase{"dir/", "", "dir", "", "dir/"},
                      PathCase{"a\\b/c", "c", "a\\b", "", "a\\b/c"},
                      PathCase{"/file", "file", "", "", "/file"},
                      PathCase{"a/b\\c", "c", "a/b", "", "a/b\\c"},
                      PathCase{"a.b/c", "c", "a.b", "b/c", "a"},
                      PathCase{"x.", "x.", ".", "", "x"},
                      PathCase{"a.tar.gz", "a.tar.gz", ".", "gz", "a.tar"}));

// The source comes first; with two writable texts the order could be either, so such a
// call does not compile, and neither does one with the destination first.
template <class Source, class Target>
concept SlashCall = requires(Source&& source, Target&& target) {
  makeForwardSlashes(std::forward<Source>(source), std::forward<Target>(target));
};
static_assert(SlashCall<const zvnstring&, zvnstring&> && SlashCall<zvnstring, zvnstring&> &&
              SlashCall<const char (&)[4], zvnstring&>);
static_assert(!SlashCall<zvnstring&, zvnstring&> && !SlashCall<zvnstring&, const zvnstring&> &&
              !SlashCall<zvnstring&, const char (&)[4]>);

TEST(PathTexts, RelativeSanitizeAndSlashes) {
  EXPECT_TRUE(isRelativePath(""));
  EXPECT_TRUE(isRelativePath("a/b"));
  EXPECT_FALSE(isRelativePath("/a"));

  zvnstring name("a/b\\c*d?e>f<g|h:i j");
  name.push_back('\0');
  name += "tail";
  sanitizeFileName(name);
  EXPECT_EQ(name, "a_b_c_d_e_f_g_h_i_j");

  zvnstring out;
  makeForwardSlashes("a\\b\\c", out);
  EXPECT_EQ(out, "a/b/c");
  zvnstring inPlace = "d\\e\\";
  // The same string is source and target; std::as_const lets it pass the source check.
  makeForwardSlashes(std::as_const(inPlace), inPlace);
  EXPECT_EQ(inPlace, "d/e/");
  assignForwardSlashes("x\\y", out);
  EXPECT_EQ(out, "x/y");
  zvnwstring wide;
  makeForwardSlashesWide(U"p\\q", wide);
  EXPECT_EQ(wide, U"p/q");
}

TEST(TextHelpers, TrimCaseAndLineBreaks) {
  zvnstring out;
  trimLeadingSpaces("  a b  ", out);
  EXPECT_EQ(out, "a b  ");
  trimTrailingSpaces("  a b  ", out);
  EXPECT_EQ(out, "  a b");
  // Control characters such as \x01 are trimmed along with spaces, tabs and breaks.
  trimWhitespace("\t\r\n a b \x01\n", out);
  EXPECT_EQ(out, "a b");
  trimWhitespace(" \t ", out);
  EXPECT_EQ(out, "");
  toUpperCase("abC1", out);
  EXPECT_EQ(out, "ABC1");
  toLowerCase("ABc1", out);
  EXPECT_EQ(out, "abc1");

  zvnstring text("a\r\nb\nc\r");
  // \r\n, \n and a lone \r are all removed.
  removeLineBreaks(text);
  EXPECT_EQ(text, "abc");
  zvnwstring wide(U"a\r\nb");
  removeLineBreaksWide(wide);
  EXPECT_EQ(wide, U"ab");
}

struct SplitCase {
  const char* text;
  StringList expected;
};

TEST(TextHelpers, SplitStringCases) {
  const SplitCase cases[] = {
      {"a;b;;c", {"a", "b", "", "c"}},
      {"a;", {"a", ""}},
      {"abc", {"abc"}},
      {"", {""}},
      {";", {"", ""}},
  };
  for (const auto& c : cases) {
    StringList list;
    splitString(c.text, ";", list);
    EXPECT_EQ(list, c.expected) << c.text;

    StringList viewList;
    zvnstring text(c.text);
    // The view form takes the text length and separator length explicitly and must agree with
    // splitString: an empty text gives one empty piece and a trailing separator an empty last
    // piece.
    splitStringView(text.size(), text.data(), 1, ";", viewList);
    EXPECT_EQ(viewList, c.expected) << c.text;
  }
}

TEST(TextHelpers, SplitKeepsExistingEntriesAndMultiCharSeparators) {
  StringList list{"x"};
  splitString("abc", ";", list);
  EXPECT_EQ(list, StringList{"x"});  // no separator and a non-empty list: nothing added
  StringList pieces;
  // A two-character separator splits the same way, trailing empty piece included.
  splitString("a::b::", "::", pieces);
  EXPECT_EQ(pieces, (StringList{"a", "b", ""}));

  WideStringList wide;
  splitWideString(U"a|b", U"|", wide);
  EXPECT_EQ(wide, (WideStringList{U"a", U"b"}));
  WideStringList wideView;
  splitWideStringView(3, U"a|b", 1, U"|", wideView);
  EXPECT_EQ(wideView, wide);
}

TEST(TextHelpers, ReplaceAllAndEscapeXML) {
  zvnstring text("aaa");
  replaceAll(text, text, "a", "aa");  // replacement never searched again; in place allowed
  EXPECT_EQ(text, "aaaaaa");
  zvnstring out;
  replaceAll("abab", out, "ab", "-");
  EXPECT_EQ(out, "--");
  replaceAll("xyz", out, "q", "-");
  EXPECT_EQ(out, "xyz");
  zvnwstring wide;
  replaceAllWide(U"a.b", wide, U".", U"::");
  EXPECT_EQ(wide, U"a::b");

  // All five XML special characters are escaped, with & done so the others' entities are not
  // escaped twice.
  EXPECT_EQ(escapeXML("<a href=\"x\">Tom & 'Jerry'</a>"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; &apos;Jerry&apos;&lt;/a&gt;");
}

struct LinesCase {
  std::string text;
  int skipEmpty;
  bool result;
  StringList lines;
};

TEST(TextHelpers, SplitLinesCases) {
  // \r\n, \n and \r each end a line and a final break adds no empty line; with skipEmpty set, a
  // text of only breaks yields nothing and returns false; a trailing NUL ends the text but an
  // inner one is kept; "a\r\r\nb" counts \r and then \r\n as two breaks.
  const LinesCase cases[] = {
      {"", 0, true, {}},
      {"a\nb", 0, true, {"a", "b"}},
      {"a\n\nb\n", 0, true, {"a", "", "b"}},
      {"a\r\nb\rc", 0, true, {"a", "b", "c"}},
      {"\n\na\n", 1, true, {"a"}},
      {"\n", 0, true, {""}},
      {"\n", 1, false, {}},
      {std::string("ab\0", 3), 0, true, {"ab"}},
      {std::string("a\0b", 3), 0, true, {std::string("a\0b", 3)}},
      {"a\r\r\nb", 0, true, {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    // The stale entry must be gone afterwards, so splitLines replaces the list instead of
    // appending.
    StringList lines{"stale"};
    EXPECT_EQ(splitLines(c.text, lines, c.skipEmpty), c.result) << c.text;
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

TEST(TextHelpers, ReadLineEndings) {
  struct Case {
    const char* input;
    StringList lines;
  } cases[] = {
      {"a\n\nb\n", {"a", "", "b"}}, {"a\r\nb", {"a", "b"}}, {"a\rb", {"a", "b"}},
      {"a\r", {"a"}},               {"", {}},               {"x", {"x"}},
  };
  // A final lone \r adds no empty line, and an empty stream gives no lines at all.
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    StringList got;
    zvnstring line;
    while (readLine(in, line)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.input;
  }
}

TEST(Files, ExistenceSizeAndTime) {
  TempDir dir;
  std::string path = dir.write("f.bin", "hello");
  EXPECT_TRUE(fileExists(path));
  EXPECT_TRUE(pathExists(dir.path().string()));
  EXPECT_EQ(getFileSize(path), 5u);
  EXPECT_GT(getFileModificationTime(path), 0);
  std::string missing = dir.file("missing");
  EXPECT_FALSE(fileExists(missing));
  // A missing file gives size 0 and time 0.
  EXPECT_EQ(getFileSize(missing), 0u);
  EXPECT_EQ(getFileModificationTime(missing), 0);
}

TEST(Files, InternalizeIntoPaddedBuffer) {
  TempDir dir;
  struct Case {
    size_t fileBytes;
    uint64_t padIn;
    uint64_t padOut;
  } cases[] = {{100, 32, 44}, {16, 0, 0}, {0, 0, 0}, {1, 0, 15}, {17, 15, 15}};
  // size + pad is rounded up to a multiple of 16 with at least the padding asked for: 100 bytes
  // with 32 asked give 44 (144 = 9 * 16), 1 byte with none gives 15, and 17 with 15 keeps 15 (32
  // in all).
  for (const auto& c : cases) {
    std::string content(c.fileBytes, 'x');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    std::string path = dir.write("in.bin", content);
    // size and pad are in-out: pad comes in as the least extra zero bytes, and size is overwritten
    // with the file length.
    uint64_t size = 99, pad = c.padIn;
    uint8_t* buffer = binFileInternalize(path, size, pad);
    ASSERT_NE(buffer, nullptr) << c.fileBytes;
    EXPECT_EQ(size, c.fileBytes);
    EXPECT_EQ(pad, c.padOut);
    EXPECT_EQ((size + pad) % 16, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), content);
    for (uint64_t i = size; i < size + pad; ++i) EXPECT_EQ(buffer[i], 0) << i;
    // freeBuffer takes what binFileInternalize returned, and also a null pointer.
    freeBuffer(buffer);
  }
  uint64_t size = 7, pad = 0;
  EXPECT_EQ(binFileInternalize(dir.file("missing"), size, pad), nullptr);
  // A missing file returns null and sets size to 0.
  EXPECT_EQ(size, 0u);
  freeBuffer(nullptr);
}

TEST(Files, InternalizeIntoByteList) {
  TempDir dir;
  std::vector<uint8_t> bytes{9, 9};
  ASSERT_TRUE(binFileInternalize(dir.write("b", std::string("\x01\x00\x02", 3)), bytes));
  // The earlier 9, 9 are gone, so the vector form replaces its contents.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 2}));
  EXPECT_FALSE(binFileInternalize(dir.file("missing"), bytes));
}

TEST(Files, WriteFileResults) {
  TempDir dir;
  std::string path = dir.write("w.bin", "old content");
  EXPECT_TRUE(writeFile(path, "", 0));  // truncates
  EXPECT_EQ(getFileSize(path), 0u);
  EXPECT_TRUE(writeFile(path, "abc", 3));
  EXPECT_EQ(getFileSize(path), 3u);
  // A missing folder is not created; the write fails.
  EXPECT_FALSE(writeFile(dir.file("no/such/folder/x"), "abc", 3));
}

// A new file beside the target renamed over it: the target is replaced whole or not at
// all, keeps its permissions, and no temporary file is left.
TEST(Files, ReplaceFileReplacesWholeOrLeavesTheTargetAlone) {
  TempDir dir;
  // Counting folder entries shows whether a temporary file stayed behind.
  const auto entries = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) count += entry.exists();
    return count;
  };
  const std::string path = dir.write("doc", "the previous, longer content");
  // 0600 is set first so the check below sees the mode carried over rather than a default.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_TRUE(replaceFile(path, "new", 3));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(binFileInternalize(path, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_TRUE(replaceFile(dir.file("fresh"), "", 0)) << "a new, empty file";
  EXPECT_EQ(getFileSize(dir.file("fresh")), 0u);
  // Only doc and fresh are present.
  EXPECT_EQ(entries(), 2);

  struct Case {
    const char* name;
    std::string target;
    int error;
  } cases[] = {
      {"missing folder", dir.file("no/such/folder/x"), ENOENT},
      {"a folder holding a file", dir.file("folder"), EISDIR},
  };
  std::filesystem::create_directories(dir.file("folder"));
  // A folder holding a file cannot be renamed over, so replaceFile reports EISDIR and the file
  // inside is kept.
  dir.write("folder/inside", "kept");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // errno is cleared so the check sees only what replaceFile set.
    errno = 0;
    EXPECT_FALSE(replaceFile(c.target, "abc", 3));
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_EQ(getFileSize(dir.file("folder/inside")), 4u);
  // doc, fresh and folder.
  EXPECT_EQ(entries(), 3) << "no temporary file is left";
}

// The id of a process that has ended (and was reaped).
pid_t endedProcess() {
  const pid_t child = fork();
  // The child exits at once and waitpid reaps it, so its id names an ended process.
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// A kill while replacing a file leaves its new file behind; the next start removes those
// of ended processes and nothing else.
TEST(Files, StaleReplacementsOfEndedProcessesAreRemoved) {
  TempDir dir;
  const std::string ended = std::to_string(endedProcess());
  const std::string running = std::to_string(getpid());
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"default.cadenzo.tmp" + ended + "_0", true},
      {".config.tmp" + ended + "_17", true},
      {"default.cadenzo.tmp" + running + "_3", false},  // its writer may still be at work
      {"default.cadenzo", false},
      {"notes.tmp" + ended, false},
      {"notes.tmp" + ended + "_", false},
      {"notes.tmp12a_1", false},
      {"notes.tmp_1", false},
      {".tmp" + ended + "_1", false},
      {"notes.tmp0_1", false},
      {"notes.tmp99999999999999_1", false},
  };
  // Only names of the form name.tmp<pid>_<digits> with a non-empty name, the id of an ended
  // process and at least one digit after '_' are removed; the running id, missing parts, letters
  // in the id, id 0 and an id too large to be one are kept.
  for (const Case& c : cases) dir.write(c.name, "x");
  std::filesystem::create_directories(dir.file("folder.tmp" + ended + "_2"));
  // The returned full paths come in no fixed order, hence the sorting below.
  const StringList removed = removeStaleReplacements(dir.path().string());
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(dir.file(c.name)), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::exists(dir.file("folder.tmp" + ended + "_2"))) << "only files";
  StringList expected = {dir.file("default.cadenzo.tmp" + ended + "_0"), dir.file(".config.tmp" + ended + "_17")};
  StringList sorted = removed;
  std::sort(sorted.begin(), sorted.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
  // A missing folder gives an empty list.
  EXPECT_TRUE(removeStaleReplacements(dir.file("no such folder")).empty());
}

TEST(Files, AFileSetAsideKeepsItsBytesUnderADatedName) {
  TempDir dir;
  const std::string path = dir.write("default.cadenzo", "first");
  // The file is renamed to its path plus ".damaged-" and a date and time, leaving no file at the
  // old path.
  const std::string kept = setFileAside(path);
  ASSERT_FALSE(kept.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
  const std::string prefix = path + ".damaged-";
  ASSERT_EQ(kept.rfind(prefix, 0), 0u) << kept;
  const std::string date = kept.substr(prefix.size());
  ASSERT_EQ(date.size(), 15u) << date;  // 20240131-235959
  EXPECT_EQ(date[8], '-');

  // The same name taken already (within the same second): a number is added.
  dir.write("default.cadenzo", "second");
  std::ofstream(kept + "-2") << "taken";
  const std::string again = setFileAside(path);
  ASSERT_FALSE(again.empty());
  EXPECT_NE(again, kept);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(binFileInternalize(again, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second");

  errno = 0;
  EXPECT_EQ(setFileAside(dir.file("missing")), "");
  // A missing file gives empty text, with errno ENOENT.
  EXPECT_EQ(errno, ENOENT);
}

TEST(Files, WriteFileRefusesADevice) {
  // A device is no user file: /dev/full would take the write and fail only at the flush.
  if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(writeFile("/dev/full", "abc", 3));
  // /dev/null is refused too, though a write to it would succeed.
  EXPECT_FALSE(writeFile("/dev/null", "abc", 3));
}

TEST(Files, ReadTextFiles) {
  TempDir dir;
  StringList lines{"kept"};
  // Lines are appended after "kept", and a lone \r ends a line.
  EXPECT_TRUE(readTextFileLines(dir.write("t", "a\rb\r"), lines));
  EXPECT_EQ(lines, (StringList{"kept", "a", "b"}));
  zvnstring text("x");
  // readTextFile appends too, ending each line with \n: "a\r\nb" adds "a\nb\n".
  EXPECT_TRUE(readTextFile(dir.write("u", "a\r\nb"), text));
  EXPECT_EQ(text, "xa\nb\n");
  EXPECT_FALSE(readTextFileLines(dir.file("missing"), lines));
  EXPECT_FALSE(readTextFile(dir.file("missing"), text));
}

// A FIFO, a device or a folder is refused at once: opening a FIFO for reading would
// otherwise block until a writer comes, and a device would feed endless bytes.
TEST(Files, OnlyRegularFilesAreOpened) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO, a folder and a character device, through every reader that opens a path.
  for (const std::string& path : {fifo, dir.path().string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(openRegularFile(path, O_RDONLY), -1);
    EXPECT_EQ(openRegularFile(path, O_RDWR), -1);
    EXPECT_EQ(openRegularFileStream(path, "rb"), nullptr);
    uint64_t size = 0, pad = 0;
    EXPECT_EQ(binFileInternalize(path, size, pad), nullptr);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(binFileInternalize(path, bytes));
    zvnstring text;
    EXPECT_FALSE(readTextFile(path, text));
    StringList lines;
    EXPECT_FALSE(readTextFileLines(path, lines));
    StringMap map;
    EXPECT_FALSE(readKeyValueFile(path, map, ':', true));
  }
  // After the last refusal, on /dev/zero, errno is EINVAL; a folder instead gives EISDIR.
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(openRegularFile(dir.path().string(), O_RDONLY), -1);
  EXPECT_EQ(errno, EISDIR);
  // Writing: a FIFO without a reader, and one with a reader waiting, are both refused.
  EXPECT_FALSE(writeFile(fifo, "abc", 3));
  // The nonblocking open gives the FIFO a reader without waiting for a writer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(writeFile(fifo, "abc", 3));
  EXPECT_EQ(openRegularFileStream(fifo, "wb"), nullptr);
  close(reader);

  // A regular file opens for blocking reads and stays out of child processes.
  const int fd = openRegularFile(dir.write("plain", "x"), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  // "ab" appends, so the file reads "xyz" afterwards.
  FILE* appended = openRegularFileStream(dir.file("plain"), "ab");
  ASSERT_NE(appended, nullptr);
  fputs("yz", appended);
  fclose(appended);
  zvnstring text;
  EXPECT_TRUE(readTextFile(dir.file("plain"), text));
  EXPECT_EQ(text, "xyz\n");
  EXPECT_EQ(openRegularFileStream(dir.file("plain"), "rt"), nullptr);  // not a mode we offer
}

// What a refused open tells the user is what stopped it.
TEST(Files, OpenFailuresAreDescribed) {
  const struct Case {
    int error;
    const char* text;
  } cases[] = {
      {ENOENT, "The file does not exist"},
      {ENOTDIR, "The file does not exist"},
      {EACCES, "The file cannot be read: permission denied"},
      {EPERM, "The file cannot be read: permission denied"},
      {EISDIR, "This is not a regular file"},
      {EINVAL, "This is not a regular file"},
      {EMFILE, "The file cannot be opened"},
  };
  // A missing file and a path through a non-folder read alike, as do both permission errors; other
  // codes get the general text.
  for (const Case& c : cases) EXPECT_EQ(describeOpenFailure(c.error), c.text) << c.error;
}

// A library path is handed to the loader only when it names a regular file; a bare name
// is the loader's to look for.
TEST(Files, ALibraryPathThatNamesNoRegularFileIsRefused) {
  TempDir dir;
  const std::string fifo = dir.file("engine.so");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct Case {
    std::string path;
    const char* refusal;
  } cases[] = {
      {dir.write("library.so", "x"), ""},
      {"libcadenzo.so", ""},
      {fifo, "This is not a regular file"},
      {dir.path().string(), "This is not a regular file"},
      {dir.file("missing.so"), "The file does not exist"},
  };
  // Empty refusal text means the path may go to the loader: a regular file or a bare name.
  for (const Case& c : cases) EXPECT_EQ(libraryPathRefusal(c.path), c.refusal) << c.path;
}

TEST(Files, ReadKeyValueFile) {
  TempDir dir;
  std::string path =
      dir.write("kv", " a : 1 \nnovalue\n# c: 3\n/ d: 4\na:2\n:empty key\n\nb = x : y\n");
  StringMap map;
  // With skipping on, lines starting with '#' or '/' and lines with no ':' are ignored, keys and
  // values are trimmed, a later "a" overrides the earlier one, an empty key is kept, and '=' is no
  // separator.
  ASSERT_TRUE(readKeyValueFile(path, map, ':', true));
  EXPECT_EQ(map, (StringMap{{"a", "2"}, {"", "empty key"}, {"b = x", "y"}}));

  StringMap withComments;
  // With skipping off, "# c" and "/ d" are ordinary keys.
  ASSERT_TRUE(readKeyValueFile(path, withComments, ':', false));
  EXPECT_EQ(withComments["# c"], "3");
  EXPECT_EQ(withComments["/ d"], "4");
  EXPECT_FALSE(readKeyValueFile(dir.file("missing"), map, ':', true));
}

struct ParseCase {
  const char* text;
  bool accepted;
  double value;
  bool rangeError;
};

class ParseDouble : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDouble, ReadsLocaleIndependentNumbers) {
  const ParseCase& c = GetParam();
  // value starts at -12345 so each row shows what is stored, including after a refusal.
  double value = -12345.0;
  errno = 0;
  EXPECT_EQ(parseDouble(c.text, value), c.accepted);
  EXPECT_DOUBLE_EQ(value, c.value);
  EXPECT_EQ(errno == ERANGE, c.rangeError);
}

// A comma reads as a decimal mark and 'd' as an exponent mark ("2.5d1" gives 25); text after the
// number is refused yet the number read is stored ("12.5x" leaves 12.5); a sign must touch its
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDouble,
    ::testing::Values(ParseCase{" 12.5", true, 12.5, false}, ParseCase{"12,5", true, 12.5, false},
                      ParseCase{"12.5x", false, 12.5, false}, ParseCase{"-.5", true, -0.5, false},
                      ParseCase{"5.", true, 5.0, false}, ParseCase{".", false, 0.0, false},
                      ParseCase{"1e", false, 1.0, false}, ParseCase{"   ", false, 0.0, false},
                      ParseCase{"1e-400", true, 0.0, true}, ParseCase{"0e-5", true, 0.0, true},
                      ParseCase{"+3E2", true, 300.0, false}, ParseCase{"2.5d1", true, 25.0, false},
                      ParseCase{"1e400", true, 4294967295.0, true},
                      ParseCase{"- 1", false, 0.0, false},
                      // Exponents past the 32-bit range saturate instead of wrapping around.
                      ParseCase{"1e-4294967297", true, 0.0, true},
                      ParseCase{"1e4294967297", true, 4294967295.0, true},
                      ParseCase{"1e99999999999999999999", true, 4294967295.0, true},
                      ParseCase{"0e2000000000", true, 0.0, false},
                      ParseCase{"0e-2000000000", true, 0.0, true}));

TEST(Numbers, ParseNumberEndPosition) {
  const char* text = "  42abc";
  const char* end = nullptr;
  EXPECT_DOUBLE_EQ(parseNumber(text, &end), 42.0);
  // Leading spaces are skipped and end is set just past the last digit used: "  42abc" ends at
  // offset 4.
  EXPECT_EQ(end, text + 4);
  const char* noNumber = "x1";
  EXPECT_DOUBLE_EQ(parseNumber(noNumber, &end), 0.0);
  // With no number the result is 0 and end stays at the start.
  EXPECT_EQ(end, noNumber);
  const char* exponent = "1e+x";
  EXPECT_DOUBLE_EQ(parseNumber(exponent, &end), 1.0);
  EXPECT_EQ(end, exponent + 1);  // the letter is not consumed without digits
  // end may be null.
  EXPECT_DOUBLE_EQ(parseNumber("7", nullptr), 7.0);
}

// A mantissa beyond the double range is infinite; a huge negative exponent must not
// scale it step by step two thousand million times.
TEST(Numbers, InfiniteMantissaIsNotScaledDown) {
  // A 1 followed by 309 zeros, past the double maximum of about 1.8e308.
  const std::string huge = "1" + std::string(309, '0');
  const char* end = nullptr;
  for (const std::string& text : {huge + "e-2147483647", "-" + huge + "e-99999999999", huge}) {
    SCOPED_TRACE(text.substr(text.size() - 12));
    const double value = parseNumber(text.c_str(), &end);
    EXPECT_TRUE(std::isinf(value));
    // The whole text, exponent included, is consumed though the value stays infinite.
    EXPECT_EQ(end, text.c_str() + text.size());
  }
}

TEST(Numbers, ParseFloatStoresOnlyOnSuccess) {
  float value = 3.0f;
  EXPECT_FALSE(parseFloat("abc", value));
  EXPECT_FLOAT_EQ(value, 3.0f);
  EXPECT_FALSE(parseFloat("", value));
  EXPECT_FALSE(parseFloat(nullptr, value));
  EXPECT_TRUE(parseFloat("0,25", value));
  EXPECT_FLOAT_EQ(value, 0.25f);
  double d = 1.0;
  // Null and empty text are refused by parseDouble as well, leaving d at 1.
  EXPECT_FALSE(parseDouble(nullptr, d));
  EXPECT_FALSE(parseDouble("", d));
  EXPECT_DOUBLE_EQ(d, 1.0);
}

TEST(Numbers, FormatNumberCases) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{3, "3.0"},
               {0.5, "0.500000"},
               {0.0000002, "1.9999999999999999e-07"},
               {1e15, "1000000000000000.0"},
               {1e20, "1.0000000000000000e+20"},
               {-2.5, "-2.500000"},
               {0, "0.0"},
               {0.000001, "9.9999999999999995e-07"},
               {-7, "-7.0"}};
  // Whole values up to 1e15 print with one decimal; others print with %f where it shows them, and
  // otherwise in exponent form with 17 significant digits, since %f shows 0.0000002 as 0.000000.
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, false), c.text) << c.value;
  EXPECT_EQ(formatNumber(NAN, true), "nan");
}

TEST(Numbers, MaxCompressedSize) {
  EXPECT_EQ(maxCompressedSize(0), 11u);
  // 16384 bytes of input give a bound of 16400.
  EXPECT_EQ(maxCompressedSize(1 << 14), (1u << 14) + 4 + 1 + 11);
}

TEST(Random, SeedRepeatsAndRangesHold) {
  seedRandom(1234);
  double a = randomUnit();
  float b = randomUnitFloat();
  double c = randomBipolar();
  // Reseeding with 1234 and calling in the same order repeats each value.
  seedRandom(1234);
  EXPECT_EQ(randomUnit(), a);
  EXPECT_EQ(randomUnitFloat(), b);
  EXPECT_EQ(randomBipolar(), c);
  // Over 1000 draws randomUnit stays within 0..1 and randomBipolar within -1..1.
  for (int i = 0; i < 1000; ++i) {
    double u = randomUnit();
    double p = randomBipolar();
    ASSERT_TRUE(u >= 0.0 && u <= 1.0);
    ASSERT_TRUE(p >= -1.0 && p <= 1.0);
  }
}

TEST(Random, DisabledGeneratorsReturnZero) {
  // Disabling is permanent for the process, so it happens in a child process.
  EXPECT_EXIT(
      {
        disableRandom();
        seedRandom(7);
        bool zero = randomUnit() == 0.0 && randomUnitFloat() == 0.0f &&
                    randomBipolar() == 0.0 && randomBipolarFloat() == 0.0f;
        std::exit(zero ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Signals, AnIgnoredSignalIsToldApartFromAHandledOne) {
  struct sigaction before {};
  // The current action is saved and put back at the end so later tests see SIGUSR2 as before.
  ASSERT_EQ(sigaction(SIGUSR2, nullptr, &before), 0);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &action, nullptr), 0);
  EXPECT_TRUE(signalIgnored(SIGUSR2));
  action.sa_handler = SIG_DFL;
  ASSERT_EQ(sigaction(SIGUSR2, &action, nullptr), 0);
  // SIG_DFL is not counted as ignored.
  EXPECT_FALSE(signalIgnored(SIGUSR2));
  sigaction(SIGUSR2, &before, nullptr);
}

TEST(Clock, TimesAdvance) {
  double wall = getTimeMs();
  double steady = getSteadyTimeSeconds();
  // A 2 ms sleep lets the steady clock advance strictly; the wall clock is only checked not to go
  // back.
  sleepMs(2);
  EXPECT_GE(getTimeMs(), wall);
  EXPECT_GT(getSteadyTimeSeconds(), steady);
  // Seconds of system time and getTimeMs agree within one second.
  EXPECT_NEAR(getSystemTimeSeconds() * 1000.0, getTimeMs(), 1000.0);
  // debugPrintf must take a printf-style call; its output is not checked.
  debugPrintf("%s %d", "ignored", 1);
}

}  // namespace
