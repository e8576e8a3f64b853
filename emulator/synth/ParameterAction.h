#pragma once
// The modulatable copy of one parameter for one owner (an instrument parameter, a voice
// parameter of one voice, a layer parameter of one voice, a step-slot parameter of one
// zone): its unmodulated value, the routes of the modulation matrix that reach it and
// one math mode that combines them. Every change is evaluated at once and reported to
// the owner. Used on the thread that runs MIDI input, voice events and timers; no locks.
//
// Modulators keep the action's address while it has routes: owners size their lists of
// actions before binding routes and clear the routes before moving or destroying them.
#include <cstdint>
#include <span>
#include <vector>

#include "ZVK/ParameterInfo.h"
#include "synth/ModListener.h"
#include "synth/ParameterActionListener.h"

namespace QNT {

class Modulator;

// One route that reaches an action.
struct RouteEntry {
  Modulator* source = nullptr;   // not owned
  Modulator* control = nullptr;  // not owned; null when the route has none
  float offset = 0.0f;
  float amount = 0.0f;
  float min = 0.0f;
  float max = 0.0f;
  int32_t sourceCurve = 0;   // 0-9, other numbers act as 0
  int32_t controlCurve = 0;
  uint64_t block = 0;  // the source block the route was resolved in; not read here
  bool normalise = false;  // raw sources scaled to the destination's range
};

class ParameterAction : public ModListener {
 public:
  // Math modes (also the bits of the parameter's allowed modes).
  enum Mode : uint8_t { kReplace = 1, kOffset = 2, kAccum = 4, kScale = 8 };
  // Bits of the parameter's flag byte that the action reads.
  static constexpr uint8_t kFlagMirrored = 0x08;

  ParameterAction() = default;

  // Binds the action and reports the parameter's default (clamped to its range) at once.
  void init(uint64_t index, uint16_t type, const zelvane::ParameterInfo* info,
            ParameterActionListener* listener);
  // The unmodulated value, clamped to the range; a NaN keeps the previous value.
  void setBaseValue(float v);
  // As setBaseValue for a value from the host, mirrored to maximum - value when the
  // parameter says so; restarts accumulation.
  void setHostValue(float v);
  // Takes the mode only when the parameter allows it; returns whether it did.
  bool setMode(uint8_t m);
  // Listens to the route's source and control and adds the route, replacing the route
  // of the same source.
  void addRoute(const RouteEntry& entry);
  // Stops listening to every source and control, drops every route, returns to OFFSET.
  void clearRoutes();
  // Takes the larger storage of room for the routes, leaving the smaller in room, so that
  // routes added up to its size allocate nothing.
  void adoptRouteRoom(std::vector<RouteEntry>& room);

  void apply(Modulator* changed, bool reset) override;
  void prepare(Modulator* modulator, bool active, bool fromStep) override;

  // Clamping to the parameter's range as the evaluation uses it (a NaN passes through).
  float clamp(float v) const;

  float baseValue() const { return baseValue_; }
  uint64_t index() const { return index_; }
  uint16_t type() const { return type_; }
  uint8_t mode() const { return mode_; }
  const zelvane::ParameterInfo* info() const { return info_; }
  const std::vector<RouteEntry>& routes() const { return routes_; }

  // The accumulated route sum in ACCUM mode; owners may store each reported value here.
  float value = 0.0f;

 private:
  float routeValue(const RouteEntry& entry) const;
  float scaleFactor(const RouteEntry& entry) const;
  // Reports the clamped result; a NaN result reports the unmodulated value instead.
  void report(float result, bool routed);
  void listenTo(Modulator* modulator);

  float baseValue_ = 0.0f;
  uint64_t index_ = 0;
  uint16_t type_ = 0;
  uint8_t mode_ = kOffset;
  const zelvane::ParameterInfo* info_ = nullptr;
  ParameterActionListener* listener_ = nullptr;
  std::vector<RouteEntry> routes_;
};

// Clears the routes of every action of a list, or of every list of a list of lists.
void clearRoutes(std::span<ParameterAction> actions);
void clearRoutes(std::span<std::vector<ParameterAction>> lists);

}  // namespace QNT
