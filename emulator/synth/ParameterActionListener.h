#pragma once
// The owner of parameter actions: hears every resulting value of its parameters.
#include <cstdint>

namespace QNT {

class ParameterActionListener {
 public:
  // A source of one of the action's routes was switched on or off; fromStep is true for
  // the step and curve modulator runtimes. index and type are the action's.
  virtual void onRouteActivity(uint64_t /*index*/, uint16_t /*type*/, bool /*active*/,
                               bool /*fromStep*/) {}
  // The action's value; routed is true when a route contributed to it.
  virtual void onRouteValue(uint64_t index, uint16_t type, bool routed, float value) = 0;

 protected:
  // Never deleted through this interface.
  ~ParameterActionListener() = default;
};

}  // namespace QNT
