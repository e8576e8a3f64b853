#pragma once
// The process-wide object behind engineCommand: owns the program's log file, the
// processing context and the command-line arguments, and turns each command into calls on
// the device layer, the processing graph and the recorder.
#include <cstdint>
#include <string>
#include <vector>

#include "ZVK/ConsoleLogger.h"
#include "ZVK/Singleton.h"

namespace zelvane {

class AudioDevice;
class Instance;

class EngineManager : public Singleton<EngineManager> {
 public:
  // Opens the log in the application data folder. GUI thread.
  EngineManager();
  virtual ~EngineManager();
  EngineManager(const EngineManager&) = delete;
  EngineManager& operator=(const EngineManager&) = delete;

  // Runs one command; exceptions pass to the caller (engineCommand catches them). GUI thread.
  int32_t dispatch(int32_t command, void* p, uint32_t* out, int32_t a, int32_t b, int32_t c, float x);

  // Writes the log's closing lines and closes it; later lines go nowhere. Also run when
  // the process exits with the manager still there. GUI thread.
  void closeLog();

  const std::string& getSupportPath() const { return supportPath_; }
  Instance* getContext() const { return instance_; }

 private:
  int32_t initialize();
  int32_t shutdown();
  int32_t setOffline(int32_t a);
  int32_t listAudioDevices(void* p, uint32_t* out, uint32_t capacity);
  int32_t setAudioDevice(int32_t id);
  int32_t rescanAudioDevices();
  // Stops audio and tells the user when the playing device stopped on its own.
  void watchAudioDevice();
  int32_t listDeviceValues(bool sampleRates, void* p, uint32_t* out, uint32_t capacity);
  int32_t applySettings(int32_t rate, int32_t block);
  int32_t start();
  // Starts PortAudio anew before a stream on JACK opens again, so that its ports are
  // named "out_0", "out_1" again rather than numbered on.
  void renameJackPortsFromZero();
  int32_t stop();
  int32_t addInstrument();
  // Loads the player's file and tells the user what a damaged file lost.
  int32_t loadMIDIFile(const char* path);
  int32_t listMIDIDevices(void* p, uint32_t* out, uint32_t capacity, int32_t direction);
  int32_t enableMIDIDevice(int32_t id, int32_t enable, int32_t remember);
  int32_t getUsedMIDIDevices(void* p, int32_t which);
  bool isPlaying() const;
  AudioDevice* currentDevice() const;

  std::string supportPath_;
  std::vector<std::string> appArguments_;
  ConsoleLogger* logger_ = nullptr;
  Instance* instance_ = nullptr;
};

}  // namespace zelvane
