/*
 * Evaluates one parameter's modulated value. addRoute registers the action as a listener on a
 * route's source and control, and any change to the base value, mode or routes, or any source
 * update, calls apply. apply combines the active routes according to the mode: the first active
 * route in REPLACE, a sum in OFFSET, a running sum in ACCUM and a product in SCALE. report then
 * clamps the result and passes it to the owner. Nothing is reported before init, because apply and
 * the setters return early without info.
 */
#include "synth/ParameterAction.h"

#include <algorithm>
#include <cmath>

#include "synth/ModCurves.h"
#include "synth/Modulator.h"
#include "synth/VectorRoom.h"

namespace QNT {

namespace {

bool isShapeable(uint8_t kind) { return kind <= Modulator::kRaw; }

// 1.0 without a control; a control of an unknown kind does not scale either.
float controlFactor(const RouteEntry& entry) {
  if (!entry.control || !isShapeable(entry.control->kind())) return 1.0f;
  return shapeModulator(*entry.control, entry.controlCurve);
}

}  // namespace

void ParameterAction::init(uint64_t index, uint16_t type, const zelvane::ParameterInfo* info,
                           ParameterActionListener* listener) {
  index_ = index;
  type_ = type;
  info_ = info;
  listener_ = listener;
  baseValue_ = clamp(info->defaultValue);
  apply(nullptr, false);
}

void ParameterAction::setBaseValue(float v) {
  if (!info_) return;
  if (!std::isnan(v)) baseValue_ = clamp(v);
  apply(nullptr, false);
}

void ParameterAction::setHostValue(float v) {
  if (!info_) return;
  if (!std::isnan(v)) {
    float b = clamp(v);
    // With range 0..100, a host value of 30 is stored as 70.
    if (info_->flags & kFlagMirrored) b = info_->maxValue - b;
    baseValue_ = b;
  }
  // reset makes REPLACE report the base value and makes ACCUM restart its sum from zero.
  apply(nullptr, true);
}

bool ParameterAction::setMode(uint8_t m) {
  // m is tested as a bit against the parameter's allowed modes.
  if (!info_ || (info_->modes & m) == 0) return false;
  mode_ = m;
  apply(nullptr, false);
  return true;
}

void ParameterAction::addRoute(const RouteEntry& entry) {
  listenTo(entry.source);
  if (entry.control) listenTo(entry.control);
  // listenTo skips a modulator that already has this action, so re-adding a route for the same
  // source replaces it in place without a second registration.
  const auto same = std::find_if(routes_.begin(), routes_.end(),
                                 [&entry](const RouteEntry& e) { return e.source == entry.source; });
  if (same != routes_.end())
    *same = entry;
  else
    routes_.push_back(entry);
  apply(nullptr, false);
}

void ParameterAction::clearRoutes() {
  // The ACCUM sum is dropped along with the routes.
  mode_ = kOffset;
  value = 0.0f;
  for (const RouteEntry& entry : routes_) {
    entry.source->removeListener(this);
    if (entry.control) entry.control->removeListener(this);
  }
  routes_.clear();
  apply(nullptr, false);
}

void ParameterAction::adoptRouteRoom(std::vector<RouteEntry>& room) { adoptRoom(routes_, room); }

float ParameterAction::clamp(float v) const {
  // A NaN fails both comparisons and is returned unchanged; report replaces it.
  if (info_->minValue > v) return info_->minValue;
  return info_->maxValue < v ? info_->maxValue : v;
}

void ParameterAction::apply(Modulator* changed, bool reset) {
  if (!info_ || !listener_) return;
  switch (mode_) {
    case kReplace: {
      if (reset) {
        report(baseValue_, true);
        return;
      }
      // A named change picks its own route even if that source is off; otherwise the
      // first active route wins.
      const auto chosen = std::find_if(routes_.begin(), routes_.end(), [changed](const RouteEntry& e) {
        // If changed is a source with no route here, nothing is chosen and the base value is
        // reported unrouted.
        return changed ? e.source == changed : e.source->isActive();
      });
      if (chosen != routes_.end())
        report(routeValue(*chosen), true);
      else
        report(baseValue_, false);
      return;
    }
    case kOffset: {
      float sum = baseValue_;
      bool routed = false;
      for (const RouteEntry& entry : routes_) {
        if (!entry.source->isActive()) continue;
        sum += routeValue(entry);
        routed = true;
      }
      report(sum, routed);
      return;
    }
    case kAccum: {
      // Each evaluation adds the current route values again, so the sum keeps growing
      // while the sources report.
      if (reset) value = 0.0f;
      // Base 10 and one active route worth 2: the first apply reports 12 and keeps 2, and the next
      // reports 14 and keeps 4.
      float accumulated = value;
      bool routed = false;
      for (const RouteEntry& entry : routes_) {
        if (!entry.source->isActive()) continue;
        accumulated += routeValue(entry);
        routed = true;
      }
      report(baseValue_ + accumulated, routed);
      value = accumulated;
      return;
    }
    case kScale: {
      // Base 50 with factors 0.5 and 2 reports 50; with no active route, 50 is reported unrouted.
      float product = baseValue_;
      bool routed = false;
      for (const RouteEntry& entry : routes_) {
        if (!entry.source->isActive()) continue;
        product *= scaleFactor(entry);
        routed = true;
      }
      report(product, routed);
      return;
    }
    default: return;
  }
}

void ParameterAction::prepare(Modulator* /*modulator*/, bool active, bool fromStep) {
  if (listener_) listener_->onRouteActivity(index_, type_, active, fromStep);
}

float ParameterAction::routeValue(const RouteEntry& entry) const {
  const Modulator& source = *entry.source;
  const float s = source.value();
  const float maximum = info_->maxValue;
  switch (source.kind()) {
    case Modulator::kUnipolar:
      // Outside MIN..MAX the bound itself is the route's value.
      if (s > entry.max) return entry.max;
      if (s < entry.min) return entry.min;
      // s 0.5, linear curve, offset 0, amount 1, no control and parameter maximum 100 give 50.
      return (applyCurve(entry.sourceCurve, s) + entry.offset) * entry.amount * controlFactor(entry) *
             maximum;
    case Modulator::kBipolar:
      return (shapeModulator(source, entry.sourceCurve) + entry.offset) * entry.amount *
             controlFactor(entry) * maximum;
    case Modulator::kRaw: {
      float v = s * entry.amount * controlFactor(entry);
      // A key-track source spans 254, so with a parameter maximum of 127 the value is halved.
      if (entry.normalise) v *= maximum / (source.maximum() - source.minimum());
      return v;
    }
    // Other kinds pass the source value through unscaled.
    default: return s;
  }
}

float ParameterAction::scaleFactor(const RouteEntry& entry) const {
  const Modulator& source = *entry.source;
  const float s = source.value();
  const bool raw = source.kind() == Modulator::kRaw;
  float t;
  if (!raw && s > entry.max)
    t = entry.max;
  else if (!raw && s < entry.min)
    t = entry.min;
  else
    t = (s + entry.offset) * entry.amount;
  // Raw sources skip the MIN..MAX bounds and become a fraction of the parameter maximum.
  if (raw) t /= info_->maxValue;
  // A control fades the factor between 1 (control 0) and t (control 1), without a curve.
  if (entry.control && entry.control->kind() != Modulator::kRaw) {
    const float c = entry.control->value();
    // Control 0.25 and t 3 give 3 * 0.25 + 0.75 = 1.5.
    t = t * c + (1.0f - c);
  }
  return t;
}

void ParameterAction::report(float result, bool routed) {
  // A NaN would reach the owner's integer conversions; the unmodulated value stands in.
  if (std::isnan(result)) result = baseValue_;
  listener_->onRouteValue(index_, type_, routed, clamp(result));
}

void ParameterAction::listenTo(Modulator* modulator) {
  if (!modulator->hasListener(this)) modulator->addListener(this);
}

void clearRoutes(std::span<ParameterAction> actions) {
  for (ParameterAction& action : actions) action.clearRoutes();
}

void clearRoutes(std::span<std::vector<ParameterAction>> lists) {
  for (std::vector<ParameterAction>& list : lists) clearRoutes(std::span<ParameterAction>(list));
}

}  // namespace QNT
