#pragma once
// The standalone program's working object behind the menus: at start it initialises the
// host core, restores the audio device and MIDI inputs chosen last time, starts audio and
// the instrument and shows its editor; at the end it stores the device choice and shuts
// the host core down. It also writes and reads documents, files that hold exactly the
// engine's state chunk. Everything reaches the audio side through the host core's
// commands; the preferences live in the user-level configuration "Zelvane/korvix MDSA".
// GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "EngineCommand.h"
#include "EngineCommandFn.h"
#include "ZVK/Dialogs.h"

namespace zelvane::samplerapp {

class SamplerApplication {
 public:
  explicit SamplerApplication(EngineCommandFn command);
  virtual ~SamplerApplication() = default;
  SamplerApplication(const SamplerApplication&) = delete;
  SamplerApplication& operator=(const SamplerApplication&) = delete;

  bool restoreDevices();
  // Starts audio and adds and shows the instrument, once.
  bool startEngine();
  bool saveDevices();

  void setFileDialogManager(PFileDialogManager* manager) { dialogManager_ = manager; }
  void onSaveChunk();
  void onLoadChunk();
  void saveDocument(const std::string& path);
  void loadDocument(const std::string& path);
  void saveDefaultDocument();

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
  // Sets the guard key, or reports that a previous run left it behind.
  void beginListing(const char* key, const char* warning, const char* boxText);
  void restoreAudioDevice();
  void restoreMIDIDevices();
  void enableMIDIDevicesByProductName();
  void enableStoredMIDIDevices(int32_t count);
  // The lists as the host core gives them now, with the number it announced; false when
  // a listing command failed.
  bool listAudioDevices(uint32_t& count);
  bool listMIDIDevices(uint32_t& count);
  void showDocumentDialog(bool open);

  EngineCommandFn command_;
  std::vector<AudioDeviceListEntry> audioDevices_;
  std::vector<MIDIDeviceListEntry> midiDevices_;
  std::string configName_;
  bool engineStarted_ = false;
  PFileDialogManager* dialogManager_ = nullptr;
  FileDialogCallback pendingCompletion_;
};

}  // namespace zelvane::samplerapp
