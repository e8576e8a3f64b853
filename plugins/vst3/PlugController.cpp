#include "PlugController.h"

namespace zelvane {

Steinberg::FUnknown* PlugController::createInstance(void*) {
  return static_cast<Steinberg::Vst::IEditController*>(new PlugController);
}

}  // namespace zelvane
