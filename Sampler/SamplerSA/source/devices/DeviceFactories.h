#pragma once
// Module names for the machine's devices (a kind prefix and a running number, such as
// "AudioOutput_0") and the factories that create the device modules by those names.
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ZVK/Singleton.h"

namespace zelvane {

class AudioDevice;
class Instance;
class MIDIDeviceModule;
class Module;

// Module name and the device name the device manager lists. Maps order and compare name
// pairs by the module name alone, byte by byte.
struct NamePair {
  std::string moduleName;
  std::string deviceName;
};

struct ModuleNameOrder {
  bool operator()(const NamePair& a, const NamePair& b) const { return a.moduleName < b.moduleName; }
};

class InstantiationException : public std::exception {
 public:
  explicit InstantiationException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class BaseFactory {
 public:
  virtual ~BaseFactory() = default;
  // The factory's names in module-name order. Control thread.
  virtual std::vector<NamePair> listNames() = 0;
  virtual Module* createByModuleName(Instance* instance, const std::string& moduleName) = 0;
  virtual Module* createByDeviceName(Instance* /*instance*/, const std::string& /*deviceName*/) {
    return nullptr;
  }
  virtual void clearNames() = 0;
};

class AudioDeviceFactory : public BaseFactory {
 public:
  AudioDeviceFactory();
  // Names every free, usable and listed device of the device manager. Control thread.
  void buildNames();
  // Forgets every name and names the devices anew, after the device manager listed them
  // again. Control thread.
  void rebuildNames();
  // Appends the device index of every name in module-name order. Control thread.
  void listIds(std::vector<int32_t>& ids);
  // A new module for the named device, or null when the index has no name or the device
  // is taken; throws InstantiationException when the context already holds a device.
  // The caller owns the module. Control thread.
  AudioDevice* createById(Instance* instance, int32_t index);

  std::vector<NamePair> listNames() override;
  Module* createByModuleName(Instance* instance, const std::string& moduleName) override;
  Module* createByDeviceName(Instance* instance, const std::string& deviceName) override;
  void clearNames() override { names_.clear(); }

 private:
  std::map<NamePair, int32_t, ModuleNameOrder> names_;
};

// Names the MIDI ports of the device manager once, at construction: "MidiInput_" for
// inputs, "MIDIOuput_" for outputs, "MidiVirtual_" for ports of the "virtual" interface,
// each with its own counter; the device name is the port's listed name.
class MIDIDeviceFactory : public BaseFactory, public Singleton<MIDIDeviceFactory> {
 public:
  MIDIDeviceFactory();
  // Appends, in module-name order, the id of every port of that direction: 0 inputs,
  // 1 outputs, 2 all; any other value appends nothing. Control thread.
  void listIds(std::vector<int32_t>& ids, int32_t direction);
  // A new module for the named port, or null when the id has no name or the port is
  // taken. The caller owns the module and runs its init next. Control thread.
  MIDIDeviceModule* createById(Instance* instance, int32_t id);

  std::vector<NamePair> listNames() override;
  Module* createByModuleName(Instance* instance, const std::string& moduleName) override;
  Module* createByDeviceName(Instance* instance, const std::string& deviceName) override;
  void clearNames() override { names_.clear(); }

 private:
  std::map<NamePair, int32_t, ModuleNameOrder> names_;
  int32_t inputCount_ = 0;
  int32_t outputCount_ = 0;
  int32_t virtualCount_ = 0;
};

// The registry of the device factories and of which factory owns which module name.
class Factory : public Singleton<Factory> {
 public:
  Factory();
  virtual ~Factory();
  Factory(const Factory&) = delete;
  Factory& operator=(const Factory&) = delete;

  AudioDeviceFactory* getAudioDeviceFactory() { return audioFactory_; }
  void addFactory(BaseFactory* factory);      // Control thread.
  void refreshFactory(BaseFactory* factory);  // Control thread.
  void clear();                               // Control thread; run by the destructor.

 private:
  std::map<NamePair, BaseFactory*, ModuleNameOrder> factories_;
  std::map<std::string, NamePair> moduleNames_;
  AudioDeviceFactory* audioFactory_ = nullptr;
};

}  // namespace zelvane
