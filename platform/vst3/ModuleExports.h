#pragma once
// The three symbols a host looks up in a module, and the module's own start and end.
// A module built with korvix_add_vst3_bundle gets ModuleEntry and ModuleExit from
// module/ModuleMain.cpp; it defines GetPluginFactory, InitModule and DeinitModule.
#include "IPluginFactory.h"

#define VST3_EXPORT extern "C" __attribute__((visibility("default")))

VST3_EXPORT Steinberg::IPluginFactory* GetPluginFactory();
VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle);
VST3_EXPORT bool ModuleExit();

// Run by the first ModuleEntry and by the ModuleExit that brings the count back to 0.
bool InitModule();
bool DeinitModule();

namespace Steinberg {
// The handle ModuleEntry received; null outside ModuleEntry .. ModuleExit.
void* moduleHandle();
}  // namespace Steinberg
