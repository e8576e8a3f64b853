#include "PlugController.h"

#include "BoundaryGuard.h"

namespace zelvane {

Steinberg::FUnknown* PlugController::createInstance(void*) {
  // Returns null instead of letting a construction exception reach the host.
  return noThrow(static_cast<Steinberg::FUnknown*>(nullptr),
                 [] { return static_cast<Steinberg::Vst::IEditController*>(new PlugController); });
}

}  // namespace zelvane
