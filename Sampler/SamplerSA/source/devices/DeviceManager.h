#pragma once
// The standalone program's registry of audio devices, MIDI ports and play states. It
// enumerates the devices at start-up (the audio devices again on request), hands them to
// the device modules, carries out play, stop and offline requests per processing context
// under its "psr" mutex, and stops a context whose device stopped on its own.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ZVK/Singleton.h"
#include "ZVK/Threads.h"

namespace zelvane {

class AudioDevice;
class Instance;
class MIDIPortModule;
class OfflineThread;

// One PortAudio device; the index in the manager's table is the PortAudio device index.
struct AudioDeviceInfo {
  AudioDevice* module = nullptr;  // owned by the graph
  int32_t direction = 0;          // 0 input only, 1 output only, 2 duplex
  std::string name;               // as offered to the user
  std::string hostApiName;
  int32_t hostApiKind = 0;
  double defaultLowInputLatency = 0.0;
  double defaultLowOutputLatency = 0.0;
  double defaultHighInputLatency = 0.0;
  double defaultHighOutputLatency = 0.0;
  double defaultSampleRate = 0.0;
  std::string portAudioName;
  int32_t inputIndex = -1;
  int32_t outputIndex = -1;
  int32_t maxInputChannels = 0;
  int32_t maxOutputChannels = 0;
  bool free = true;
  bool usable = true;
  bool listed = true;
};

// One MIDI port, keyed by its PortMidi device id.
struct MIDIDeviceInfo {
  MIDIPortModule* module = nullptr;  // owned by the graph
  int32_t direction = 0;             // 0 input, 1 output
  std::string listedName;
  std::string uniqueName;
  int32_t isInput = 0;
  int32_t isOutput = 0;
  int32_t portMidiId = -1;
  bool free = true;
  bool present = false;
  std::string interfaceName;
};

// The play state of one processing context.
struct InstanceRecord {
  Instance* instance = nullptr;
  OfflineThread* offlineThread = nullptr;
  bool deviceAllocated = false;
  bool playing = false;
  Mutex psr{"psr", false};
  int32_t allocatedDevice = 0;
};

class DeviceManager : public Singleton<DeviceManager> {
 public:
  DeviceManager() = default;
  virtual ~DeviceManager();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  // Initialises PortAudio and enumerates the devices; once, before registerInstance.
  // Control thread.
  void init();
  void close();  // Control thread; run by the destructor.

  // Control thread, all of them.
  void registerInstance(Instance* instance);
  void unregisterInstance(Instance* instance);
  bool isPlaying(Instance* instance, bool lock);
  // True when the play state changed.
  bool playStopRequest(Instance* instance, bool play);
  void setOffline(Instance* instance, bool offline);

  int32_t getAudioDeviceCount() const { return audioDeviceCount_; }
  AudioDeviceInfo* getAudioDeviceInfo(int32_t index) { return audioDevices_[static_cast<size_t>(index)]; }
  bool allocateAudioDevice(Instance* instance, int32_t index);
  void acquireAudioDevice(int32_t index);
  // Also for a context that is no longer registered.
  void releaseAudioDevice(Instance* instance, int32_t index);
  void setAudioDeviceModule(int32_t index, AudioDevice* module);

  MIDIDeviceInfo* findMIDIDeviceInfo(int32_t id);
  void setMIDIDeviceModule(int32_t id, MIDIPortModule* module);
  void acquireMIDIDevice(int32_t id);
  void releaseMIDIDevice(int32_t id);
  void listMIDIDeviceInfos(std::vector<MIDIDeviceInfo*>& infos);

  // Reads pending MIDI input of every port that has a module; skips the block while a
  // module is being set or released, so that a module being deleted is never reached.
  // Audio thread.
  void pollMIDIInputs();

  bool hasDeviceCountChanged() const { return countChanged_; }

  // Starts PortAudio anew and lists the audio devices again, so that a device or sound
  // server that came since is seen. Only while no audio device module exists; false
  // (nothing changes) when PortAudio cannot be restarted (a stream left open, a JACK
  // server gone). The audio device factory then names the devices anew
  // (AudioDeviceFactory::rebuildNames). Control thread.
  bool rescanAudioDevices();
  // When the context plays and a device's stream stopped on its own, the context is
  // stopped, the device is no longer used, and its name is given; false otherwise.
  // Control thread.
  bool stopLostDevices(Instance* instance, std::string& lostDevice);
  // A stream left open because its server is gone: PortAudio must then never be shut
  // down (that would wait for the server). Control thread.
  void noteAbandonedStream() { ++abandonedStreams_; }
  bool hasAbandonedStreams() const { return abandonedStreams_ > 0; }
  // False when PortAudio cannot be shut down and started anew: a stream was left open,
  // or its JACK server is gone. Control thread.
  bool canRestartPortAudio();
  // PortAudio numbers the ports of each stream on its JACK side on from the last one's
  // ("out_2", "out_3" after "out_0", "out_1") until it is started anew. Told of every
  // such stream opened; true once one was since PortAudio started. Control thread.
  void noteJackStreamOpened() { jackPortsNumberedOn_ = true; }
  bool jackPortsNumberedOn() const { return jackPortsNumberedOn_; }

 private:
  bool privPlay(Instance* instance);
  bool privStop(Instance* instance);
  // PortAudio's start with its log lines; the number of devices it lists.
  int32_t startPortAudio();
  // False, and PortAudio left running, when shutting it down would wait for or abort on
  // a sound server that is gone.
  bool terminatePortAudio();
  void deleteAudioDevices();
  int32_t enumerateAudioDevices();
  // Fills the MIDI table from the MIDI port registry, with unique names per direction.
  void enumerateMIDIDevices();
  std::string uniqueMIDIName(const std::string& portName, std::set<std::string>& taken);
  InstanceRecord* recordOf(Instance* instance) { return instances_.at(instance); }

  std::map<Instance*, InstanceRecord*> instances_;
  std::vector<AudioDeviceInfo*> audioDevices_;
  int32_t audioDeviceCount_ = 0;
  std::map<int32_t, MIDIDeviceInfo*> midiDevices_;
  std::set<std::string> inputNames_;
  std::set<std::string> outputNames_;
  bool countChanged_ = false;
  int32_t abandonedStreams_ = 0;
  bool jackPortsNumberedOn_ = false;
  // Held by the control thread while a port's module changes, tried by the poll.
  Mutex midiModulesLock_{"DeviceManager::MIDIModules", false};
};

}  // namespace zelvane
