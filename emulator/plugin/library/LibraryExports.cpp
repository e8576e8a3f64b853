// The four C functions through which the engine finds and creates the instrument.
#include <cstdio>
#include <cstring>

#include "plugin/ChipWrap.h"

namespace {
constexpr int32_t kBlockIds[8] = {OVKA_BLOCK_CANVAS,       OVKA_BLOCK_MEDIA,       OVKA_BLOCK_STEP_DATA,
                                  OVKA_BLOCK_CURVE_DATA,   OVKA_BLOCK_KEYED_TEXT,  OVKA_BLOCK_SHARED_PARAMETERS,
                                  OVKA_BLOCK_ROUTE_TEXT,   OVKA_BLOCK_SAMPLE_DATA};
constexpr const char* kInstrumentName = "MD";

// Writes the value's bytes at a byte offset into info with memcpy, so a field is filled by its
// offset whatever its declared type or alignment.
template <typename T>
void put(OvkaPluginInfo* info, size_t offset, const T& value) {
  std::memcpy(reinterpret_cast<uint8_t*>(info) + offset, &value, sizeof(T));
}
// snprintf cuts the text to 255 characters plus the terminator, and the copy includes that
// terminator, so the target field needs strlen + 1 bytes.
void putText(OvkaPluginInfo* info, size_t offset, const char* format, const char* name) {
  char text[256];
  std::snprintf(text, sizeof(text), format, name);
  std::memcpy(reinterpret_cast<uint8_t*>(info) + offset, text, std::strlen(text) + 1);
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t getNumOvkaPlugins() { return 1; }

__attribute__((visibility("default"))) int32_t fillOvkaPluginInfo(int64_t index, OvkaPluginInfo* info) {
  // Only index 0 exists. Any other index returns 1 and leaves info untouched, while success
  // returns 0.
  if (index != 0) return 1;
  // The id is a fixed prefix followed by the instrument name.
  putText(info, offsetof(OvkaPluginInfo, id), "com.Zelvane.Emulator.%s", kInstrumentName);
  put(info, offsetof(OvkaPluginInfo, field256), int32_t{0});
  put(info, offsetof(OvkaPluginInfo, field260), int32_t{4});
  put(info, offsetof(OvkaPluginInfo, field448), int32_t{1});
  put(info, offsetof(OvkaPluginInfo, interfaceVersion), kOvkaInterfaceVersion);
  // Copies all eight ids, which is 32 bytes, so the count written below must stay at 8.
  put(info, offsetof(OvkaPluginInfo, blockIds), kBlockIds);
  put(info, offsetof(OvkaPluginInfo, blockIdCount), int32_t{8});
  put(info, offsetof(OvkaPluginInfo, field508), int32_t{1});
  putText(info, offsetof(OvkaPluginInfo, name), "%s", kInstrumentName);
  putText(info, offsetof(OvkaPluginInfo, category), "Emulator\t%s", kInstrumentName);
  put(info, offsetof(OvkaPluginInfo, sysexBlockId), int32_t{OVKA_BLOCK_SYSEX});
  put(info, offsetof(OvkaPluginInfo, field1408), int32_t{1});
  put(info, offsetof(OvkaPluginInfo, field1536), int32_t{2});
  const int32_t first[4] = {1, 3, 15, 4};
  const int32_t second[4] = {2, 1, 1, 1};
  put(info, offsetof(OvkaPluginInfo, field1540), first);
  put(info, offsetof(OvkaPluginInfo, field1556), second);
  return 0;
}

// Returns nullptr for a null id, a missing prefix or an unknown console name, and also when
// guardedCall catches a failed construction. Otherwise it returns the entry of the new instance.
__attribute__((visibility("default"))) OvkaEntry* newInstance(const char* id, OvkaHost* host) {
  const size_t prefix = std::strlen(kOvkaIdPrefix);
  if (!id || std::strncmp(id, kOvkaIdPrefix, prefix) != 0) return nullptr;
  // Only the console has chips; any other name would leave the instance without them.
  if (!acme::ChipWrap::knowsName(id + prefix)) return nullptr;
  // An instance that cannot be built (no memory for its consoles) is no instance.
  return zelvane::EnginePluginSDK::guardedCall("be created", static_cast<OvkaEntry*>(nullptr),
                                               [&] { return (new acme::ChipWrap(host, id + prefix))->entry(); });
}

// The entry must be one returned by newInstance: it is mapped back to its Plugin and deleted.
__attribute__((visibility("default"))) void deleteInstance(OvkaEntry* entry) {
  delete zelvane::EnginePluginSDK::Plugin::fromEntry(entry);
}
}
