// The standalone program as the tests run it: the same start, with the dialog tool that
// KORVIX_TEST_DIALOG_TOOL names in place of the desktop's, so that file dialogs and
// message boxes answer as the test wants.
#include <cstdlib>

#include "EngineCommand.h"
#include "StandaloneMain.h"
#include "ZVK/Paths.h"

namespace {

[[maybe_unused]] const bool delegateInstalled = (installStandaloneDelegate(&engineCommand), true);

}  // namespace

int main(int argc, char** argv) {
  useLocalConfigurationRoot();
  if (const char* tool = std::getenv("KORVIX_TEST_DIALOG_TOOL"); tool && *tool) {
    zelvane::systemLocations().zenityPath = tool;
    zelvane::systemLocations().kdialogPath = tool;
  }
  return runStandalone(argc, argv, &engineCommand);
}
