#pragma once
// The instrument instance the engine creates: it owns the consoles and the controller
// that plays them, sizes its buffers at activation, follows the clock preset, pitch
// offset and host rate, holds the 1792-entry host parameter space and the output filters.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZVK/ParameterInfo.h"
#include "ZVK/Threads.h"
#include "chips/ChipEmu.h"
#include "instrument/ChipControllerListener.h"
#include "plugin/EnginePlugin.h"
#include "plugin/Filter.h"
#include "plugin/InstrumentController.h"
#include "plugin/SpeexProvider.h"

namespace acme {

class ChipWrap : public zelvane::EnginePluginSDK::InstrumentPlugin, public ChipControllerListener {
  using LPFilter = zelvane::LPFilter;
  using HPFilter = zelvane::HPFilter;
  using LPFilterInverse = zelvane::LPFilterInverse;
  using SpeexProvider = zelvane::SpeexProvider;

 public:
  static constexpr int kMaxChannels = 4;
  static constexpr int kConsoleCount = 7;
  // The chip rate the buffer budget assumes at most.
  static constexpr double kMaxChipRate = 4800000.0;
  static constexpr double kDefaultHighPass = 7.5;
  static constexpr double kDefaultLowPass = 100.0;

  // The console instrument for the seven consoles; null when fewer are given.
  static std::unique_ptr<InstrumentController> makeConsoleController(ChipEmu* const* chips, size_t count,
                                                                     ChipControllerListener* listener);
  // Whether an instance can be built for the name (only "MD" has chips).
  static bool knowsName(const char* name);

  // Control thread.
  using ConsoleFactory = std::unique_ptr<ChipEmu> (*)();
  static std::unique_ptr<ChipEmu> makeConsole();

  // Control thread.
  ChipWrap(OvkaHost* host, const char* name, InstrumentControllerFactory factory = &makeConsoleController,
           ConsoleFactory consoleFactory = &makeConsole);
  ~ChipWrap() override;

  // Chip budget of one block: chip-rate frames for the rate and block size.
  static int32_t chipBudget(double sampleRate, int32_t blockSize);

  // Control thread.
  uint32_t activate(const char* dataPath, uint64_t value, uint32_t version) override;
  void resume() override;
  void suspend() override;
  void setAudioConfig(const OvkaAudioConfig* config) override;
  zelvane::ParameterInfo* getParameterTable(uint64_t* count) override;
  void checkOutputConfig(const OvkaIOConfig* config, int32_t* result) override;
  void getParameterState(void* destination) override;
  void setName(const char* name) override;
  bool exportFile(int32_t slot, const char* path) override;
  void settingsEvent(const OvkaSettingsEvent* event) override;
  // Audio thread.
  void process(float** outputs, int32_t frames, const OvkaEventList* input, OvkaEventList* output,
               const OvkaTransport* transport) override;

  // Recomputes clock, chip rate and ratio; reconfigures the converter and the filters
  // when they changed or when forced. Control thread.
  void updateRates(bool forced);
  // Rebuilds the host parameter table and the snapshot. Control thread.
  void buildParameterTable();
  // A value sent to host index 256 + n. Audio thread (inside the block).
  void setInstanceSetting(uint32_t n, double value);
  // A value sent to host index 1024 + local. Audio thread (inside the block).
  void setChipParameter(uint32_t local, float value);
  // Routes a value sent to host index; indices above 1791 are ignored. Audio thread.
  void setHostParameter(uint32_t index, float value);

  // Host frames that one render run may cover without exceeding the chip budget.
  int32_t maxFramesPerRun() const;

  // ChipControllerListener: the output-stage reports; the others arrive with the
  // data-block handling.
  void instanceSettingChanged(uint32_t /*index*/, float /*value*/) override {}
  void chipParameterChanged(uint32_t /*chip*/, uint32_t /*index*/, int32_t /*kind*/, float /*value*/) override {}
  void queueEvent(int32_t channel, int32_t kind, int32_t index, float value) override;
  void reserved8() override {}
  void setText(const char* /*text*/) override {}
  void setRouteText(const char** /*texts*/) override {}
  void postCanvasArea(void* /*area*/, int32_t /*a*/, int32_t /*b*/) override {}
  void setChannelGain(uint64_t channel, int32_t divisor) override;
  void setRenderLowPass(uint64_t channel, double cutoff) override;
  void setOutputHighPass(uint64_t channel, double cutoff) override;

  // State, for the render chain and tests.
  const std::string& name() const { return name_; }
  size_t chipCount() const { return chips_.size(); }
  ChipEmu* chip(size_t index) const { return index < chips_.size() ? chips_[index] : nullptr; }
  InstrumentController* controller() const { return controller_.get(); }
  const ChipDescription* description() const { return description_; }
  int32_t budget() const { return budget_; }
  int32_t budgetBlockSize() const { return budgetBlockSize_; }
  int64_t clockPreset() const { return clockPreset_; }
  double pitchCents() const { return pitchCents_; }
  double clock() const { return clock_; }
  double chipRate() const { return chipRate_; }
  double ratio() const { return ratio_; }
  int32_t resamplerQuality() const { return resamplerQuality_; }
  int64_t integerSetting() const { return integerSetting_; }
  uint32_t activationVersion() const { return version_; }
  SpeexProvider* provider() const { return provider_.get(); }
  uint64_t providerConfigurations() const { return providerConfigurations_; }
  const LPFilter& renderLowPass(int channel) const { return lowPass_[channel]; }
  const LPFilterInverse& inverseLowPass(int channel) const { return inverseLowPass_[channel]; }
  const HPFilter& outputHighPass(int channel) const { return highPass_[channel]; }
  float channelGain(int channel) const { return gains_[channel]; }
  const std::vector<OvkaEvent>& pendingOutputEvents() const { return outputEvents_; }
  const OvkaParameterState& parameterState() const { return *state_; }

 private:
  int outputChannels() const;
  void createConsoles(ConsoleFactory factory);
  // Clamped to the description's clock list.
  void selectClockPreset(double value);
  void setAllHighPass(double cutoff);

  std::string name_;
  OvkaKeyMap keyMap_{};
  std::vector<std::unique_ptr<ChipEmu>> ownedChips_;
  std::vector<ChipEmu*> chips_;
  std::unique_ptr<InstrumentController> controller_;
  const ChipDescription* description_ = nullptr;

  int64_t clockPreset_ = 0;
  double pitchCents_ = 0.0;
  double clock_ = -1.0;
  double chipRate_ = 0.0;
  double ratio_ = 1.0;
  double hostRate_ = 0.0;
  int32_t resamplerQuality_ = 0;
  int64_t integerSetting_ = 0;
  uint32_t version_ = 0;
  int32_t budget_ = 0;
  int32_t budgetBlockSize_ = 0;
  uint64_t providerConfigurations_ = 0;

  std::array<float, kMaxChannels> gains_{};
  std::array<LPFilter, kMaxChannels> lowPass_;
  std::array<LPFilterInverse, kMaxChannels> inverseLowPass_;
  std::array<HPFilter, kMaxChannels> highPass_;

  zelvane::Mutex mutex_;
  std::vector<zelvane::ParameterInfo> table_;
  std::unique_ptr<OvkaParameterState> state_;
  std::unique_ptr<SpeexProvider> provider_;
  std::vector<OvkaEvent> outputEvents_;
};

}  // namespace acme
