/*
 * Hands the host core the program's arguments, prepares the process and the shared Application
 * object, and runs the GTK loop until it returns. End signals are turned into the Quit menu
 * command, so they take the same way out as the user's Quit. After the loop, the delegate's onQuit
 * runs while the editor host is still set, and only then is the host cleared.
 */
#include "StandaloneMain.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "Application.h"
#include "EditorHost.h"
#include "EndSignals.h"
#include "EngineCommand.h"
#include "GTKApplication.h"
#include "MyApplication.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/Paths.h"
#include "ZVK/System.h"

void installStandaloneDelegate(EngineCommandFn command) {
  Application::instance().setDelegate(new MyApplication(command));
}

void useLocalConfigurationRoot() {
  if (const char* root = std::getenv("KORVIX_SYSTEM_CONFIG_ROOT"); root && *root)
    zelvane::systemLocations().systemConfigRoot = root;
}

int runStandalone(int argc, char** argv, EngineCommandFn command) {
  std::vector<std::string> arguments(argv, argv + argc);
  command(KX_ENGINE_APP_ARGUMENTS_SET, &arguments, nullptr, 0, 0, 0, 0.0f);
  zelvane::setMaxFileHandles();
  // Set before the toolkit is initialised, since GDK reads it when it opens its display.
  setenv("GDK_BACKEND", "x11", 1);

  Application& application = Application::instance();
  application.setEngineCommand(command);
  zelvane::setEditorHost(&application);

  // A signal to end is a Quit: the program stores what it must and ends cleanly.
  watchEndSignals([](const char* name) {
    zelvane::logWarning(std::string("asked to end by ") + name);
    closeModalDialogs();
    Application::instance().executeMenuCommand("Application", "Quit");
  });
  GTKApplication toolkit;
  toolkit.init(argc, argv);
  const int status = toolkit.run();
  stopWatchingEndSignals();
  // Runs whatever ended the loop, storing the preferences and shutting the host core down.
  if (DelegateAdapter* delegate = application.getDelegate()) delegate->onQuit();
  zelvane::setEditorHost(nullptr);
  return status;
}
