#pragma once
// Loads a .vst3 bundle as hosts do: dlopen of NAME.vst3/Contents/<machine>-linux/NAME.so,
// the three entry points, ModuleEntry, GetPluginFactory; unloads in the reverse order.
#include <string>
#include <vector>

#include "vst3/IPluginFactory.h"

namespace vst3host {

class Vst3Module {
 public:
  Vst3Module() = default;
  ~Vst3Module() { unload(); }
  Vst3Module(const Vst3Module&) = delete;
  Vst3Module& operator=(const Vst3Module&) = delete;

  // The shared object inside a bundle folder.
  static std::string sharedObjectPath(const std::string& bundlePath);

  // False with a reason in `error` when any step fails; nothing stays loaded then.
  bool load(const std::string& bundlePath, std::string& error);
  // Releases the factory, calls ModuleExit, closes the library. Returns ModuleExit's answer.
  bool unload();

  void* handle() const { return handle_; }
  Steinberg::IPluginFactory* factory() const { return factory_; }  // borrowed
  // Class records by index, through IPluginFactory2 (empty without it).
  std::vector<Steinberg::PClassInfo2> classes() const;
  // The id of the first class of a category ("Audio Module Class", ...); false if none.
  bool findClass(const char* category, Steinberg::TUID cid) const;

 private:
  void* handle_ = nullptr;
  Steinberg::IPluginFactory* factory_ = nullptr;
  bool (*moduleExit_)() = nullptr;
};

}  // namespace vst3host
