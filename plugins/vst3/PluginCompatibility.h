#pragma once
// Tells the host which older class id this plug-in replaces, so that projects saved with
// the older plug-in open with this one.
#include <string>

#include "vst3/FObject.h"
#include "vst3/IPluginFactory.h"

namespace zelvane {

class PluginCompatibility : public Steinberg::ImplementsInterfaces<Steinberg::IPluginCompatibility> {
 public:
  static Steinberg::FUnknown* createInstance(void* context);

  // Control thread. Writes the text in one write of its length; answers that write's result.
  Steinberg::tresult getCompatibilityJSON(Steinberg::IBStream* stream) override;

  // The older plug-in's class id: "VST", the plug-in code and the first nine bytes of the
  // product name, as 32 upper-case hex digits. Any thread.
  static std::string oldClassId();
  // The JSON text: one entry with the processor's id as "New". Any thread.
  static std::string compatibilityJSON();
};

}  // namespace zelvane
