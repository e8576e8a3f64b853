/*
 * Owns PortMidi for the program. A scan fills the name-to-id maps, and openInput and closeInput
 * keep one stream per device id in openInputs_ under requests_. readInput, called from a driver's
 * poll, drains a stream into readBuffer_ and hands each message to every listener under
 * listenersLock_. The audio-thread read only tries both locks, so control-thread work on either
 * list makes it skip rather than wait. Ending runs die, the worker's wait loop, endWork and
 * onExit, which terminates PortMidi and only then reports done.
 */
#include "MIDIDevice.h"

#include <algorithm>
#include <cstdio>

#include "PortMidiApi.h"
#include "ZVK/ConsoleLogger.h"

namespace zelvane {
namespace MIDIDevice {

Factory::Factory() : Factory(true) {}

Factory::Factory(bool startWorker)
    : ThreadJoinable(false, nullptr), startWorker_(startWorker), readBuffer_(static_cast<size_t>(kBufferEvents)) {
  logInfo("MIDIDevice::Factory()");
  setPriority(kWorkerPriority);
}

void Factory::onCreated() {
  if (startWorker_) start();
}

Factory::~Factory() = default;

bool Factory::scanDevices() {
  PortMidiApi& pm = portMidi();
  if (pm.initialize() != pmNoError) {
    // A failed start keeps the maps of an earlier scan and gives a reason only when no input was
    // ever found.
    if (inputs_.empty()) inputProblem_ = "the MIDI system (PortMidi) could not be started";
    return false;
  }
  const int count = pm.countDevices();
  // Ids rise through the loop, so a later device with a name already seen overwrites it: "Synth"
  // at ids 1 and 4 leaves 4.
  for (int id = 0; id < count; ++id) {
    const PmDeviceInfo* info = pm.deviceInfo(id);
    if (!info || !info->name) continue;
    if (info->input) inputs_[info->name] = id;
    if (info->output) outputs_[info->name] = id;
  }
  inputProblem_.clear();
  if (inputs_.empty()) {
    // The sequencer's own reason comes first; the general text is used only when it gives none.
    inputProblem_ = pm.sequencerProblem();
    if (inputProblem_.empty()) inputProblem_ = "no MIDI input port was found";
  }
  return true;
}

void Factory::closeInputLocked(int32_t id) {
  const auto found = openInputs_.find(id);
  if (found == openInputs_.end()) return;
  // The stream leaves the map even when the close reports an error, so no later call uses it
  // again.
  if (portMidi().close(found->second) < 0) {
    std::printf("Pm_Close 0 on %d\n", id);
    std::fflush(stdout);
  }
  openInputs_.erase(found);
}

bool Factory::openInput(int32_t id) {
  requests_.lock();
  // Closing first keeps a reopen from leaving the earlier stream of that id open and unreachable.
  closeInputLocked(id);
  PortMidiStream* stream = nullptr;
  const PmError result = portMidi().openInput(&stream, id, kBufferEvents);
  std::printf("Pm_OpenInput on %d: %d\n", id, static_cast<int>(result));
  std::fflush(stdout);
  const bool opened = result == pmNoError && stream;
  if (opened) openInputs_[id] = stream;
  requests_.unlock();
  return opened;
}

bool Factory::closeInput(int32_t id) {
  requests_.lock();
  closeInputLocked(id);
  requests_.unlock();
  return true;
}

bool Factory::isInputOpen(int32_t id) {
  requests_.lock();
  const bool open = openInputs_.count(id) != 0;
  requests_.unlock();
  return open;
}

void Factory::readInput(int32_t id) {
  // The locks are taken in the order requests_ then listenersLock_, and both are only tried, so
  // while the control thread holds either, the events wait in PortMidi's buffer.
  if (!requests_.tryLock()) return;
  const auto found = openInputs_.find(id);
  if (found != openInputs_.end() && listenersLock_.tryLock()) {
    const int count = portMidi().read(found->second, readBuffer_.data(), kBufferEvents);
    for (int i = 0; i < count; ++i) {
      const auto message = static_cast<uint32_t>(readBuffer_[static_cast<size_t>(i)].message);
      // Listeners run while listenersLock_ is held, so adding or removing one waits until this
      // read ends.
      for (Listener* listener : listeners_) listener->onMIDIMessage(id, message);
    }
    listenersLock_.unlock();
  }
  requests_.unlock();
}

void Factory::addListener(Listener* listener) {
  listenersLock_.lock();
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
  listenersLock_.unlock();
}

void Factory::removeListener(Listener* listener) {
  listenersLock_.lock();
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  listenersLock_.unlock();
}

void Factory::closeAllInputs() {
  requests_.lock();
  while (!openInputs_.empty()) closeInputLocked(openInputs_.begin()->first);
  requests_.unlock();
}

void Factory::die(std::atomic<int32_t>* done) {
  logInfo("MIDIDevice::Factory()::die() in");
  // done stays 0 until onExit has terminated PortMidi. done_ is set before dying_, so the worker
  // that sees the request finds it.
  done->store(0);
  done_ = done;
  dying_.store(1);
  if (isStarted()) {
    wake_.post();
    join();
  } else {
    // No worker will ever see the request: end here, on the caller's thread.
    endWork();
    onExit();
  }
  // The worker has ended: nothing uses this object any more.
  delete this;
  logInfo("MIDIDevice::Factory()::die() out");
}

void* Factory::entry() {
  logInfo("MIDIFactory::entry() in");
  // An end request made before the worker waits is kept by the semaphore's count.
  do {
    wake_.wait();
  } while (!dying_.load());
  endWork();
  return nullptr;
}

void Factory::endWork() {
  // Output requests are never queued, so there are none to drop.
  logInfo("MIDIDeviceFactory::Entry die set, clearing all requests NOW:0");
  closeAllInputs();
  logInfo("WorkerThread::Entry die set done!");
}

void Factory::onExit() {
  logInfo("MIDIDevice::Factory()::onExit()");
  portMidi().terminate();
  // Only now: a factory created after die returns must find PortMidi terminated already,
  // not have it terminated under its feet.
  if (done_) done_->store(1);
}

}  // namespace MIDIDevice
}  // namespace zelvane
