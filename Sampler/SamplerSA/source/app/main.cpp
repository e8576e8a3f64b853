// korvix-md-standalone: the instrument as a program of its own, with its audio and MIDI
// devices and a GTK window around the engine's editor.
#include "EngineCommand.h"
#include "StandaloneMain.h"

namespace {

// The delegate exists before main runs, as the shell expects.
[[maybe_unused]] const bool delegateInstalled = (installStandaloneDelegate(&engineCommand), true);

}  // namespace

int main(int argc, char** argv) {
  useLocalConfigurationRoot();
  return runStandalone(argc, argv, &engineCommand);
}
