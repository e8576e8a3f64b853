#pragma once
// Opens a process log in a temporary folder for one test and reads back what was logged.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "ZVK/ConsoleLogger.h"

namespace testing_support {

// Level letter and text ("E:text") of every line of a log file after the first `skip`.
inline std::vector<std::string> readLogEntries(const std::string& path, size_t skip) {
  std::vector<std::string> result;
  std::ifstream in(path);
  size_t number = 0;
  for (std::string line; std::getline(in, line); ++number) {
    if (number < skip) continue;
    size_t at = 0;
    for (int colon = 0; colon < 4 && at != std::string::npos; ++colon) at = line.find(':', at + 1);
    result.push_back(at == std::string::npos ? line : line.substr(0, 2) + line.substr(at + 1));
  }
  return result;
}

class LogCapture {
 public:
  LogCapture() : logger_(std::make_unique<zelvane::ConsoleLogger>()) {
    logger_->open(path());
    headerLines_ = lines().size();
  }

  std::string path() const { return dir_.file("capture.log"); }

  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::ifstream in(path());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }

  // Level letter and text of every line logged since the header, e.g. "E:text".
  std::vector<std::string> entries() const { return readLogEntries(path(), headerLines_); }

 private:
  TempDir dir_;
  std::unique_ptr<zelvane::ConsoleLogger> logger_;
  size_t headerLines_ = 0;
};

}  // namespace testing_support
