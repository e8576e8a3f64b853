/*
 * Builds the tables that map module names and device names to devices, and creates device modules
 * from them. Each device factory keys names_ by a pair of module name and device name, mapped to a
 * device index or a PortMidi id. Module names are numbered per kind in the order the device
 * manager lists the devices. createById finds the pair for an id, checks that the device is free,
 * constructs the module and hands it to the device manager. Factory merges every factory's pairs
 * into a module-name table and a pair-to-factory table, and refreshFactory swaps one factory's
 * entries after its names change.
 */
#include "DeviceFactories.h"

#include "AudioDevice.h"
#include "DeviceManager.h"
#include "MIDIDeviceModule.h"
#include "ZVK/ConsoleLogger.h"

namespace zelvane {

AudioDeviceFactory::AudioDeviceFactory() { buildNames(); }

void AudioDeviceFactory::buildNames() {
  DeviceManager* manager = DeviceManager::getInstance();
  int32_t outputs = 0, duplex = 0, inputs = 0;
  for (int32_t i = 0; i < manager->getAudioDeviceCount(); ++i) {
    const AudioDeviceInfo* info = manager->getAudioDeviceInfo(i);
    // Skipped devices use up no number: outputs at indices 0 and 2 with index 1 busy become
    // AudioOutput_0 and AudioOutput_1.
    if (!info->free || !info->usable || !info->listed) continue;
    std::string moduleName;
    switch (info->direction) {
      // Direction 1 is output and 2 is duplex; any other value is named as an input.
      case 1: moduleName = "AudioOutput_" + std::to_string(outputs++); break;
      case 2: moduleName = "AudioDuplex_" + std::to_string(duplex++); break;
      default: moduleName = "AudioInput_" + std::to_string(inputs++); break;
    }
    // The counters start at zero on every call, so a rebuild repeats the same numbering, and
    // insert_or_assign overwrites the index of a pair already present.
    names_.insert_or_assign(NamePair{moduleName, info->name}, i);
  }
}

void AudioDeviceFactory::rebuildNames() {
  names_.clear();
  buildNames();
  // Factory's merged tables hold copies of the old pairs, so they are replaced once the names are
  // rebuilt.
  Factory::getInstance()->refreshFactory(this);
}

void AudioDeviceFactory::listIds(std::vector<int32_t>& ids) {
  // When the device manager reports a changed device count, the names and Factory's tables are
  // rebuilt before any id is listed.
  if (DeviceManager::getInstance()->hasDeviceCountChanged()) {
    buildNames();
    Factory::getInstance()->refreshFactory(this);
  }
  for (const auto& [pair, index] : names_) ids.push_back(index);
}

AudioDevice* AudioDeviceFactory::createById(Instance* instance, int32_t index) {
  const NamePair* found = nullptr;
  // Search by value, because names_ is keyed by the pair and not by the index.
  for (const auto& [pair, entryIndex] : names_) {
    if (entryIndex == index) {
      found = &pair;
      break;
    }
  }
  if (!found) return nullptr;
  DeviceManager* manager = DeviceManager::getInstance();
  const AudioDeviceInfo* info = manager->getAudioDeviceInfo(index);
  // A listed device taken since the names were built yields null, while a failed allocation
  // throws.
  if (!info->free) return nullptr;
  if (!manager->allocateAudioDevice(instance, index))
    throw InstantiationException("Only one audio device at the same time");
  auto* device =
      new AudioDevice(found->moduleName, index, info->maxInputChannels, info->maxOutputChannels, info->direction);
  device->setContext(instance);
  manager->setAudioDeviceModule(index, device);
  return device;
}

std::vector<NamePair> AudioDeviceFactory::listNames() {
  std::vector<NamePair> pairs;
  for (const auto& [pair, index] : names_) pairs.push_back(pair);
  return pairs;
}

Module* AudioDeviceFactory::createByModuleName(Instance* instance, const std::string& moduleName) {
  // The key carries an empty device name, so this finds an entry only when the pair ordering
  // compares module names alone.
  auto found = names_.find(NamePair{moduleName, ""});
  return found == names_.end() ? nullptr : createById(instance, found->second);
}

Module* AudioDeviceFactory::createByDeviceName(Instance* instance, const std::string& deviceName) {
  // The first pair in names_ order whose device name matches wins.
  for (const auto& [pair, index] : names_)
    if (pair.deviceName == deviceName) return createById(instance, index);
  return nullptr;
}

MIDIDeviceFactory::MIDIDeviceFactory() {
  std::vector<MIDIDeviceInfo*> infos;
  DeviceManager::getInstance()->listMIDIDeviceInfos(infos);
  for (const MIDIDeviceInfo* info : infos) {
    if (!info->present) continue;
    std::string moduleName;
    // Virtual ports get their own numbering whatever their direction; otherwise direction 0 is
    // input and any other value is output.
    if (info->interfaceName == "virtual")
      moduleName = "MidiVirtual_" + std::to_string(virtualCount_++);
    else if (info->direction == 0)
      moduleName = "MidiInput_" + std::to_string(inputCount_++);
    else
      moduleName = "MIDIOuput_" + std::to_string(outputCount_++);
    // MIDI entries are keyed by PortMidi id rather than by list position.
    names_.insert_or_assign(NamePair{moduleName, info->listedName}, info->portMidiId);
  }
}

void MIDIDeviceFactory::listIds(std::vector<int32_t>& ids, int32_t direction) {
  // Direction 0 or 1 selects one side and 2 selects both; any other value lists nothing.
  if (direction < 0 || direction > 2) return;
  DeviceManager* manager = DeviceManager::getInstance();
  for (const auto& [pair, id] : names_) {
    const MIDIDeviceInfo* info = manager->findMIDIDeviceInfo(id);
    // Ids whose record the device manager no longer finds are skipped.
    if (info && (direction == 2 || info->direction == direction)) ids.push_back(id);
  }
}

MIDIDeviceModule* MIDIDeviceFactory::createById(Instance* instance, int32_t id) {
  const NamePair* found = nullptr;
  for (const auto& [pair, entryId] : names_) {
    if (entryId == id) {
      found = &pair;
      break;
    }
  }
  if (!found) return nullptr;
  DeviceManager* manager = DeviceManager::getInstance();
  const MIDIDeviceInfo* info = manager->findMIDIDeviceInfo(id);
  if (!info || !info->free) return nullptr;
  auto* module =
      new MIDIDeviceModule(found->moduleName, id, info->isInput, info->isOutput, info->direction, info->listedName);
  module->setContext(instance);
  manager->setMIDIDeviceModule(id, module);
  return module;
}

std::vector<NamePair> MIDIDeviceFactory::listNames() {
  std::vector<NamePair> pairs;
  for (const auto& [pair, id] : names_) pairs.push_back(pair);
  return pairs;
}

Module* MIDIDeviceFactory::createByModuleName(Instance* instance, const std::string& moduleName) {
  auto found = names_.find(NamePair{moduleName, ""});
  return found == names_.end() ? nullptr : createById(instance, found->second);
}

Module* MIDIDeviceFactory::createByDeviceName(Instance* instance, const std::string& deviceName) {
  for (const auto& [pair, id] : names_)
    if (pair.deviceName == deviceName) return createById(instance, id);
  return nullptr;
}

Factory::Factory() {
  logInfo("Factory init AudioDeviceFactory");
  // The audio factory is owned here and deleted in the destructor; the MIDI factory is a singleton
  // that clear deletes.
  audioFactory_ = new AudioDeviceFactory();
  addFactory(audioFactory_);
  logInfo("Factory init MIDIDeviceFactory");
  addFactory(MIDIDeviceFactory::getInstance());
}

Factory::~Factory() {
  clear();
  delete audioFactory_;
}

void Factory::addFactory(BaseFactory* factory) {
  for (const NamePair& pair : factory->listNames()) {
    // A later pair with the same module name replaces the earlier one in moduleNames_.
    moduleNames_.insert_or_assign(pair.moduleName, pair);
    factories_.insert_or_assign(pair, factory);
  }
}

void Factory::refreshFactory(BaseFactory* factory) {
  // Erasing uses the iterator erase returns, and each removed pair also drops its module-name
  // entry before the factory's current names are added back.
  for (auto entry = factories_.begin(); entry != factories_.end();) {
    if (entry->second == factory) {
      moduleNames_.erase(entry->first.moduleName);
      entry = factories_.erase(entry);
    } else {
      ++entry;
    }
  }
  addFactory(factory);
}

void Factory::clear() {
  factories_.clear();
  moduleNames_.clear();
  // Only the MIDI factory is deleted here; the audio factory just loses its names, since the
  // destructor deletes it after clear.
  MIDIDeviceFactory::deleteInstance();
  if (audioFactory_) audioFactory_->clearNames();
}

}  // namespace zelvane
