#pragma once
// Free functions every deliverable compiles in: clocks, files, path texts,
// locale-independent numbers, string helpers and the process-wide random source.
// None keeps state (but the random flag), none locks, none throws on bad input:
// failures come back as false, a null buffer, 0 or an empty text.
// Every function may be called from any thread.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <istream>

#include "ZVK/zvnstring.h"

namespace zelvane {

// Clock, sleep and debug output.
double getTimeMs();  // wall clock, milliseconds
void sleepMs(int ms);
void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
double getSystemTimeSeconds();
double getSteadyTimeSeconds();

// Files. Paths are used unchanged.

// Every data or user file is opened through these two, so that a path naming a FIFO, a
// device or a folder is refused instead of blocking the caller or feeding it endless
// bytes. The open itself never blocks (O_NONBLOCK, cleared once the file is known to be
// regular); close-on-exec is always added. `flags` are open(2) flags. The descriptor, or
// -1 with errno set (EISDIR for a folder, EINVAL for anything else that is not regular).
int openRegularFile(const zvnstring& path, int flags, mode_t mode = 0666);
// The same as a stdio stream; `mode` is one of "rb", "wb", "ab", "r+b", "w+b" (the "b"
// may be left out). Null when refused or for any other mode.
FILE* openRegularFileStream(const zvnstring& path, const char* mode);
// A read-only ("rb") stream of a regular file with its size; null when refused.
FILE* openRegularFileForReading(const zvnstring& path, uint64_t& size);
// True when the path names a regular file (symbolic links followed).
bool isRegularFile(const zvnstring& path);
// Why a file could not be opened, from the errno that opening left.
enum class OpenFailure { kMissing, kNoPermission, kNotAFile, kOther };
OpenFailure classifyOpenFailure(int error);
// The same in words for the user: "The file does not exist", "The file cannot be read:
// permission denied", "This is not a regular file" or "The file cannot be opened".
zvnstring describeOpenFailure(int error);
// Why a shared library's path may not be handed to the loader, in the words above: the
// loader would wait for ever on a FIFO, so only a regular file is loaded. Empty when it
// may be: a regular file, or a name without a slash, which the loader looks for in its
// own folders.
zvnstring libraryPathRefusal(const zvnstring& path);

bool fileExists(const zvnstring& path);
bool pathExists(const zvnstring& path);

// Whether the signal is ignored now: one ignored when the program started (nohup, a
// script's background job) is left so by whoever would watch it. Any thread.
bool signalIgnored(int signal);
int64_t getFileModificationTime(const zvnstring& path);  // 0 when stat fails
uint64_t getFileSize(const zvnstring& path);             // 0 when stat fails

// Reads a whole file into a zero-padded buffer whose length is a multiple of 16 and
// holds at least `pad` zero bytes after the data; on return `pad` is the actual
// padding. Release with freeBuffer. Null when the file cannot be read.
uint8_t* binFileInternalize(const zvnstring& path, uint64_t& size, uint64_t& pad);
bool binFileInternalize(const zvnstring& path, std::vector<uint8_t>& bytes);
uint8_t* allocateBuffer(uint64_t bytes);
void freeBuffer(uint8_t* buffer);

// True only when every byte was written, flushed and the file closed cleanly.
bool writeFile(const zvnstring& path, const void* data, uint64_t bytes);
// Writes the bytes to a new file in the folder of `path` and renames it over `path`, so
// that a failed write (a full disk, a crash) leaves the previous file whole. The new file
// keeps the old one's permissions. False with errno set when the file was not replaced
// (the temporary file is removed again). The new file is named `path` + ".tmp" + the
// process id + "_" + a serial number until it is renamed.
bool replaceFile(const zvnstring& path, const void* data, uint64_t bytes);
// Removes, in `folder`, the new files of replaceFile whose process no longer runs (it was
// killed while writing): they would otherwise stay for ever. Files of a process that runs
// are kept. The paths removed.
StringList removeStaleReplacements(const zvnstring& folder);
// Renames a file that cannot be used to `path` + ".damaged-" + the local date and time
// ("20240131-235959", with "-2", "-3", ... added when that name is taken), which keeps
// it for the user and out of the program's way. The new path; "" with errno set when the
// file could not be renamed.
zvnstring setFileAside(const zvnstring& path);
bool readTextFileLines(const zvnstring& path, StringList& lines);
bool readTextFile(const zvnstring& path, zvnstring& text);
bool readKeyValueFile(const zvnstring& path, StringMap& map, char separator, bool skipComments);
// One line ending in LF, CR or CR LF; false when there is none left.
bool readLine(std::istream& in, zvnstring& line);

// Path texts; '/' and '\' both separate where it matters.
bool isRelativePath(const zvnstring& path);
zvnstring getFileExtension(const zvnstring& path);
zvnstring removeFileExtension(const zvnstring& path);
zvnstring getFileName(const zvnstring& path);
zvnstring getDirectoryName(const zvnstring& path);
void sanitizeFileName(zvnstring& text);
// The source comes first. As both arguments are texts, the order is told by constness:
// a source that is a literal, a temporary or const works, and a call with two writable
// texts does not compile (wrap the source in std::as_const, also to convert in place).
void makeForwardSlashes(const zvnstring& text, zvnstring& result);
void makeForwardSlashes(zvnstring& text, zvnstring& result) = delete;
void assignForwardSlashes(const char* text, zvnstring& result);
void makeForwardSlashesWide(const zvnwstring& text, zvnwstring& result);

// Text.
void removeLineBreaks(zvnstring& text);
void removeLineBreaksWide(zvnwstring& text);
void trimLeadingSpaces(const zvnstring& text, zvnstring& result);
void trimTrailingSpaces(const zvnstring& text, zvnstring& result);
void trimWhitespace(const zvnstring& text, zvnstring& result);
void toLowerCase(const zvnstring& text, zvnstring& result);
void toUpperCase(const zvnstring& text, zvnstring& result);
// Appends the pieces between separators; the separator must not be empty.
void splitString(const zvnstring& text, const zvnstring& separator, StringList& list);
void splitStringView(size_t length, const char* text, size_t separatorLength,
                     const char* separator, StringList& list);
void splitWideString(const zvnwstring& text, const zvnwstring& separator, WideStringList& list);
void splitWideStringView(size_t length, const char32_t* text, size_t separatorLength,
                         const char32_t* separator, WideStringList& list);
void replaceAll(const zvnstring& text, zvnstring& result, const zvnstring& from,
                const zvnstring& to);
void replaceAllWide(const zvnwstring& text, zvnwstring& result, const zvnwstring& from,
                    const zvnwstring& to);
zvnstring escapeXML(const zvnstring& text);
bool splitLines(const zvnstring& text, StringList& lines, int skipEmpty);
uint64_t maxCompressedSize(uint64_t n);

// Locale-independent numbers ('.' or ',' as decimal point).
double parseNumber(const char* text, const char** end);
bool parseDouble(const char* text, double& value);
bool parseFloat(const char* text, float& value);
zvnstring formatNumber(double value, bool commaToPoint);

// Random numbers from the C library generator, which locks: start-up code only (the
// audio path draws from a RandomSource of its own).
void disableRandom();
// Whether disableRandom was called. Any thread.
bool randomIsDisabled();
double randomUnit();
float randomUnitFloat();
double randomBipolar();
float randomBipolarFloat();
void seedRandom(int seed);

}  // namespace zelvane
