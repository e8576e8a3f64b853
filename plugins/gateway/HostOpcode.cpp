// The host callback registered when a front end stores none of its own.
#include <string>

#include "EngineMessage.h"
#include "OVKAWrapper.h"
#include "ZVK/ConsoleLogger.h"

namespace zelvane {

int32_t KTX_HostOpcode(int32_t id, void* p1, void* p2, int32_t i1, int32_t /*i2*/, int32_t /*i3*/,
                       float /*f*/, void* /*user*/) {
  switch (id) {
    case HOSTOP_MESSAGE_BOX:
      tellEngineMessage(p1, p2, i1);
      return kHostAnswerHandled;
    case 4097:
    case 4098:
    case 4099:
    case HOSTOP_PARAMS_CHANGED:
    case HOSTOP_LATENCY_CHANGED:
    case 8197:
    case HOSTOP_RESIZE:
    case HOSTOP_VOICE_COUNT:
      return kHostAnswerHandled;
  }
  logError("KTX_HostOpcode unknown id:" + std::to_string(id));
  return kHostAnswerUnknown;
}

int32_t KTX_HostOpcodeWithUser(void* user, int32_t id, void* p1, void* p2, int32_t i1, int32_t i2,
                               int32_t i3, float f) {
  return KTX_HostOpcode(id, p1, p2, i1, i2, i3, f, user);
}

}  // namespace zelvane
