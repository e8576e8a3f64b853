#pragma once
// Assembles registered and non-registered parameter numbers (controllers 101/100 and
// 99/98) and their data entry (6 and 38), one record per MIDI channel. Increment and
// decrement are not decoded; a parameter is selected again before each value.
#include <array>
#include <cstdint>

namespace QNT {

class XRPNListener {
 public:
  // channel 0-15, parameter 14 bits.
  virtual void onRPN(uint8_t channel, uint16_t parameter, uint8_t dataMsb, uint8_t dataLsb) = 0;
  virtual void onNRPN(uint8_t channel, uint16_t parameter, uint8_t dataMsb, uint8_t dataLsb) = 0;

 protected:
  ~XRPNListener() = default;
};

class XRPNDecoder {
 public:
  struct Record {
    uint8_t parameterMsb = 127;
    uint8_t parameterLsb = 127;
    uint8_t dataMsb = 0;
    uint8_t dataLsb = 0;
    uint8_t state = 0;
    bool isRpn = false;
  };

  explicit XRPNDecoder(XRPNListener* listener) : listener_(listener) {}

  // One control change of channel 0-15. Audio thread.
  void feed(uint8_t channel, uint8_t controller, uint8_t value);
  const Record& record(uint8_t channel) const { return records_[channel & 15]; }

 private:
  void deliver(uint8_t channel);

  XRPNListener* listener_;
  std::array<Record, 16> records_{};
};

}  // namespace QNT
