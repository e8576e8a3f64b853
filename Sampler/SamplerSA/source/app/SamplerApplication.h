#pragma once
// The standalone program's working object behind the menus: at start it initialises the
// host core, restores the audio device and MIDI inputs chosen last time, starts audio and
// the instrument and shows its editor; at the end it stores the device choice and shuts
// the host core down. It also writes and reads documents, files that hold exactly the
// engine's state chunk. Everything reaches the audio side through the host core's
// commands; the preferences live in the user-level configuration "Zelvane/korvix MDSA",
// kept in memory and written through whenever one changes; only what this run changed is
// written, so that another copy of the program running at the same time keeps its choices.
// What goes wrong is said in a message box that stays until the user closes it; what
// start-up has to say comes in one box, so that no message replaces another before it
// was read. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "EngineCommand.h"
#include "EngineCommandFn.h"
#include "ZVK/Dialogs.h"
#include "ZVK/config.h"

namespace zelvane::samplerapp {

class SamplerApplication {
 public:
  // Stored MIDI inputs beyond this number are not read: a damaged count must not make
  // start-up loop for ever.
  static constexpr int32_t kMaxStoredMIDIInputs = 128;

  explicit SamplerApplication(EngineCommandFn command);
  virtual ~SamplerApplication() = default;
  SamplerApplication(const SamplerApplication&) = delete;
  SamplerApplication& operator=(const SamplerApplication&) = delete;

  bool restoreDevices();
  // Starts audio and adds and shows the instrument, once.
  bool startEngine();
  // Stores the device choice, then stops audio and shuts the host core down. A stored
  // choice that could not be used this run (its device was missing) is kept unless the
  // user chose anew.
  bool saveDevices();
  // The user chose an audio device, or MIDI inputs, in the preferences dialog: what is in
  // use now is stored at once (a run that is killed keeps it) and again at the end.
  void storeAudioChoice();
  void storeMIDIChoice();
  // The user chose a sample rate or a buffer size: stored at once too. A device choice
  // kept for when its device is back stays as it is, with its other settings: only
  // choosing a device replaces it.
  void storeSampleRateChoice() { storeAudioSettingChoice(true); }
  void storeBufferSizeChoice() { storeAudioSettingChoice(false); }
  // After the preferences dialog: when audio did not start again, says why.
  void tellIfAudioIsOff();

  void setFileDialogManager(PFileDialogManager* manager) { dialogManager_ = manager; }
  void onSaveChunk();
  void onLoadChunk();
  // Writes a new file beside the target and renames it over the target, so that a failed
  // save leaves the previous document whole.
  void saveDocument(const std::string& path);
  void loadDocument(const std::string& path);
  void saveDefaultDocument();

  // A message for the user: shown at once, or kept for the one box of start-up, where
  // it keeps its own title when that is not the box's.
  void tell(const std::string& title, const std::string& text);

  bool findAudioDeviceId(const std::string& name, int32_t apiCode, int32_t& id) const;
  bool getAudioDeviceName(int32_t id, std::string& name) const;
  int32_t getAudioDeviceAPI(int32_t id) const;  // -1 when the id is not listed
  bool getMIDIDeviceName(int32_t id, std::string& name) const;

  const std::string& getConfigName() const { return configName_; }
  bool isEngineStarted() const { return engineStarted_; }
  // The path of "default.cadenzo" in the user's application data folder; "" without one.
  static std::string defaultDocumentPath();
  // The preference key of the i-th remembered MIDI input: "mididevice00" .. "mididevice09", "mididevice10", ...
  static std::string midiDeviceKey(uint32_t index);

 private:
  int32_t command(int32_t number, void* p = nullptr, uint32_t* out = nullptr, int32_t a = 0, int32_t b = 0,
                  int32_t c = 0) const;
  // New files of a save that a kill interrupted, in the preferences and data folders.
  void removeLeftovers() const;
  // The preferences file could not be read (damaged, or far too large): it is renamed
  // (kept for the user) and said so; the program then starts from the defaults.
  void setAsideDamagedPreferences();
  // Sets the guard key, or reports that a previous run left it behind.
  void beginListing(const char* key, const char* warning, const char* boxText);
  void restoreAudioDevice();
  void restoreMIDIDevices();
  void enableMIDIDevicesByProductName();
  void enableStoredMIDIDevices(int32_t count);
  void saveAudioDevice();
  void storeAudioSettingChoice(bool sampleRate);
  void saveMIDIDevices();
  // Why audio did not start, naming the device that was tried.
  std::string audioStartProblem() const;
  // The lists as the host core gives them now, with the number it announced; false when
  // a listing command failed.
  bool listAudioDevices(uint32_t& count);
  bool listMIDIDevices(uint32_t& count);
  void showDocumentDialog(bool open);
  // The instrument's state into a new file renamed over `path`; false, said to the user,
  // when nothing was written.
  bool writeDocument(const std::string& path);
  void showStartUpNotices();
  // The preferences file could not be written: said once a run, with the reason.
  void tellPreferencesNotStored(const std::string& path, int error);
  // "the JACK device \"name\"", or "the device \"name\"" for an API without a name.
  static std::string describeDevice(const std::string& name, int32_t apiCode);

  EngineCommandFn command_;
  std::vector<AudioDeviceListEntry> audioDevices_;
  std::vector<MIDIDeviceListEntry> midiDevices_;
  std::string configName_;
  // Read once at start; each change is written through at once.
  CachedConfig prefs_;
  bool engineStarted_ = false;
  PFileDialogManager* dialogManager_ = nullptr;
  FileDialogCallback pendingCompletion_;
  // The stored choice was not used this run and the user has not chosen anew.
  bool keepStoredAudio_ = false;
  bool keepStoredMIDI_ = false;
  bool toldPreferencesNotStored_ = false;
  bool noMIDIInput_ = false;  // none was listed at start
  bool collectingNotices_ = false;
  std::string noticeTitle_;
  std::vector<std::string> notices_;
};

}  // namespace zelvane::samplerapp
