/*
 * Each slot fills one parameter record per RecordSpec and binds every zone's route actions to
 * those records, so init has to run before any routing. Host values reach setParameter, which
 * stores them on the slot and pushes them as base values into every zone's action lists. Routed
 * values come back to a zone through onRouteValue and update that zone's per-voice frame, speed
 * and rate. Each zone keeps rate as ratio / speed per voice, so both a new speed and a new rate
 * numerator or denominator rebuild it. findParameterActions finds a zone's action list by the
 * upper-case parameter name.
 */
#include "synth/AutomSlot.h"

#include <cmath>
#include <cstdio>

#include "ZVK/IntegerPart.h"
#include "ZVK/PlatformTools.h"

namespace QNT {

namespace {

struct RecordSpec {
  int32_t type;
  const char* format;
  int32_t valueType;
  float minimum;
  float maximum;
  float defaultValue;
  uint32_t flagSet;  // the flag byte, the modes byte and the flag word at offset 12
};

// LoopIn and LoopOut start with a maximum of 31, but init and setParameter replace it with
// frameLength - 1 once a frame length is set.
constexpr RecordSpec kRecords[] = {
    {kSlotFrame, "%s%d Frame", zelvane::ParameterInfo::Stepped, 0.0f, 128.0f, 0.0f, 0x04010313},
    {kSlotSpeed, "%s%d Speed", zelvane::ParameterInfo::Continuous, 0.25f, 8.0f, 1.0f, 0x04010213},
    {kSlotLoopIn, "%s%d LoopIn", zelvane::ParameterInfo::Stepped, 0.0f, 31.0f, 0.0f, 0x00010303},
    {kSlotLoopOut, "%s%d LoopOut", zelvane::ParameterInfo::Stepped, 0.0f, 31.0f, 31.0f, 0x00010303},
    {kSlotDelay, "%s%d Delay", zelvane::ParameterInfo::Stepped, 0.0f, 255.0f, 0.0f, 0x04010303},
    {kSlotRamp, "%s%d Ramp", zelvane::ParameterInfo::Stepped, 0.0f, 1023.0f, 0.0f, 0x04010303},
};

// Speed and frame keep one action per voice; the other lists share one action. The order has to
// match kTypes in typeOf.
constexpr size_t kListLength[AutomSlotZone::kListCount] = {AutomSlotZone::kVoices, AutomSlotZone::kVoices, 1, 1, 1, 1};

// Rate numerator and denominator: the nearest integer, at least 1.
int32_t roundedAtLeastOne(double value) {
  // Written as a negated test so that NaN also gives 1. Anything below 1.5 would round under 2, so
  // it gives 1 as well: 1.49 gives 1 and 2.6 gives 3. The upper clamp keeps lround from going past
  // int32.
  if (!(value >= 1.5)) return 1;
  if (value >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(std::lround(value));
}

}  // namespace

int32_t AutomSlotZone::typeOf(List list) {
  static constexpr int32_t kTypes[kListCount] = {kSlotSpeed, kSlotFrame, kSlotLoopIn, kSlotLoopOut, kSlotDelay, kSlotRamp};
  return kTypes[list];
}

// Resets speed and rate to 1 and frame to 0 on every voice. Each action gets its index, its type,
// the record of that type and this zone, so records must be indexed by type.
void AutomSlotZone::bind(uint64_t slot, AutomSlotListener* slotListener,
                         std::span<const zelvane::ParameterInfo> records) {
  listener = slotListener;
  slotIndex = slot;
  speed.fill(1.0f);
  rate.fill(1.0f);
  frame.fill(0);
  for (size_t list = 0; list < kListCount; ++list) {
    const int32_t type = typeOf(static_cast<List>(list));
    for (size_t i = 0; i < kListLength[list]; ++i)
      actions_[list][i].init(i, static_cast<uint16_t>(type), &records[type], this);
  }
}

// The span covers only the list's used length, so single lists expose one action.
std::span<ParameterAction> AutomSlotZone::actions(List list) {
  return std::span<ParameterAction>(actions_[list].data(), kListLength[list]);
}

void AutomSlotZone::setBaseValues(List list, float value) {
  for (ParameterAction& action : actions(list)) action.setBaseValue(value);
}

void AutomSlotZone::setRatio(float newRatio) {
  ratio = newRatio;
  recomputeRates();
}

// With a ratio of 1.5 and a speed of 0.5, rate becomes 3.
void AutomSlotZone::recomputeRates() {
  for (size_t v = 0; v < kVoices; ++v) rate[v] = ratio / speed[v];
}

void AutomSlotZone::clearRoutes() {
  for (size_t list = 0; list < kListCount; ++list) QNT::clearRoutes(actions(static_cast<List>(list)));
}

// An index past the voice count writes voice 0. Frame is truncated to an integer, a non-positive
// delay becomes 0, and ramp becomes a per-step increment: a value of 4 gives 0.25, and 0 or less
// gives 1.
void AutomSlotZone::onRouteValue(uint64_t index, uint16_t type, bool routed, float value) {
  if (routed && listener) listener->slotParameterChanged(slotIndex, type, 1, value);
  const size_t v = index < kVoices ? index : 0;
  switch (type) {
    case kSlotFrame: frame[v] = zelvane::integerPart<uint64_t>(value); break;
    case kSlotSpeed:
      speed[v] = value;
      rate[v] = ratio / value;
      break;
    case kSlotLoopIn: loopIn = zelvane::integerPart<uint64_t>(value); break;
    case kSlotLoopOut: loopOut = zelvane::integerPart<uint64_t>(value); break;
    case kSlotDelay: delay = value > 0.0f ? zelvane::integerPart<int32_t>(value) : 0; break;
    case kSlotRamp: rampStep = value <= 0.0f ? 1.0f : 1.0f / value; break;
    default: break;
  }
}

void AutomSlot::init(uint64_t index, AutomSlotListener* listener) {
  index_ = index;
  for (const RecordSpec& spec : kRecords) {
    zelvane::ParameterInfo& record = records_[spec.type];
    record.clear();
    char name[32];
    // With index 2 this makes names such as "Step2 Speed".
    std::snprintf(name, sizeof name, spec.format, "Step", static_cast<int>(index));
    record.setName(name);
    record.type = spec.valueType;
    record.minValue = spec.minimum;
    record.maxValue = spec.maximum;
    record.defaultValue = spec.defaultValue;
    // flagSet splits by bytes: 0x04010313 gives flags 0x13, modes 0x03 and flagWord 0x0401.
    record.flags = static_cast<uint8_t>(spec.flagSet);
    record.modes = static_cast<uint8_t>(spec.flagSet >> 8);
    record.flagWord = static_cast<uint16_t>(spec.flagSet >> 16);
    // Each slot gets a block of 16 consecutive indices, so a type of 16 or more would reach the
    // next slot's block.
    record.index = static_cast<int16_t>(index * 16 + static_cast<uint64_t>(spec.type));
  }
  if (frameLength != 0) {
    records_[kSlotLoopIn].maxValue = static_cast<float>(frameLength - 1);
    records_[kSlotLoopOut].maxValue = static_cast<float>(frameLength - 1);
  }
  // Done last because the actions point into records_, which must be filled first.
  for (AutomSlotZone& zone : zones_) zone.bind(index, listener, records_);
}

void AutomSlot::setZoneBaseValues(AutomSlotZone::List list, double value) {
  for (AutomSlotZone& zone : zones_) zone.setBaseValues(list, static_cast<float>(value));
}

void AutomSlot::setParameter(int32_t type, double value) {
  switch (type) {
    case kSlotFrame:
      frame = static_cast<float>(value);
      setZoneBaseValues(AutomSlotZone::kFrameList, value);
      break;
    case kSlotPlayMode: playMode = zelvane::integerPart<int32_t>(value); break;
    case kSlotTimingMode: timingMode = zelvane::integerPart<int32_t>(value); break;
    case kSlotTriggerMode: triggerMode = zelvane::integerPart<int32_t>(value); break;
    case kSlotFrameLength:
      // The host may hand over anything; below the minimum (0) and NaN count as 0.
      frameLength = zelvane::integerPart<uint64_t>(value);
      // A length of 0 keeps the previous maxima. A length of 16 limits the loop points to 15.
      if (frameLength != 0) {
        records_[kSlotLoopIn].maxValue = static_cast<float>(frameLength - 1);
        records_[kSlotLoopOut].maxValue = static_cast<float>(frameLength - 1);
      }
      break;
    case kSlotSpeed:
      speed = static_cast<float>(value);
      setZoneBaseValues(AutomSlotZone::kSpeedList, value);
      // Every zone's per-voice rate is rebuilt from its current speeds.
      for (AutomSlotZone& zone : zones_) zone.recomputeRates();
      break;
    case kSlotRateNumerator:
    case kSlotRateDenominator: {
      (type == kSlotRateNumerator ? rateNumerator : rateDenominator) = roundedAtLeastOne(value);
      const float ratio = static_cast<float>(rateNumerator) / static_cast<float>(rateDenominator);
      for (AutomSlotZone& zone : zones_) zone.setRatio(ratio);
      break;
    }
    case kSlotLoopIn:
      loopIn = static_cast<float>(value);
      setZoneBaseValues(AutomSlotZone::kLoopInList, value);
      break;
    case kSlotLoopOut:
      loopOut = static_cast<float>(value);
      setZoneBaseValues(AutomSlotZone::kLoopOutList, value);
      break;
    case kSlotDelay:
      delay = zelvane::integerPart<int32_t>(value);
      setZoneBaseValues(AutomSlotZone::kDelayList, value);
      break;
    case kSlotRamp:
      ramp = zelvane::integerPart<int32_t>(value);
      setZoneBaseValues(AutomSlotZone::kRampList, value);
      break;
    // Stored as a fraction: 50 becomes 0.5.
    case kSlotSwing: swing = static_cast<float>(value / 100.0); break;
    default: break;
  }
}

float AutomSlot::getParameter(int32_t type) const {
  switch (type) {
    case kSlotOnOff: return active_ ? 1.0f : 0.0f;
    case kSlotFrame: return frame;
    case kSlotPlayMode: return static_cast<float>(playMode);
    case kSlotTimingMode: return static_cast<float>(timingMode);
    case kSlotTriggerMode: return static_cast<float>(triggerMode);
    case kSlotFrameLength: return static_cast<float>(frameLength);
    case kSlotSpeed: return speed;
    case kSlotRateNumerator: return static_cast<float>(rateNumerator);
    case kSlotRateDenominator: return static_cast<float>(rateDenominator);
    case kSlotLoopIn: return loopIn;
    case kSlotLoopOut: return loopOut;
    case kSlotDelay: return static_cast<float>(delay);
    case kSlotRamp: return static_cast<float>(ramp);
    case kSlotSwing: return swing;
    default: return 0.0f;
  }
}

// Returns an empty span for a block out of range, a null name or no match. Only the six routed
// types are searched, and the first equal name wins.
std::span<ParameterAction> AutomSlot::findParameterActions(uint64_t block, const char* upperCaseName) {
  if (block >= kZones || !upperCaseName) return {};
  for (size_t list = 0; list < AutomSlotZone::kListCount; ++list) {
    const auto which = static_cast<AutomSlotZone::List>(list);
    const zelvane::ParameterInfo& record = records_[AutomSlotZone::typeOf(which)];
    if (!record.name) continue;
    zelvane::zvnstring upper;
    zelvane::toUpperCase(record.name, upper);
    if (upper == upperCaseName) return zones_[block].actions(which);
  }
  return {};
}

// Copies only the records flagged as visible to the host.
void AutomSlot::collectParameters(std::vector<zelvane::ParameterInfo>& list) const {
  for (const zelvane::ParameterInfo& record : records_)
    if (record.flags & kFlagHostVisible) list.push_back(record);
}

void AutomSlot::clearRoutes() {
  for (AutomSlotZone& zone : zones_) zone.clearRoutes();
}

}  // namespace QNT
