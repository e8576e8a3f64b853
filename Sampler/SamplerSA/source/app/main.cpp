// korvix-md-standalone: the instrument as a program of its own, with its audio and MIDI
// devices and a GTK window around the engine's editor.
#include <cstdlib>

#include "EngineCommand.h"
#include "StandaloneMain.h"
#include "ZVK/Paths.h"

namespace {

// The delegate exists before main runs, as the shell expects.
[[maybe_unused]] const bool delegateInstalled = (installStandaloneDelegate(&engineCommand), true);

}  // namespace

int main(int argc, char** argv) {
  // A local installation (a build folder) keeps its system-level configurations under a
  // root of its own instead of "/opt".
  if (const char* root = std::getenv("KORVIX_SYSTEM_CONFIG_ROOT"); root && *root)
    zelvane::systemLocations().systemConfigRoot = root;
  return runStandalone(argc, argv, &engineCommand);
}
