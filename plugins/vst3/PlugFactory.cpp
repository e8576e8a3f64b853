// The module's entry surface: the factory with its three classes. Nothing else happens
// when the module is entered or left.
#include <cstring>

#include "BoundaryGuard.h"
#include "EngineProtocol.h"
#include "PlugController.h"
#include "PlugIds.h"
#include "PlugProcessor.h"
#include "PluginCompatibility.h"
#include "vst3/ModuleExports.h"
#include "vst3/PluginFactory.h"
#include "vst3/Strings.h"

using namespace Steinberg;

namespace {

PClassInfo2 classInfo(const InterfaceId& cid, const char* category, const char* name, uint32 flags,
                      const char* subCategories) {
  PClassInfo2 info{};
  // The class id bytes are copied verbatim into the fixed-size cid field.
  std::memcpy(info.cid, cid.data(), sizeof info.cid);
  info.cardinality = PClassInfo::kManyInstances;
  fillString8(info.category, sizeof info.category, category);
  fillString8(info.name, sizeof info.name, name);
  info.classFlags = flags;
  fillString8(info.subCategories, sizeof info.subCategories, subCategories);
  fillString8(info.version, sizeof info.version, zelvane::kPluginVersion);
  fillString8(info.sdkVersion, sizeof info.sdkVersion, zelvane::kPluginSdkVersion);
  return info;
}

void registerClasses(CPluginFactory& factory) {
  const std::string product = zelvane::kProductDescriptor.productName;
  // The processor is listed as an instrument synth under the product name, and the controller
  // under the product name plus "Controller".
  factory.registerClass(classInfo(zelvane::kProcessorClassId, "Audio Module Class", product.c_str(), 0,
                                  "Instrument|Synth"),
                        &zelvane::PlugProcessor::createInstance);
  factory.registerClass(classInfo(zelvane::kControllerClassId, "Component Controller Class",
                                  (product + "Controller").c_str(), 0, ""),
                        &zelvane::PlugController::createInstance);
  // Only the compatibility class carries kDistributable.
  factory.registerClass(classInfo(zelvane::kCompatibilityClassId, "Plugin Compatibility Class",
                                  product.c_str(), kDistributable, ""),
                        &zelvane::PluginCompatibility::createInstance);
}

}  // namespace

// Loading and unloading the module do no work and always report success.
bool InitModule() { return true; }
bool DeinitModule() { return true; }

VST3_EXPORT IPluginFactory* GetPluginFactory() {
  // An exception while building the factory gives the host a null factory.
  return zelvane::noThrow(static_cast<IPluginFactory*>(nullptr), [] {
    PFactoryInfo info{};
    fillString8(info.vendor, sizeof info.vendor, zelvane::kProductDescriptor.vendor);
    fillString8(info.url, sizeof info.url, zelvane::kMakerUrl);
    fillString8(info.email, sizeof info.email, zelvane::kMakerEmail);
    // kUnicode marks the classes as using UTF-16 strings.
    info.flags = PFactoryInfo::kUnicode;
    return CPluginFactory::shared(info, &registerClasses);
  });
}
