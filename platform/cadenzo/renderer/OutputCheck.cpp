#include "OutputCheck.h"

#include <sys/stat.h>

#include "ZVK/ShownText.h"

namespace cadenzo {

std::string checkOutput(const std::string& out, const std::vector<RenderInput>& inputs) {
  struct stat output {};
  // An output that does not exist yet is no input; one that cannot be looked at is left
  // to the open, which says why.
  if (stat(out.c_str(), &output) != 0) return {};
  const std::string shownOut = zelvane::shownText(out);
  if (!S_ISREG(output.st_mode)) return "cannot write " + shownOut + ": the output must be a regular file";
  for (const RenderInput& input : inputs) {
    struct stat read {};
    if (input.path.empty() || stat(input.path.c_str(), &read) != 0) continue;
    if (read.st_dev == output.st_dev && read.st_ino == output.st_ino)
      return "cannot write " + shownOut + ": it is " + input.what + " " + zelvane::shownText(input.path) +
             ", which this render reads; writing it would destroy it";
  }
  return {};
}

}  // namespace cadenzo
