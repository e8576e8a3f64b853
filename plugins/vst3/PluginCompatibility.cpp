/*
 * Builds the text that tells the host which older class id the processor's class id replaces, and
 * writes it to a host stream. The older id is made from three fixed bytes, the plug-in code and
 * part of the product name.
 */
#include "PluginCompatibility.h"

#include <cstring>

#include "BoundaryGuard.h"
#include "EngineProtocol.h"
#include "PlugIds.h"
#include "vst3/Strings.h"

namespace zelvane {

using namespace Steinberg;

FUnknown* PluginCompatibility::createInstance(void*) {
  return noThrow(static_cast<FUnknown*>(nullptr),
                 [] { return static_cast<IPluginCompatibility*>(new PluginCompatibility); });
}

std::string PluginCompatibility::oldClassId() {
  char bytes[16] = {'V', 'S', 'T'};
  const uint32_t code = kProductDescriptor.pluginCode;
  // Places the plug-in code most significant byte first: 0x11223344 gives bytes 3 to 6 as 0x11,
  // 0x22, 0x33, 0x44.
  for (int i = 0; i < 4; ++i) bytes[3 + i] = static_cast<char>(code >> (24 - 8 * i));
  // Bytes 7 to 15 take nine bytes of the name, so all sixteen bytes are filled.
  std::memcpy(bytes + 7, kProductDescriptor.productName, 9);
  InterfaceId id{};
  idFromText(idToText(bytes), id);
  return idToText(id.data());
}

std::string PluginCompatibility::compatibilityJSON() {
  const std::string newId = idToText(kProcessorClassId.data());
  const std::string oldId = oldClassId();
  return "[\n"
         "    {\n"
         "        \"New\": \"" + newId + "\",\n"
         "        \"Old\" : [\n"
         "          \"" + oldId + "\",\n"
         "          \"" + oldId + "\"\n"
         "        ]\n"
         "    }\n"
         "]\n";
}

tresult PluginCompatibility::getCompatibilityJSON(IBStream* stream) {
  // A null stream is refused before any text is built.
  if (!stream) return kInvalidArgument;
  return noThrow(tresult{kResultFalse}, [&] {
    std::string text = compatibilityJSON();
    return stream->write(text.data(), static_cast<int32>(text.size()), nullptr);
  });
}

}  // namespace zelvane
