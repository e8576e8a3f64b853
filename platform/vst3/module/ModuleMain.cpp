// ModuleEntry and ModuleExit of a Linux module: hosts may call ModuleEntry more than
// once; the module starts on the first call and ends when the calls are balanced.
#include "vst3/ModuleExports.h"

namespace {
int entryCount = 0;
void* handle = nullptr;
}  // namespace

void* Steinberg::moduleHandle() { return handle; }

VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle) {
  if (++entryCount > 1) return true;
  handle = sharedLibraryHandle;
  return InitModule();
}

VST3_EXPORT bool ModuleExit() {
  --entryCount;
  if (entryCount > 0) return true;
  if (entryCount < 0) {
    entryCount = 0;
    return false;
  }
  handle = nullptr;
  return DeinitModule();
}
