#pragma once
// The engine contract as the plug-in modules and the standalone program see it: the
// records and opcodes of the engine, and this product's own record.
#include "CadenzoProtocol.h"

namespace zelvane {

// This product's record, one copy per module.
extern const ProductDescriptor kProductDescriptor;

// An "E:" line "engine error:" and the status, for a status other than 0.
void logEngineStatus(int32_t status);

}  // namespace zelvane
