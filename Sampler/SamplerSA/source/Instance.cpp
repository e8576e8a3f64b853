/*
 * Runs the lifetime of the processing context. init creates the default settings and both idle
 * dispatchers, and resetStaticDSP swaps the settings record. The forwarding methods reach the
 * dispatchers only once they exist, so calls before init do nothing and removals report false. The
 * lifecycle methods log their entry and exit with the object's address.
 */
#include "Instance.h"

#include <cstdio>
#include <string>

#include "ZVK/ConsoleLogger.h"

namespace zelvane {

void Instance::logEdge(const char* what, const char* edge) const {
  // 32 bytes hold the at most 16 hex digits of a 64-bit address plus the terminator.
  char address[32];
  std::snprintf(address, sizeof address, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
  logInfo(std::string("Instance::") + what + " 0x" + address + " " + edge);
}

Instance::~Instance() {
  logEdge("dtor()", "in");
  delete dspInfo_;
  delete guiIdle_;
  delete nonGuiIdle_;
  logEdge("dtor()", "out");
}

void Instance::init() {
  logEdge("init()", "in");
  dspInfo_ = new DSPInfo(44100, 512);
  guiIdle_ = new GUIIdleGenerator(60.0);
  nonGuiIdle_ = new NonGUIIdleGenerator();
  logEdge("init()", "out");
}

void Instance::resetStaticDSP(int32_t rate, int32_t block) {
  logEdge("resetStaticDSP()", "in");
  logInfo("with " + std::to_string(rate) + ", " + std::to_string(block));
  delete dspInfo_;
  dspInfo_ = new DSPInfo(static_cast<uint32_t>(rate), static_cast<uint32_t>(block));
  logEdge("resetStaticDSP()", "out");
}

void Instance::setOffline(bool offline) {
  // Stored as 1 or 0 in the record; before init there is no record and the flag is dropped.
  if (dspInfo_) dspInfo_->offline = offline ? 1 : 0;
}

void Instance::tickGUIIdle() {
  if (guiIdle_) guiIdle_->tick();
}

void Instance::tickNonGUIIdle() {
  if (nonGuiIdle_) nonGuiIdle_->tick();
}

void Instance::addGUIIdleListener(GUIIdleListener* listener) {
  if (guiIdle_) guiIdle_->addListener(listener);
}

void Instance::addNonGUIIdleListener(NonGUIIdleListener* listener) {
  if (nonGuiIdle_) nonGuiIdle_->addListener(listener);
}

bool Instance::removeGUIIdleListener(GUIIdleListener* listener) {
  return guiIdle_ && guiIdle_->removeListener(listener);
}

bool Instance::removeNonGUIIdleListener(NonGUIIdleListener* listener) {
  return nonGuiIdle_ && nonGuiIdle_->removeListener(listener);
}

}  // namespace zelvane
