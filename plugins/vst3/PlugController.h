#pragma once
// The edit controller of the VST 3 plug-in. For now only what the factory and the
// processor need of it: a class the factory creates and the processor names.
#include "vst3/EditController.h"

namespace zelvane {

class PlugController : public Steinberg::Vst::EditController {
 public:
  PlugController() = default;

  static Steinberg::FUnknown* createInstance(void* context);
};

}  // namespace zelvane
