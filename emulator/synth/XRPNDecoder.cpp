/*
 * Decodes RPN and NRPN controller sequences into one callback per completed value, keeping a
 * separate record for each of the 16 MIDI channels. A record first needs both halves of the
 * parameter number, in either order, from the same family. It then takes one data controller, and
 * the next controller completes the value. Any other controller in the parameter stages resets the
 * record. After each delivery the record returns to idle, so every value needs its parameter
 * number sent again.
 */
#include "synth/XRPNDecoder.h"

namespace QNT {

namespace {

enum State : uint8_t {
  kIdle = 0,
  kRpnMsb = 1,
  kRpnLsb = 2,
  kNrpnMsb = 3,
  kNrpnLsb = 4,
  kChosen = 5,
  kDataMsb = 6,
  kDataLsb = 7,
};

}  // namespace

void XRPNDecoder::feed(uint8_t channel, uint8_t controller, uint8_t value) {
  Record& r = records_[channel & 15];
  const uint8_t v = value & 127;
  // Stores the value and moves to the next state. isRpn is fixed only on entering kChosen; the
  // data states pass the current flag back.
  auto select = [&](uint8_t& field, State next, bool rpn) {
    field = v;
    r.state = next;
    if (next == kChosen) r.isRpn = rpn;
  };
  switch (r.state) {
    case kIdle:
      if (controller == 101) select(r.parameterMsb, kRpnMsb, true);
      else if (controller == 100) select(r.parameterLsb, kRpnLsb, true);
      else if (controller == 99) select(r.parameterMsb, kNrpnMsb, false);
      else if (controller == 98) select(r.parameterLsb, kNrpnLsb, false);
      else if (controller == 121) r = Record{};
      return;
    case kRpnMsb:
      if (controller == 100) select(r.parameterLsb, kChosen, true);
      else r = Record{};
      return;
    case kRpnLsb:
      if (controller == 101) select(r.parameterMsb, kChosen, true);
      else r = Record{};
      return;
    case kNrpnMsb:
      if (controller == 98) select(r.parameterLsb, kChosen, false);
      else r = Record{};
      return;
    case kNrpnLsb:
      if (controller == 99) select(r.parameterMsb, kChosen, false);
      else r = Record{};
      return;
    case kChosen:
      if (controller == 6) select(r.dataMsb, kDataMsb, r.isRpn);
      else if (controller == 38) select(r.dataLsb, kDataLsb, r.isRpn);
      else r = Record{};
      return;
    case kDataMsb:
      // Any other controller completes the value with the LSB held so far.
      if (controller == 38) r.dataLsb = v;
      // 101=0, 100=0, 6=2, then any controller delivers RPN 0 with data 2 and LSB 0. The
      // completing controller is otherwise ignored.
      deliver(channel & 15);
      return;
    case kDataLsb:
      if (controller == 6) r.dataMsb = v;
      deliver(channel & 15);
      return;
    default: r = Record{}; return;
  }
}

void XRPNDecoder::deliver(uint8_t channel) {
  // The record is copied before the reset, so the callback sees the values; a re-entrant feed
  // starts clean.
  const Record r = records_[channel];
  records_[channel] = Record{};
  // MSB 1 and LSB 2 give parameter 1 * 128 + 2 = 130.
  const uint16_t parameter = static_cast<uint16_t>((r.parameterMsb & 127) << 7 | (r.parameterLsb & 127));
  // Even with no listener, the record has already been reset.
  if (!listener_) return;
  if (r.isRpn)
    listener_->onRPN(channel, parameter, r.dataMsb, r.dataLsb);
  else
    listener_->onNRPN(channel, parameter, r.dataMsb, r.dataLsb);
}

}  // namespace QNT
