/*
 * Declares the processor base that joins Component's bus lists to the IAudioProcessor and
 * IProcessContextRequirements interfaces. The add helpers declare buses, host calls then read
 * them, and the stored set-up is exposed read-only.
 */
#pragma once
// The audio processor's base: bus declaration, arrangements and the stored set-up.
// Processes 32-bit samples only.
#include <string_view>

#include "Component.h"
#include "IAudioProcessor.h"

namespace Steinberg::Vst {

class AudioEffect : public Component, public IAudioProcessor, public IProcessContextRequirements {
 public:
  AudioEffect();

  tresult queryInterface(const TUID queried, void** obj) override;
  // addRef and release on each of the three interface sub-objects reach the one count kept by
  // FObject.
  VST3_DELEGATE_REFCOUNT(Component)

  // Control thread. Buses are main and default-active unless stated.
  Bus& addAudioInput(std::u16string_view name, SpeakerArrangement arr, BusType type = kMain,
                     uint32 flags = BusInfo::kDefaultActive);
  // The returned bus can still be changed, but only until another bus is added to that list.
  Bus& addAudioOutput(std::u16string_view name, SpeakerArrangement arr, BusType type = kMain,
                      uint32 flags = BusInfo::kDefaultActive);
  // Event buses get 16 channels unless a count is given.
  Bus& addEventInput(std::u16string_view name, int32 channels = 16, BusType type = kMain,
                     uint32 flags = BusInfo::kDefaultActive);
  Bus& addEventOutput(std::u16string_view name, int32 channels = 16, BusType type = kMain,
                      uint32 flags = BusInfo::kDefaultActive);

  // Control thread.
  tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                             int32 numOuts) override;
  tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
  tresult canProcessSampleSize(int32 symbolicSampleSize) override;
  uint32 getLatencySamples() override;
  tresult setupProcessing(ProcessSetup& setup) override;
  tresult setProcessing(TBool state) override;
  // Audio thread.
  tresult process(ProcessData& data) override;
  uint32 getTailSamples() override;
  uint32 getProcessContextRequirements() override;

  // Holds the last values setupProcessing stored, which may include block size, mode and rate from
  // a call it refused.
  const ProcessSetup& processSetup() const { return processSetup_; }
  // Any thread may later see these flags through getProcessContextRequirements, so set them before
  // the host asks.
  void setProcessContextRequirements(uint32 flags) { contextRequirements_ = flags; }

 private:
  ProcessSetup processSetup_;
  uint32 contextRequirements_ = 0;
};

}  // namespace Steinberg::Vst
