// The host callback registered when a front end stores none of its own.
#include <string>

#include "OVKAWrapper.h"
#include "ZVK/ConsoleLogger.h"

namespace zelvane {

namespace {

const char* messageBoxPrefix(int32_t kind) {
  switch (kind) {
    case 0: return "ENGINE INFO: Title:";
    case 1: return "ENGINE WARNING: Title:";
    case 2: return "ENGINE ERROR: Title:";
  }
  return nullptr;
}

std::string textOf(const void* text) { return text ? static_cast<const char*>(text) : ""; }

}  // namespace

int32_t KTX_HostOpcode(int32_t id, void* p1, void* p2, int32_t i1, int32_t /*i2*/, int32_t /*i3*/,
                       float /*f*/, void* /*user*/) {
  switch (id) {
    case HOSTOP_MESSAGE_BOX:
      if (const char* prefix = messageBoxPrefix(i1)) logInfo(prefix);
      logInfo(textOf(p1) + " Content:" + textOf(p2));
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
