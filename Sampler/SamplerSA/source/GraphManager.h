#pragma once
// The standalone program's processing graph: the audio device module, the MIDI port
// modules, the instruments with their event lists and dry gains, the main gain and two
// level meters. process computes one block for the device; every change comes from the
// command interface on the GUI thread.
#include <cstdint>
#include <map>
#include <vector>

#include "AudioStatKeeper.h"
#include "MIDIFilePlayer.h"
#include "MIDIPortModule.h"
#include "Module.h"
#include "SMPLModule.h"
#include "StereoFileOutputModule.h"
#include "StereoGainModule.h"
#include "ZVK/Singleton.h"
#include "ZVK/Threads.h"

namespace zelvane {

class GraphManager : public Singleton<GraphManager> {
 public:
  struct UsedMIDIDevice {
    int32_t id = 0;
    int32_t remember = 0;
  };
  // Room reserved in every event list, so that blocks do not allocate.
  static constexpr size_t kEventListReserve = 4096;

  GraphManager();
  virtual ~GraphManager();
  GraphManager(const GraphManager&) = delete;
  GraphManager& operator=(const GraphManager&) = delete;

  // Control thread, before any block.
  void init(Instance* instance, DSPInfo* dspInfo);
  // Hands a replaced settings record to every module; control thread, while no block runs.
  void setDSPInfo(DSPInfo* dspInfo);

  // Control thread; these take the graph lock.
  void setAudioDevice(Module* device);
  Module* getAudioDevice() const { return audioDevice_; }
  void addMIDIDevice(int32_t id, MIDIPortModule* module, int32_t rememberFlag);
  void removeMIDIDevice(int32_t id);
  MIDIPortModule* getMIDIDevice(int32_t id) const;
  // which: 0 the inputs, 1 the other ports, 2 both.
  void getUsedMIDIDevices(std::vector<UsedMIDIDevice>* devices, int32_t which) const;
  bool addInstrument(int32_t slot, SMPLModule* module);
  bool removeInstrument(int32_t slot);

  // Control thread, while no block runs.
  void startModules();
  void stopModules();

  // Control thread.
  bool showInstrumentUI(int32_t slot, void* parent);
  bool closeInstrumentUI(int32_t slot);
  bool isInstrumentUIShown(int32_t slot, bool* shown);
  bool saveInstrumentChunk(int32_t slot, void** data, uint32_t* size);
  bool saveInstrumentChunkEnd(int32_t slot);
  bool loadInstrumentChunk(int32_t slot, const void* data, uint32_t size);
  bool setInstrumentDryGain(int32_t slot, float gain);
  bool getInstrumentDryGain(int32_t slot, float* gain);
  void setMainGain(float gain);
  float getMainGain() const;
  bool getAudioStatForChannel(int32_t channel, uint8_t* clip, float* peak, float* heldPeak,
                              float* loudestSample);

  // Seconds an offline recording may run past the end of its song, for the release.
  static constexpr double kOfflineTailSeconds = 30.0;

  // The recorder's operations, each with the recorder's answer. GUI thread.
  bool setRecordingFile(const std::string& path, int32_t format, int32_t x, int32_t bits);
  // Offline, only with a song to end the recording (else false, after telling the user,
  // and the file set for it is removed: a refused recording leaves no empty file behind),
  // and for no longer than the song and its tail.
  bool startRecording();
  // Before a running recording goes on offline: the same condition and limit, counted
  // from now. True when nothing records. GUI thread, while no block runs.
  bool limitRecordingForOffline();
  bool stopRecording();
  bool isRecording() const;
  StereoFileOutputModule* getRecorder() const { return recorder_; }

  // The MIDI file player's operations; without a player (before init) nothing happens.
  // Control thread.
  bool loadMIDIFile(const zvnstring& path);
  void playMIDIFile();
  void stopMIDIFile();
  bool seekMIDIFile(float position);  // a fraction of the file's length; always true
  double getMIDIFilePosition() const;
  MIDIFilePlayer* getMIDIFilePlayer() const { return midiFilePlayer_; }

  // One block into channels 0 and 1 of the device; silent (untouched) while the graph is
  // being changed. Audio thread.
  void process(float** deviceChannels, int32_t frames);

 private:
  struct MIDIEntry {
    MIDIPortModule* module = nullptr;
    int32_t remember = 0;
  };
  Module* findInstrument(int32_t slot, const char* operation);
  // Frames of the loaded song and its tail; false, after telling the user, without one.
  bool offlineRecordingFrames(uint64_t& frames) const;
  void allocateBuffers();
  void freeBuffers();

  Module* audioDevice_ = nullptr;
  std::map<int32_t, MIDIEntry> midiInputs_;
  std::map<int32_t, MIDIEntry> otherMIDI_;
  float** instrumentBuffer_ = nullptr;
  float** mixBuffer_ = nullptr;
  std::map<int32_t, SMPLModule*> instruments_;
  std::map<int32_t, std::vector<EngineMIDIEvent>> eventLists_;
  std::map<int32_t, StereoGainModule*> dryGains_;
  StereoGainModule* mainGain_ = nullptr;
  MIDIFilePlayer* midiFilePlayer_ = nullptr;
  StereoFileOutputModule* recorder_ = nullptr;
  AudioStatKeeper* leftMeter_ = nullptr;
  AudioStatKeeper* rightMeter_ = nullptr;
  Instance* instance_ = nullptr;
  DSPInfo* dspInfo_ = nullptr;
  Mutex graphLock_{"Graph", false};
};

}  // namespace zelvane
