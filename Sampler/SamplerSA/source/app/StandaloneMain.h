#pragma once
// The standalone program's start: hands the arguments to the host core, raises the
// open-file limit, forces the toolkit onto X11 and runs the GTK application; when its
// run loop returns (after Quit, the window's closing, or SIGTERM, SIGINT or SIGHUP), the
// delegate saves the preferences and shuts the host core down.
// Main thread, which becomes the GUI thread.
#include "EngineCommandFn.h"

// Installs the program's delegate, which issues its commands through `command`. Call
// once, before runStandalone.
void installStandaloneDelegate(EngineCommandFn command);
// A local installation (a build folder) keeps its system-level configurations under a
// root of its own, named by KORVIX_SYSTEM_CONFIG_ROOT, instead of "/opt".
void useLocalConfigurationRoot();
// The run loop's exit status.
int runStandalone(int argc, char** argv, EngineCommandFn command);
