#pragma once
// The fifteen step-modulator slots: each holds the settings of one programmable
// modulator (a step sequence or a curve from the engine's data blocks) and one zone per
// source block with the modulatable copies of the slot's settings for that block. The
// per-voice runtimes read them (ModActionVoice). Used on the thread that feeds MIDI and
// renders, under the instrument's lock; no locks here.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ZVK/ParameterInfo.h"
#include "synth/Activatable.h"
#include "synth/AutomSlotListener.h"
#include "synth/ParameterAction.h"
#include "synth/ParameterActionListener.h"

namespace QNT {

// Parameter types of a slot (parameter id = slot x 16 + type).
enum SlotParameter : int32_t {
  kSlotOnOff = 0,
  kSlotFrame = 1,
  kSlotPlayMode = 2,
  kSlotTimingMode = 4,
  kSlotFrameLength = 5,
  kSlotSpeed = 6,
  kSlotRateNumerator = 7,
  kSlotRateDenominator = 8,
  kSlotLoopIn = 9,
  kSlotLoopOut = 10,
  kSlotDelay = 11,
  kSlotTriggerMode = 12,
  kSlotRamp = 13,
  kSlotSwing = 14,
};

// One source block's view of a slot.
class AutomSlotZone : public ParameterActionListener {
 public:
  static constexpr size_t kVoices = 6;
  // The action lists, in binding order.
  enum List : size_t { kSpeedList, kFrameList, kLoopInList, kLoopOutList, kDelayList, kRampList, kListCount };

  AutomSlotZone() = default;
  AutomSlotZone(const AutomSlotZone&) = delete;
  AutomSlotZone& operator=(const AutomSlotZone&) = delete;

  // Binds the actions to the slot's records; each reports its default at once.
  void bind(uint64_t slot, AutomSlotListener* slotListener, std::span<const zelvane::ParameterInfo> records);
  std::span<ParameterAction> actions(List list);
  void setBaseValues(List list, float value);
  // rate = ratio / speed for every voice.
  void setRatio(float newRatio);
  void recomputeRates();
  void clearRoutes();

  void onRouteValue(uint64_t index, uint16_t type, bool routed, float value) override;

  static int32_t typeOf(List list);

  std::array<float, kVoices> speed{1, 1, 1, 1, 1, 1};
  std::array<float, kVoices> rate{1, 1, 1, 1, 1, 1};
  std::array<uint64_t, kVoices> frame{};
  AutomSlotListener* listener = nullptr;
  uint64_t loopIn = 0;
  uint64_t loopOut = 31;
  uint64_t slotIndex = 0;
  float rampStep = 1.0f;
  float ratio = 1.0f / 16.0f;
  int32_t delay = 0;

 private:
  std::array<std::array<ParameterAction, kVoices>, kListCount> actions_;
};

class AutomSlot : public Activatable {
 public:
  static constexpr size_t kZones = 10;
  static constexpr size_t kTypes = 16;
  static constexpr uint8_t kFlagHostVisible = 0x02;

  AutomSlot() = default;
  AutomSlot(const AutomSlot&) = delete;
  AutomSlot& operator=(const AutomSlot&) = delete;

  // Fills the six parameter records and binds the ten zones. Control thread.
  void init(uint64_t index, AutomSlotListener* listener);
  // Types 1-14 (type 0 is the controller's on/off switch). Audio thread.
  void setParameter(int32_t type, double value);
  float getParameter(int32_t type) const;
  // The actions of block's zone for an upper-case name such as "STEP3 SPEED"; empty when
  // no name matches. Control thread.
  std::span<ParameterAction> findParameterActions(uint64_t block, const char* upperCaseName);
  // Appends the host-visible records in type order. Control thread.
  void collectParameters(std::vector<zelvane::ParameterInfo>& list) const;
  // Drops the routes of every zone. Control thread.
  void clearRoutes();

  AutomSlotZone& zone(uint64_t block) { return zones_[block]; }
  const AutomSlotZone& zone(uint64_t block) const { return zones_[block]; }
  const zelvane::ParameterInfo& record(int32_t type) const { return records_[type]; }
  uint64_t index() const { return index_; }

  int32_t playMode = 0;
  int32_t timingMode = 0;
  int32_t triggerMode = 0;
  uint64_t frameLength = 32;
  float frame = 0.0f;
  float speed = 1.0f;
  float loopIn = 0.0f;
  float loopOut = 31.0f;
  int32_t rateNumerator = 1;
  int32_t rateDenominator = 16;
  int32_t delay = 0;
  int32_t ramp = 0;
  float swing = 0.0f;

 private:
  void setZoneBaseValues(AutomSlotZone::List list, double value);

  std::array<AutomSlotZone, kZones> zones_;
  std::array<zelvane::ParameterInfo, kTypes> records_;
  uint64_t index_ = 0;
};

}  // namespace QNT
