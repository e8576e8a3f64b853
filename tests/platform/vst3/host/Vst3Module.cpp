/*
 * Loads a plug-in bundle's shared object with dlopen, resolves its three exported entry points,
 * runs ModuleEntry and keeps the factory it returns. unload undoes this in reverse order and is
 * called both on any failed load step and before each new load. moduleExit_ is stored only after
 * ModuleEntry succeeds, so ModuleExit runs only for a module whose entry succeeded. classes and
 * findClass read class records from the held factory.
 */
#include "Vst3Module.h"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <cstring>
#include <filesystem>

namespace vst3host {

using namespace Steinberg;

std::string Vst3Module::sharedObjectPath(const std::string& bundlePath) {
  std::filesystem::path bundle(bundlePath);
  // For example, "/p/Tiny.vst3/" has no filename, so it becomes "/p/Tiny.vst3". On an x86_64
  // machine the result is then "/p/Tiny.vst3/Contents/x86_64-linux/Tiny.so".
  if (!bundle.has_filename()) bundle = bundle.parent_path();  // a trailing '/'
  utsname machine{};
  uname(&machine);
  return (bundle / "Contents" / (std::string(machine.machine) + "-linux") /
          (bundle.stem().string() + ".so"))
      .string();
}

bool Vst3Module::load(const std::string& bundlePath, std::string& error) {
  // Loading again first drops any module already held.
  unload();
  const std::string path = sharedObjectPath(bundlePath);
  handle_ = dlopen(path.c_str(), RTLD_LAZY);
  if (!handle_) {
    const char* reason = dlerror();
    error = "cannot open " + path + ": " + (reason ? reason : "");
    return false;
  }
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle_, "ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(dlsym(handle_, "ModuleExit"));
  auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle_, "GetPluginFactory"));
  // Every failure branch falls through to the unload below, so nothing stays open.
  if (!entry || !exit || !getFactory) {
    error = "missing entry point in " + path;
  } else if (!entry(handle_)) {
    error = "ModuleEntry failed";
  } else {
    moduleExit_ = exit;
    factory_ = getFactory();
    if (factory_) return true;
    error = "GetPluginFactory returned null";
  }
  unload();
  return false;
}

// The order is factory release, then ModuleExit, then dlclose. The result is true whenever
// ModuleExit was never called.
bool Vst3Module::unload() {
  bool exitResult = true;
  if (factory_) {
    factory_->release();
    factory_ = nullptr;
  }
  if (moduleExit_) {
    exitResult = moduleExit_();
    moduleExit_ = nullptr;
  }
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
  return exitResult;
}

std::vector<PClassInfo2> Vst3Module::classes() const {
  std::vector<PClassInfo2> result;
  IPtr<IPluginFactory2> factory2 = IPtr<IPluginFactory2>::adopt(queryAs<IPluginFactory2>(factory_));
  if (!factory2) return result;
  for (int32 i = 0; i < factory2->countClasses(); ++i) {
    PClassInfo2 info{};
    // Records whose query fails are skipped, so positions in the result need not match factory
    // indices.
    if (factory2->getClassInfo2(i, &info) == kResultOk) result.push_back(info);
  }
  return result;
}

bool Vst3Module::findClass(const char* category, TUID cid) const {
  if (!factory_) return false;
  for (int32 i = 0; i < factory_->countClasses(); ++i) {
    PClassInfo info{};
    if (factory_->getClassInfo(i, &info) != kResultOk) continue;
    // The comparison is bounded by the category field's size, and the first matching class wins.
    if (std::strncmp(info.category, category, sizeof info.category) == 0) {
      std::memcpy(cid, info.cid, sizeof(TUID));
      return true;
    }
  }
  return false;
}

}  // namespace vst3host
