/*
 * Checks that XRPNDecoder turns per-channel controller sequences into onRPN and onNRPN deliveries.
 * Controllers 101/100 or 99/98 select a parameter, and 6 and 38 carry its data. Each case feeds a
 * fresh decoder with feed() and compares what the listener recorded. A second test reads the
 * channel's record after a delivery to check that it was reset.
 */
#include "synth/XRPNDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using QNT::XRPNDecoder;

namespace {

// Each callback is stored as one "kind channel/parameter/msb/lsb" line, so a whole sequence
// compares as a single vector.
class Deliveries : public QNT::XRPNListener {
 public:
  void onRPN(uint8_t channel, uint16_t parameter, uint8_t msb, uint8_t lsb) override {
    got.push_back(text("rpn", channel, parameter, msb, lsb));
  }
  void onNRPN(uint8_t channel, uint16_t parameter, uint8_t msb, uint8_t lsb) override {
    got.push_back(text("nrpn", channel, parameter, msb, lsb));
  }
  static std::string text(const char* kind, int channel, int parameter, int msb, int lsb) {
    return std::string(kind) + " " + std::to_string(channel) + "/" + std::to_string(parameter) + "/" +
           std::to_string(msb) + "/" + std::to_string(lsb);
  }
  std::vector<std::string> got;
};

struct Cc {
  uint8_t channel;
  uint8_t controller;
  uint8_t value;
};

}  // namespace

// The expected parameter number is msb*128+lsb, whatever order the two select bytes arrive in:
// 101=1 and 100=5 give 133. Values keep only their low seven bits: 0x81 becomes 1 and 0xFF becomes
// 127.
TEST(XRPNDecoder, SequencesDeliverAsTheTableSays) {
  struct Case {
    const char* name;
    std::vector<Cc> input;
    std::vector<std::string> expected;
  } cases[] = {
      {"rpn with both data bytes", {{0, 101, 0}, {0, 100, 0}, {0, 6, 12}, {0, 38, 0}}, {"rpn 0/0/12/0"}},
      {"data msb alone waits", {{0, 101, 0}, {0, 100, 0}, {0, 6, 12}}, {}},
      {"next controller delivers msb alone", {{0, 101, 0}, {0, 100, 0}, {0, 6, 12}, {0, 7, 99}}, {"rpn 0/0/12/0"}},
      {"lsb then msb", {{3, 100, 5}, {3, 101, 1}, {3, 38, 9}, {3, 6, 2}}, {"rpn 3/133/2/9"}},
      {"nrpn 99 then 98", {{0, 99, 1}, {0, 98, 2}, {0, 6, 3}, {0, 38, 4}}, {"nrpn 0/130/3/4"}},
      {"nrpn 98 then 99", {{0, 98, 2}, {0, 99, 1}, {0, 6, 3}, {0, 38, 4}}, {"nrpn 0/130/3/4"}},
      {"stray controller resets a selection", {{0, 101, 0}, {0, 7, 1}, {0, 100, 0}, {0, 6, 1}, {0, 38, 0}}, {}},
      {"a delivering 101 starts nothing",
       {{0, 101, 0}, {0, 100, 0}, {0, 6, 2}, {0, 101, 0}, {0, 100, 6}, {0, 6, 1}, {0, 38, 0}},
       {"rpn 0/0/2/0"}},
      {"channels keep their own records", {{0, 101, 0}, {1, 100, 0}, {0, 100, 0}, {0, 6, 5}, {1, 6, 1}, {0, 38, 0}},
       {"rpn 0/0/5/0"}},
      {"reset all controllers in idle", {{0, 121, 0}, {0, 6, 1}, {0, 38, 1}}, {}},
      {"values are masked", {{0, 101, 0x80}, {0, 100, 0x81}, {0, 6, 0xFF}, {0, 38, 0x80}}, {"rpn 0/1/127/0"}},
  };
  // A new listener and decoder for each case keep records from leaking between cases.
  for (const Case& c : cases) {
    Deliveries listener;
    XRPNDecoder decoder(&listener);
    for (const Cc& cc : c.input) decoder.feed(cc.channel, cc.controller, cc.value);
    EXPECT_EQ(listener.got, c.expected) << c.name;
  }
}

TEST(XRPNDecoder, DeliveryResetsTheRecord) {
  Deliveries listener;
  XRPNDecoder decoder(&listener);
  // Data lsb 5 comes before data msb 6, and the delivery still reports 6/5 for parameter
  // 3*128+4=388.
  for (Cc cc : {Cc{2, 99, 3}, Cc{2, 98, 4}, Cc{2, 38, 5}, Cc{2, 6, 6}}) decoder.feed(cc.channel, cc.controller, cc.value);
  const XRPNDecoder::Record& r = decoder.record(2);
  EXPECT_EQ(r.parameterMsb, 127);
  EXPECT_EQ(r.parameterLsb, 127);
  EXPECT_EQ(r.state, 0);
  EXPECT_FALSE(r.isRpn);
  EXPECT_EQ(listener.got, std::vector<std::string>{"nrpn 2/388/6/5"});
}
