/*
 * Wraps one MIDI port for the graph. init creates the driver, which opens the port and listens to
 * it, and sets the per-block event limit from the block rate. On the audio thread, pollInput has
 * the driver read the port, and fetchEvents moves up to that limit of waiting messages into the
 * block's event list. The driver pointer is atomic because the audio thread reads it while the
 * control thread replaces or deletes it.
 */
#include "MIDIDeviceModule.h"

#include <exception>

#include "DSPInfo.h"
#include "DeviceManager.h"
#include "MIDIDriver.h"
#include "ZVK/ConsoleLogger.h"

namespace zelvane {

MIDIDeviceModule::MIDIDeviceModule(std::string moduleName, int32_t id, int32_t inputs, int32_t outputs,
                                   int32_t direction, std::string portName)
    : id_(id), moduleName_(std::move(moduleName)), portName_(std::move(portName)), direction_(direction) {
  inputs_ = inputs;
  outputs_ = outputs;
  logInfo("MIDIDevice:  id:" + std::to_string(id_) + " ins:" + std::to_string(inputs) +
          " outs:" + std::to_string(outputs) + " name:" + portName_ + " allocated!");
}

MIDIDeviceModule::~MIDIDeviceModule() {
  // Leave the device manager's poll list first: the processing thread polls from it
  // without the graph's lock, so the driver must stay until nothing can reach it.
  if (DeviceManager* manager = DeviceManager::peekInstance()) manager->releaseMIDIDevice(id_);
  delete driver_.exchange(nullptr);
}

MIDIDriver* MIDIDeviceModule::createDriver(int32_t id) { return new MIDIDriver(id); }

bool MIDIDeviceModule::init(Instance* instance, DSPInfo* dspInfo) {
  Module::init(instance, dspInfo);
  try {
    // exchange deletes a driver left from an earlier init. When createDriver throws, driver_ is
    // unchanged.
    delete driver_.exchange(createDriver(id_));
  } catch (const std::exception& error) {
    logError(std::string("MIDIDevice::init()") + error.what());
    return false;
  } catch (...) {
    logError("ERROR: init Of MIDIDevice " + portName_);
    return false;
  }
  computeBlockLimits();
  logInfo("MIDI Dev:" + std::to_string(id_) + " init reduceJitter:" + (reduceJitter_ ? "1" : "0"));
  return true;
}

void MIDIDeviceModule::setDSPInfo(DSPInfo* dspInfo) {
  Module::setDSPInfo(dspInfo);
  computeBlockLimits();
  logInfo("MIDI Dev:" + std::to_string(id_) + " setDSPInfo reduceJitter:" + (reduceJitter_ ? "1" : "0"));
}

void MIDIDeviceModule::computeBlockLimits() {
  if (!dspInfo_) return;
  // At 48000 Hz, 512-frame blocks give 93.75 blocks per second and 1042 / 93.75 = 11 events, which
  // is raised to the minimum of 64; 4096-frame blocks give 11.72 blocks per second and a limit of
  // 88.
  const double blocksPerSecond = dspInfo_->sampleRate / static_cast<double>(dspInfo_->blockSize);
  const auto limit = static_cast<uint32_t>(kEventsPerSecond / blocksPerSecond);
  eventsPerBlock_ = limit < kMinEventsPerBlock ? kMinEventsPerBlock : limit;
  // A block duration of 0.012 s or more turns jitter reduction on.
  reduceJitter_ = dspInfo_->blockDuration >= kJitterBlockSeconds ? 1 : 0;
}

void MIDIDeviceModule::start() {
  logInfo("MIDIDevice::start()");
  try {
    if (MIDIDriver* driver = driver_.load()) driver->setInstance(getContext());
  } catch (...) {
    logError("MidiDevice: " + moduleName_ + " unknown exception in start");
  }
}

void MIDIDeviceModule::stop() {
  logInfo("MIDIDevice::stop()");
  if (MIDIDriver* driver = driver_.load()) driver->stop();
}

void MIDIDeviceModule::acquire() {
  DeviceManager::getInstance()->acquireMIDIDevice(id_);
  logInfo("MIDIDevice: " + moduleName_ + " is acquired");
}

void MIDIDeviceModule::release() {
  DeviceManager::getInstance()->releaseMIDIDevice(id_);
  logInfo("MIDIDevice: " + moduleName_ + " is released");
}

void MIDIDeviceModule::pollInput() {
  if (MIDIDriver* driver = driver_.load(std::memory_order_acquire)) driver->poll();
}

void MIDIDeviceModule::fetchEvents(std::vector<EngineMIDIEvent>& events) {
  MIDIDriver* driver = driver_.load(std::memory_order_acquire);
  // Only a module with exactly one input delivers events.
  if (inputs_ != 1 || !driver || !dspInfo_) return;
  // Offline blocks run faster than real time: live playing has no place in them.
  if (dspInfo_->offline) driver->clear();
  const auto lastFrame = static_cast<int32_t>(dspInfo_->blockSize) - 1;
  EngineMIDIEvent event;
  for (uint32_t i = 0; i < eventsPerBlock_; ++i) {
    if (!driver->pop(event.status, event.data1, event.data2)) break;
    // Events take frames 0, 1, 2 in pop order, and those past the last frame share it: with
    // 32-frame blocks, events 33 to 64 all sit on frame 31.
    event.frameOffset = static_cast<int32_t>(i) < lastFrame ? static_cast<int32_t>(i) : lastFrame;
    events.push_back(event);
  }
}

}  // namespace zelvane
