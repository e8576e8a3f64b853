#pragma once
// Brings one MIDI port into the processing graph: its driver collects the port's messages,
// and once per block the module turns them into engine MIDI events on consecutive frames.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "MIDIPortModule.h"

namespace zelvane {

class MIDIDriver;

class MIDIDeviceModule : public MIDIPortModule {
 public:
  static constexpr uint32_t kMinEventsPerBlock = 64;
  // Messages per second the per-block limit allows for.
  static constexpr double kEventsPerSecond = 1042.0;
  static constexpr double kJitterBlockSeconds = 0.012;

  // inputs and outputs are the port's counts; direction 0 input, 1 output. Control thread.
  MIDIDeviceModule(std::string moduleName, int32_t id, int32_t inputs, int32_t outputs, int32_t direction,
                   std::string portName);
  // No longer polled once this starts; then the driver closes the port. Control thread.
  ~MIDIDeviceModule() override;
  MIDIDeviceModule(const MIDIDeviceModule&) = delete;
  MIDIDeviceModule& operator=(const MIDIDeviceModule&) = delete;

  // Creates the driver, which opens the port; false when that fails. Control thread.
  bool init(Instance* instance, DSPInfo* dspInfo) override;
  void setDSPInfo(DSPInfo* dspInfo) override;  // Control thread, while no block runs.
  void start() override;                       // Control thread.
  void stop() override;                        // Control thread.
  void acquire();                              // Control thread.
  void release();                              // Control thread.

  void pollInput() override;                                         // Audio thread.
  void fetchEvents(std::vector<EngineMIDIEvent>& events) override;  // Audio thread.
  int32_t getDirection() const override { return direction_; }

  int32_t getId() const { return id_; }
  const std::string& getModuleName() const { return moduleName_; }
  const std::string& getPortName() const { return portName_; }
  uint32_t getEventsPerBlock() const { return eventsPerBlock_; }
  bool reducesJitter() const { return reduceJitter_ != 0; }
  MIDIDriver* getDriver() const { return driver_.load(); }

 protected:
  virtual MIDIDriver* createDriver(int32_t id);

 private:
  void computeBlockLimits();

  int32_t id_;
  std::string moduleName_;
  std::string portName_;
  int32_t direction_;
  uint32_t eventsPerBlock_ = kMinEventsPerBlock;
  std::atomic<MIDIDriver*> driver_{nullptr};  // owned; polled from the audio thread
  uint8_t reduceJitter_ = 1;
};

}  // namespace zelvane
