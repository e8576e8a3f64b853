#pragma once
// Surroundings of the MIDI side alone: the program log in a temporary folder and the
// PortMidi stand-in; the MIDI device factory's worker is ended after every test.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakePortMidi.h"
#include "LogCapture.h"
#include "MIDIDevice.h"
#include "MIDIPortRegistry.h"

namespace devices_test {

class MIDISandbox : public testing::Test {
 protected:
  void SetUp() override { zelvane::setPortMidiApi(&midi); }
  void TearDown() override {
    zelvane::releaseMIDIPortRegistry();
    zelvane::setPortMidiApi(nullptr);
  }
  static zelvane::MIDIDevice::Factory* factory() { return zelvane::MIDIDevice::Factory::getInstance(); }
  std::vector<std::string> lines(const std::string& prefix) const {
    std::vector<std::string> result;
    for (const std::string& line : log.entries())
      if (line.rfind(prefix, 0) == 0) result.push_back(line);
    return result;
  }

  testing_support::LogCapture log;
  FakePortMidi midi;
};

}  // namespace devices_test
