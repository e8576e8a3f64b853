#pragma once
// Runs an outside tool (for example soxi) with an argument vector and returns its exit
// status and what it wrote on standard output and standard error, or starts one that
// runs beside the test.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

struct ToolResult {
  int status = -1;     // exit status, -1 when the tool could not be run
  std::string output;  // standard output
  std::string errors;  // standard error (warnings land here)
};

inline void readUntilEnd(int fd, std::string& text) {
  char buffer[4096];
  ssize_t count;
  while ((count = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, count);
  close(fd);
}

inline ToolResult runTool(const std::vector<std::string>& arguments) {
  ToolResult result;
  // Standard error goes to a file, so that reading both pipes in turn cannot stall.
  char errorsPath[] = "/tmp/korvix-tool-errors-XXXXXX";
  const int errorsFd = mkstemp(errorsPath);
  if (errorsFd < 0) return result;
  unlink(errorsPath);
  int ends[2];
  if (pipe(ends) != 0) {
    close(errorsFd);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errorsFd, 2);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  readUntilEnd(ends[0], result.output);
  if (error == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  lseek(errorsFd, 0, SEEK_SET);
  readUntilEnd(errorsFd, result.errors);
  return result;
}

// Starts an outside tool that runs beside the test (a server, a recorder) with its output
// thrown away; its process id, -1 when it could not be started.
inline pid_t startQuietTool(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// True when an executable of that name lies in a folder of PATH.
inline bool toolAvailable(const std::string& name) {
  const char* path = getenv("PATH");
  std::string folders = path ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace testing_support
