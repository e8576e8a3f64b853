/*
 * Exports the CLAP entry object and the factory behind it, which offers a single instrument. The
 * host calls entry_init first, and that call writes the descriptor's id. After that, every factory
 * query answers the same descriptor, and create_plugin builds an instance only when a compatible
 * host asks for exactly that id. Each factory function is wrapped by guarded.
 */
#include "ClapEntry.h"

#include <cstdio>
#include <cstring>

#include "BoundaryGuard.h"
#include "ClapPlugin.h"
#include "EngineProtocol.h"

namespace zelvane {

namespace {

constexpr const char* kHelpUrl = "https://zelvane.example/korvix-md/help";
constexpr const char* kManualUrl = "https://zelvane.example/korvix-md/manual";
// The feature list ends with a null pointer, which is how its reader finds the end.
constexpr const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, nullptr};

// "com." + vendor + "." + product, written by fillDescriptor.
char g_descriptorId[128];

const clap_plugin_descriptor_t g_descriptor = {
    CLAP_VERSION_INIT,
    g_descriptorId,
    kProductDescriptor.productName,
    kProductDescriptor.vendor,
    kHelpUrl,
    kManualUrl,
    kHelpUrl,
    "2.1.2.4",
    "16-bit four operator FM synthesizer",
    kFeatures,
};

uint32_t factory_get_plugin_count(const clap_plugin_factory_t*) { return 1; }

// One plug-in: every index answers the same descriptor.
const clap_plugin_descriptor_t* factory_get_plugin_descriptor(const clap_plugin_factory_t*, uint32_t) {
  return &g_descriptor;
}

const clap_plugin_t* factory_create_plugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                           const char* pluginId) {
  if (!host || !pluginId || !clap_version_is_compatible(host->clap_version)) return nullptr;
  // Compared against g_descriptor.id, so this matches only after fillDescriptor has written the
  // id.
  if (std::strcmp(pluginId, g_descriptor.id) != 0) return nullptr;
  return my_plug_create(host);
}

const clap_plugin_factory_t g_factory = {
    guarded<factory_get_plugin_count>,
    guarded<factory_get_plugin_descriptor>,
    guarded<factory_create_plugin>,
};

bool entry_init(const char*) {
  fillDescriptor();
  return true;
}

void entry_deinit() {}

const void* entry_get_factory(const char* factoryId) {
  // A null or unknown factory id gets null, which tells the host that no such factory exists.
  if (factoryId && std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0) return &g_factory;
  return nullptr;
}

}  // namespace

const clap_plugin_descriptor_t* clapDescriptor() { return &g_descriptor; }

// Both texts fit their 64-byte fields, so the precision only keeps the compiler sure of it.
void fillDescriptor() {
  // Each part is cut at 61 characters: 4 + 61 + 1 + 61 = 127 characters, plus the terminating
  // zero, exactly fill the 128-byte buffer.
  std::snprintf(g_descriptorId, sizeof g_descriptorId, "com.%.61s.%.61s", kProductDescriptor.vendor,
                kProductDescriptor.productName);
}

}  // namespace zelvane

// Default visibility keeps this symbol findable by the host even when the build hides all others.
extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    zelvane::entry_init,
    zelvane::entry_deinit,
    zelvane::entry_get_factory,
};
