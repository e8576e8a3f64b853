#pragma once
// The log file of a plug-in module: one per process, in the per-user support folder,
// named after the product, the plug-in format and the host program.
#include "EngineProtocol.h"
#include "ZVK/zvnstring.h"

namespace zelvane {

class OVKAWrapper;

// "_VST3", "_CLAP" and the others by WrapperType; "" for an unknown type.
const char* wrapperSuffix(int32_t wrapperType);

// Support folder + "/" + product + suffix + "_" + host name [+ "_Multi"] + ".log", where
// the host name is the executable's file name cut before its last '.'. "" when the
// support folder is "" (it could not be made): no log then, rather than one at the root.
zvnstring moduleLogPath(const ProductDescriptor& product, int32_t wrapperType,
                        const zvnstring& executablePath, const zvnstring& supportFolder);

// Opens the module log for the starting wrapper (its host kind gives the format suffix),
// replacing and closing a logger installed before. Control thread.
void initModuleLog(const ProductDescriptor* product, const OVKAWrapper* wrapper);

// Runs initModuleLog for the first caller of the process only; concurrent first callers
// wait for it. Control thread.
void initModuleLogOnce(const ProductDescriptor* product, const OVKAWrapper* wrapper);

// Closes the module log and lets the next start open it again; the module's static
// clean-up does the same when the module is unloaded. Control thread.
void closeModuleLog();

}  // namespace zelvane
