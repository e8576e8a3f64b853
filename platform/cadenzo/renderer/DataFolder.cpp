/*
 * Checks, before a render, that the instrument's data folder is an existing directory the process
 * can read and enter, and that any chip-profile bank inside it is a non-empty file the bank loader
 * accepts. Each check returns an empty string when all is well, or one message with the path shown
 * through shownText.
 */
#include "DataFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CadenzoProtocol.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/ShownText.h"
#include "chips/ChipProfileBank.h"

namespace cadenzo {

std::string checkDataFolder(const std::string& folder) {
  struct stat status {};
  std::string problem;
  // Only a missing name or a non-directory path component gets the plain wording; any other stat
  // failure reports the system's text for errno.
  if (stat(folder.c_str(), &status) != 0)
    problem = errno == ENOENT || errno == ENOTDIR ? "there is no such folder" : std::strerror(errno);
  else if (S_ISREG(status.st_mode))
    problem = "it is a file, not a folder";
  else if (!S_ISDIR(status.st_mode))
    problem = "it is not a folder";
  else if (access(folder.c_str(), R_OK | X_OK) != 0)
    problem = "the folder cannot be read: permission denied";
  return problem.empty() ? problem : "cannot use the data folder " + zelvane::shownText(folder) + ": " + problem;
}

std::string checkBank(const std::string& folder) {
  const std::string bank = folder + "/" + zelvane::kBankFileName;
  struct stat status {};
  // lstat looks at the name itself, so only a missing name counts as no bank; a dangling link or
  // any other failure goes on to the open, which reports it.
  if (lstat(bank.c_str(), &status) != 0 && errno == ENOENT) return {};
  std::string problem;
  // Opened as the instrument opens it: a FIFO is looked at, never read.
  const int file = zelvane::openRegularFile(bank, O_RDONLY);
  if (file < 0) {
    problem = zelvane::describeOpenFailure(errno);
  } else {
    // The size comes from the opened descriptor; the loader then reads the bank again by its path.
    const bool empty = fstat(file, &status) == 0 && status.st_size == 0;
    close(file);
    ChipProfileBank profiles;
    if (empty)
      problem = "The file is empty";
    else if (!loadChipProfileBank(bank.c_str(), profiles))
      problem = "The file is not a chip-profile bank";
  }
  return problem.empty() ? problem : zelvane::shownText(bank) + ": " + problem + "; the default chip profile applies";
}

}  // namespace cadenzo
