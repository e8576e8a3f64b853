#pragma once
// The module's entry surface: the exported entry object, the plug-in factory and the
// descriptor of the one plug-in the module offers.
#include "clap/ClapCore.h"

// The one symbol the module exports, under the version node "CLAP_ABI_1.0".
extern "C" const clap_plugin_entry_t clap_entry;

namespace zelvane {

// The descriptor; its id is filled in by the entry's init. Any thread.
const clap_plugin_descriptor_t* clapDescriptor();
// Writes the descriptor's id from the product record. Any thread.
void fillDescriptor();

}  // namespace zelvane
