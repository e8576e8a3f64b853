/*
 * Keeps the standalone program's table of PortAudio devices, its table of MIDI ports and the play
 * state of each registered processing context. init starts PortAudio and fills the audio table,
 * then fills the MIDI table from the port registry; rescanAudioDevices and close tear the audio
 * table down again, shutting PortAudio down only when no abandoned stream or vanished JACK server
 * stands in the way. Play, stop and offline requests take the context's psr mutex and go through
 * privPlay and privStop, which drive either every acquired, usable audio device module or the
 * context's offline thread. MIDI module pointers change only under midiModulesLock_, which the
 * audio thread's poll merely tries.
 */
#include "DeviceManager.h"

#include <sstream>

#include "AudioDevice.h"
#include "DSPInfo.h"
#include "Instance.h"
#include "MIDIPortModule.h"
#include "MIDIPortRegistry.h"
#include "OfflineThread.h"
#include "PortAudioApi.h"
#include "ZVK/ConsoleLogger.h"

namespace zelvane {

namespace {

const std::string kRule(79, '-');

// PortAudio host API type id to the kind the preferences store; -1 when unsupported.
int32_t hostApiKindOf(PaHostApiTypeId type) {
  // Switching on the int value lets the PulseAudio case be a plain number, which compiles even
  // when the enum has no such member.
  switch (static_cast<int>(type)) {
    case paMME: return 0;
    case paDirectSound: return 1;
    case paASIO: return 2;
    case paCoreAudio: return 3;
    case paWASAPI: return 4;
    case paALSA: return 5;
    case 16: return 6;  // PulseAudio, known to newer PortAudio only
    case paJACK: return 7;
    default: return -1;
  }
}

// Default stream formatting keeps up to six significant digits, so a latency of 0.0116 logs as
// "0.0116" rather than std::to_string's "0.011600".
std::string doubleText(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

}  // namespace

DeviceManager::~DeviceManager() { close(); }

void DeviceManager::init() {
  audioDeviceCount_ = startPortAudio();
  enumerateMIDIDevices();
}

int32_t DeviceManager::startPortAudio() {
  PortAudioApi& pa = portAudio();
  logInfo(std::string("Using ") + pa.versionText());
  logInfo("Initialising Devices...");
  logInfo(kRule);
  PaError error = pa.initialize();
  // A fresh PortAudio numbers its JACK ports from zero again, so the flag that port numbers carry
  // on from earlier streams is reset with each start.
  jackPortsNumberedOn_ = false;
  // A failed initialisation is only logged; enumeration still runs and finds no devices.
  if (error != paNoError)
    logError("Pa_Initialize Error number: " + std::to_string(error) + " Error message: " + pa.errorText(error));
  logInfo("Passed Pa_Initialize()");
  // After a failed initialisation PortAudio reports an error count, which leaves no devices.
  return enumerateAudioDevices();
}

bool DeviceManager::terminatePortAudio() {
  // Either refusal leaves PortAudio running and the caller keeps the device table;
  // rescanAudioDevices then gives up.
  if (abandonedStreams_ > 0) {
    logError("DeviceManager: PortAudio is left running, a stream of a vanished device is still open");
    return false;
  }
  if (portAudio().jackServerGone()) {
    logError("DeviceManager: PortAudio is left running, its JACK server is gone");
    return false;
  }
  // Catching everything keeps close, and so the destructor, from throwing.
  try {
    portAudio().terminate();
  } catch (...) {
    logInfo("ERROR: DeviceManager::close() Unknown exception in Pa_Terminate()");
  }
  logInfo("Passed Pa_Terminate()");
  return true;
}

void DeviceManager::deleteAudioDevices() {
  for (size_t i = 0; i < audioDevices_.size(); ++i) {
    AudioDeviceInfo* device = audioDevices_[i];
    // A device's module is deleted only while the device is acquired (not free), usable and has a
    // module; the info entry is deleted in every case, and null entries are passed over.
    if (device && !device->free && device->usable && device->module) delete device->module;
    delete device;
  }
  audioDevices_.clear();
  // Resetting the count matters: the play, stop and lost-device loops are bounded by it, not by
  // the vector's size.
  audioDeviceCount_ = 0;
}

bool DeviceManager::canRestartPortAudio() { return abandonedStreams_ == 0 && !portAudio().jackServerGone(); }

bool DeviceManager::rescanAudioDevices() {
  logInfo("DeviceManager::rescanAudioDevices()");
  // Any acquired device makes the rescan refuse before PortAudio is touched.
  for (const AudioDeviceInfo* device : audioDevices_) {
    if (device && !device->free) {
      logError("DeviceManager: audio devices cannot be listed again while a device module exists");
      return false;
    }
  }
  if (!terminatePortAudio()) {
    logError("DeviceManager: audio devices cannot be listed again until the program starts anew");
    return false;
  }
  // PortAudio is shut down before the entries are deleted, so a refused shutdown leaves the table
  // as it was.
  deleteAudioDevices();
  audioDeviceCount_ = startPortAudio();
  return true;
}

bool DeviceManager::stopLostDevices(Instance* instance, std::string& lostDevice) {
  InstanceRecord* record = recordOf(instance);
  record->psr.lock();
  std::vector<AudioDeviceInfo*> lost;
  // Lost streams are sought only while the context plays live; an offline context never reports
  // one.
  if (record->playing && !instance->getDSPInfo()->offline) {
    for (int32_t i = 0; i < audioDeviceCount_; ++i) {
      AudioDeviceInfo* device = audioDevices_[static_cast<size_t>(i)];
      if (device->free || !device->usable || !device->module || !device->module->streamLost()) continue;
      logError("DeviceManager: " + device->name + " stopped on its own");
      // With several lost devices, the name returned is that of the last one in table order.
      lostDevice = device->name;
      lost.push_back(device);
    }
  }
  if (!lost.empty()) {
    // The lost devices are still usable here, so privStop reaches their modules too; they are
    // marked unusable only afterwards.
    privStop(instance);
    // Until the devices are listed again, a lost device is not started again.
    for (AudioDeviceInfo* device : lost) device->usable = false;
  }
  record->psr.unlock();
  return !lost.empty();
}

// Every PortAudio index gets an entry, even a skipped one, so a table index always equals the
// PortAudio device index; the count returned includes the skipped entries.
int32_t DeviceManager::enumerateAudioDevices() {
  PortAudioApi& pa = portAudio();
  logInfo("Now enumerating Audio Devices...");
  const PaDeviceIndex count = pa.deviceCount();
  logInfo("Passed Pa_CountDevices()");
  // A negative count is a PortAudio error code; nothing is added and the count becomes 0.
  if (count < 0) {
    logError("ERROR: Pa_CountDevices returned " + std::to_string(count));
    logError("An error occured while using the portaudio stream");
    logError("Error number: " + std::to_string(count) + " Error message: " + pa.errorText(count));
    return 0;
  }
  logInfo("Found " + std::to_string(count) + " :");
  if (count == 0) {
    logInfo(kRule);
    return 0;
  }
  for (PaDeviceIndex i = 0; i < count; ++i) {
    auto* device = new AudioDeviceInfo();
    audioDevices_.push_back(device);
    logInfo(kRule);
    std::string message = "Dev:" + std::to_string(i);
    const PaDeviceInfo* info = pa.deviceInfo(i);
    if (!info) {
      // A device without info keeps free at true but is never used or listed.
      device->usable = device->listed = false;
      logError(message + " pointer is null! skipping device");
      continue;
    }
    device->free = device->usable = device->listed = true;
    device->maxInputChannels = info->maxInputChannels;
    device->maxOutputChannels = info->maxOutputChannels;
    device->defaultLowInputLatency = info->defaultLowInputLatency;
    device->defaultLowOutputLatency = info->defaultLowOutputLatency;
    device->defaultHighInputLatency = info->defaultHighInputLatency;
    device->defaultHighOutputLatency = info->defaultHighOutputLatency;
    device->defaultSampleRate = info->defaultSampleRate;
    logInfo(message);
    const PaHostApiInfo* api = pa.hostApiInfo(info->hostApi);
    const int32_t kind = api ? hostApiKindOf(api->type) : -1;
    if (api && api->name) device->hostApiName = api->name;
    // kind is -1 both when the host API info is missing and when its type is not among the kinds
    // handled.
    if (kind < 0) {
      device->usable = device->listed = false;
      logError(message + " unsupported host API(" + std::to_string(api ? api->type : -1) + ") skipping");
      continue;
    }
    device->hostApiKind = kind;
    const std::string portAudioName = info->name ? info->name : "";
    device->portAudioName = portAudioName;
    device->name = portAudioName;
    const int32_t inputs = info->maxInputChannels;
    const int32_t outputs = info->maxOutputChannels;
    // Duplex devices use the same index for input and output. An input-only device, say 2 inputs
    // and 0 outputs, gets direction 0 and inputIndex i but stays unlisted; a device with neither
    // keeps direction 0 and is renamed with "(BAD)".
    if (inputs > 0 && outputs > 0) {
      device->direction = 2;
      device->inputIndex = device->outputIndex = i;
    } else if (inputs > 0) {
      device->direction = 0;
      device->inputIndex = i;
      device->listed = false;
    } else if (outputs > 0) {
      device->direction = 1;
      device->outputIndex = i;
    } else {
      logError("This device is way screwed up!");
      device->name = portAudioName + "(BAD)";
      device->listed = false;
    }
    logInfo("API  = " + device->hostApiName);
    logInfo("Name = " + device->name + " Max Inputs   = " + std::to_string(inputs) +
            ", Max Outputs = " + std::to_string(outputs));
    logInfo("Default LowInputLatency:" + doubleText(device->defaultLowInputLatency));
    logInfo("Default LowOutputLatency:" + doubleText(device->defaultLowOutputLatency));
    logInfo("Default HighInputLatency:" + doubleText(device->defaultHighInputLatency));
    logInfo("Default HighOutputLatency:" + doubleText(device->defaultHighOutputLatency));
    logInfo("Default SampleRate:" + doubleText(device->defaultSampleRate));
    logInfo(kRule);
    // Exactly one output channel, duplex devices included, makes the device unusable and unlisted.
    if (outputs == 1) {
      logInfo("mono output device, do not use!");
      device->usable = device->listed = false;
    }
  }
  logInfo(kRule);
  return count;
}

std::string DeviceManager::uniqueMIDIName(const std::string& portName, std::set<std::string>& taken) {
  std::string name = portName;
  // With taken holding "Keys" and "Keys_1", the port "Keys" tries "Keys", then "Keys_1", and takes
  // "Keys_2"; inputs and outputs draw on separate sets, so one of each may share a name.
  for (int k = 1; taken.count(name); ++k) name = portName + "_" + std::to_string(k);
  taken.insert(name);
  return name;
}

void DeviceManager::enumerateMIDIDevices() {
  logInfo("Now enumerating MIDI Devices...");
  std::vector<int32_t> ids;
  listMIDIPortIds(ids);
  for (int32_t id : ids) {
    const MIDIPortInfo* port = findMIDIPort(id);
    if (!port) continue;
    auto* info = new MIDIDeviceInfo();
    // operator[] first inserts a null entry for a new id; an entry already there for the id is
    // replaced and deleted.
    delete midiDevices_[id];
    midiDevices_[id] = info;
    // A throw while filling the entry leaves it in the table, marked not present, instead of
    // ending the enumeration.
    try {
      info->interfaceName = port->interfaceName;
      // Any port not counted as an input, including one that is neither, takes its name from the
      // output set.
      const bool input = port->isInput >= 1;
      info->uniqueName = uniqueMIDIName(port->portName, input ? inputNames_ : outputNames_);
      info->listedName = info->uniqueName + (input ? "(in)" : "(out)");
      info->isInput = port->isInput;
      info->isOutput = port->isOutput;
      info->free = true;
      info->present = port->present != 0;
      info->portMidiId = port->portMidiId;
    } catch (...) {
      info->present = false;
    }
  }
  // The second pass walks the whole table in id order; output is tested first, so a port that is
  // both gets direction 1, and one that is neither keeps direction 0.
  int32_t counter = 0;
  for (auto& [id, info] : midiDevices_) {
    std::string message = "MIDI_" + std::to_string(counter++) + " interf:*" + info->interfaceName + "* ";
    if (info->isOutput >= 1) {
      info->direction = 1;
      message += info->listedName;
    } else if (info->isInput >= 1) {
      info->direction = 0;
      message += info->listedName;
    } else {
      message += "device is VERY strange";
      logError(message);
    }
    logInfo(message);
  }
  const std::string problem = midiInputProblem();
  if (!problem.empty()) logWarning("No MIDI input is available: " + problem);
  logInfo(kRule);
}

void DeviceManager::close() {
  logInfo("DeviceManager::close() in");
  // The tables are deleted even when PortAudio was left running.
  terminatePortAudio();
  deleteAudioDevices();
  midiModulesLock_.lock();
  // Deleting under the lock keeps the audio thread's poll out of the map while its entries are
  // freed.
  for (auto& [id, info] : midiDevices_) delete info;
  midiDevices_.clear();
  midiModulesLock_.unlock();
  for (auto& [instance, record] : instances_) delete record;
  instances_.clear();
  logInfo("DeviceManager::close() out");
}

void DeviceManager::registerInstance(Instance* instance) {
  auto* record = new InstanceRecord();
  record->instance = instance;
  // Registering a context twice replaces its record and deletes the old one.
  InstanceRecord*& slot = instances_[instance];
  delete slot;
  slot = record;
}

void DeviceManager::unregisterInstance(Instance* instance) {
  auto found = instances_.find(instance);
  if (found == instances_.end()) return;
  // An offline thread would otherwise idle on forever, bound to a context that is going.
  if (OfflineThread* thread = found->second->offlineThread) {
    thread->stop();
    thread->die();
  }
  delete found->second;
  instances_.erase(found);
}

bool DeviceManager::isPlaying(Instance* instance, bool lock) {
  InstanceRecord* record = recordOf(instance);
  // lock false reads the flag without taking psr, for a caller that already holds it.
  if (!lock) return record->playing;
  record->psr.lock();
  const bool playing = record->playing;
  record->psr.unlock();
  return playing;
}

bool DeviceManager::playStopRequest(Instance* instance, bool play) {
  InstanceRecord* record = recordOf(instance);
  record->psr.lock();
  logInfo("###### PSR LOCK ACQUIRED ######");
  bool result = false;
  if (play) {
    // A play while playing, or a stop while stopped, only logs and returns false; the context's
    // hooks run only around a real change, inside psr.
    if (record->playing) {
      logError("no play when playing");
    } else {
      logInfo("playReq 1");
      instance->willStartAudio();
      logInfo("playReq 2");
      result = privPlay(instance);
      logInfo("playReq 3");
    }
  } else {
    if (!record->playing) {
      logError("no stop when not playing");
    } else {
      logInfo("stopReq 1");
      result = privStop(instance);
      logInfo("stopReq 2");
      instance->didStopAudio();
      logInfo("stopReq 3");
    }
  }
  logInfo(std::string("###### PSR LOCK RELEASED ###### sc:") + (result ? "1" : "0"));
  record->psr.unlock();
  return result;
}

bool DeviceManager::privPlay(Instance* instance) {
  logInfo("DeviceManager::privPlay()");
  InstanceRecord* record = recordOf(instance);
  bool result = false;
  if (instance->getDSPInfo()->offline) {
    if (record->offlineThread) result = record->offlineThread->play(instance);
  } else {
    for (int32_t i = 0; i < audioDeviceCount_; ++i) {
      AudioDeviceInfo* device = audioDevices_[static_cast<size_t>(i)];
      // result is that of the last module in table order whose onPlay ran: with two devices
      // answering true then false, the context counts as not playing.
      if (!device->free && device->usable && device->module) result = device->module->onPlay();
    }
  }
  // Offline without an offline thread, result stays false and the context does not play.
  record->playing = result;
  return result;
}

bool DeviceManager::privStop(Instance* instance) {
  logInfo("DeviceManager::privStop()");
  InstanceRecord* record = recordOf(instance);
  bool result = false;
  if (instance->getDSPInfo()->offline) {
    if (record->offlineThread && record->offlineThread->isPlaying()) result = record->offlineThread->stop();
  } else {
    for (int32_t i = 0; i < audioDeviceCount_; ++i) {
      AudioDeviceInfo* device = audioDevices_[static_cast<size_t>(i)];
      if (!device->free && device->usable && device->module) result = device->module->onStop();
    }
  }
  // playing becomes the opposite of result, so the context counts as stopped only when the last
  // onStop called, or the offline thread's stop, returned true.
  record->playing = !result;
  logInfo(std::string("DeviceManager::privStop(), exiting, stateChanged:") + (result ? "1" : "0"));
  return result;
}

void DeviceManager::setOffline(Instance* instance, bool offline) {
  InstanceRecord* record = recordOf(instance);
  record->psr.lock();
  logInfo("###### PSR LOCK ACQUIRED for setOffline ######");
  logInfo(std::string("DeviceManager::setOffline(") + (offline ? "1" : "0") + ")");
  // A running offline thread is stopped and told to end before any new one starts; switching to
  // live leaves the record without a thread.
  if (record->offlineThread) {
    record->offlineThread->stop();
    record->offlineThread->die();
  }
  record->offlineThread = nullptr;
  if (offline) {
    record->offlineThread = new OfflineThread();
    record->offlineThread->start();
  }
  logInfo("###### PSR LOCK RELEASED for setOffline ######");
  record->psr.unlock();
}

bool DeviceManager::allocateAudioDevice(Instance* instance, int32_t index) {
  InstanceRecord* record = recordOf(instance);
  // A context holds at most one allocated device, and a device without output channels is refused.
  // Allocation does not mark the device taken; acquireAudioDevice does that separately. index is
  // not range-checked.
  if (record->deviceAllocated) return false;
  if (getAudioDeviceInfo(index)->maxOutputChannels < 1) return false;
  record->allocatedDevice = index;
  record->deviceAllocated = true;
  return true;
}

void DeviceManager::acquireAudioDevice(int32_t index) { getAudioDeviceInfo(index)->free = false; }

void DeviceManager::releaseAudioDevice(Instance* instance, int32_t index) {
  auto found = instances_.find(instance);
  // The allocation is cleared only when index is the one recorded; the device becomes free in any
  // case.
  if (found != instances_.end() && found->second->allocatedDevice == index) found->second->deviceAllocated = false;
  getAudioDeviceInfo(index)->free = true;
}

void DeviceManager::setAudioDeviceModule(int32_t index, AudioDevice* module) {
  getAudioDeviceInfo(index)->module = module;
}

MIDIDeviceInfo* DeviceManager::findMIDIDeviceInfo(int32_t id) {
  auto found = midiDevices_.find(id);
  return found == midiDevices_.end() ? nullptr : found->second;
}

void DeviceManager::setMIDIDeviceModule(int32_t id, MIDIPortModule* module) {
  midiModulesLock_.lock();
  // at() throws std::out_of_range for an unknown id, unlike findMIDIDeviceInfo, which returns
  // null.
  midiDevices_.at(id)->module = module;
  midiModulesLock_.unlock();
}

void DeviceManager::acquireMIDIDevice(int32_t id) { midiDevices_.at(id)->free = false; }

void DeviceManager::releaseMIDIDevice(int32_t id) {
  MIDIDeviceInfo* info = findMIDIDeviceInfo(id);
  if (!info) return;
  logInfo("DeviceManager : " + info->listedName + " was deallocated");
  midiModulesLock_.lock();
  // Both fields change under the lock, so the poll either sees the module or misses the whole
  // block.
  info->free = true;
  info->module = nullptr;
  midiModulesLock_.unlock();
}

void DeviceManager::listMIDIDeviceInfos(std::vector<MIDIDeviceInfo*>& infos) {
  for (auto& [id, info] : midiDevices_) infos.push_back(info);
}

void DeviceManager::pollMIDIInputs() {
  // What waits stays in PortMidi's buffer until the next block.
  if (!midiModulesLock_.tryLock()) return;
  for (auto& [id, info] : midiDevices_)
    if (info->module) info->module->pollInput();
  midiModulesLock_.unlock();
}

}  // namespace zelvane
