/* The declarations are plain C: this file compiles them (and their layout checks) as C. */
#include "clap/ClapExtensions.h"

const clap_plugin_entry_t* korvix_clap_entry_type_check(const clap_plugin_entry_t* entry) { return entry; }
