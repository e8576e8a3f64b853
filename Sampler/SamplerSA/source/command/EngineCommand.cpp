// The command interface's entry point: makes the manager on first use, runs the command,
// turns an escaping exception into a failure, and ends the manager after shut-down.
#include "EngineCommand.h"

#include <exception>
#include <string>

#include "EngineManager.h"
#include "ZVK/ConsoleLogger.h"

int32_t engineCommand(int32_t command, void* p, uint32_t* out, int32_t a, int32_t b, int32_t c, float x) {
  int32_t result = KX_ENGINE_RESULT_FAILED;
  try {
    zelvane::EngineManager* manager = zelvane::EngineManager::getInstance();
    if (manager) result = manager->dispatch(command, p, out, a, b, c, x);
  } catch (const std::exception& error) {
    zelvane::logError("engineCommand " + std::to_string(command) + " failed: " + error.what());
  } catch (...) {
    zelvane::logError("engineCommand " + std::to_string(command) + " failed: unknown exception");
  }
  if (command == KX_ENGINE_SHUTDOWN && zelvane::EngineManager::peekInstance())
    zelvane::EngineManager::deleteInstance();
  return result;
}
