// A module built the way the plug-in modules are, linking the common library: it tells
// where its copy of the process log stream pointer lives.
#include "ZVK/ConsoleLogger.h"

extern "C" __attribute__((visibility("default"))) void* logStreamAddress() {
  return &zelvane::g_pluginStream;
}
