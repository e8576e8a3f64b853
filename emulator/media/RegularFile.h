#pragma once
// Opens a file that outside data names, for reading, only when it is a regular file: a
// FIFO or a device must never block the caller or feed a parser. Any thread.
#include <cstdint>
#include <cstdio>

#include "ZVK/zvnstring.h"

namespace zelvane {

// A read-only stdio stream positioned at the start and the file's size, or null when the
// path cannot be opened or is not a regular file.
FILE* openRegularFile(const zvnstring& path, uint64_t& size);
// True when the path names a regular file (symbolic links followed).
bool isRegularFile(const zvnstring& path);

}  // namespace zelvane
