/*
 * Default module set-up: store context and settings, then run initialize.
 */
#include "Module.h"

namespace zelvane {

bool Module::init(Instance* instance, DSPInfo* dspInfo) {
  setContext(instance);
  dspInfo_ = dspInfo;
  initialize();
  return true;
}

}  // namespace zelvane
