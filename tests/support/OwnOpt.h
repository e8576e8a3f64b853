#pragma once
// The plug-ins read their system-level configurations below /opt only. A test that runs
// a host as a separate program gives it a folder of its own as /opt: the program runs in
// a private mount namespace (unshare -Urm) with that folder bound over /opt.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RunTool.h"

namespace testing_support {

// Runs the command with `folder` mounted over /opt, killed after `seconds`.
inline ToolResult runWithOwnOpt(const std::string& folder, const std::vector<std::string>& command,
                                int seconds = 20) {
  std::vector<std::string> arguments{"timeout",  "-s", "KILL", std::to_string(seconds), "unshare", "-Urm",
                                     "sh",       "-c", "mount --bind \"$1\" /opt && shift && exec \"$@\"",
                                     "sh",       folder};
  arguments.insert(arguments.end(), command.begin(), command.end());
  return runTool(arguments);
}

// False where the tools are missing or private mount namespaces are refused.
inline bool ownOptAvailable(const std::string& folder) {
  return toolAvailable("unshare") && toolAvailable("timeout") && runWithOwnOpt(folder, {"true"}).status == 0;
}

// The VST 3 scanner of the distribution's package (Debian ardour), which keeps it in its
// versioned library folder; "" when it is not installed.
inline std::string findVst3Scanner() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error)) {
    if (entry.path().filename().string().rfind("ardour", 0) != 0) continue;
    const std::filesystem::path scanner = entry.path() / "ardour-vst3-scanner";
    if (access(scanner.c_str(), X_OK) == 0) return scanner.string();
  }
  return {};
}

}  // namespace testing_support
