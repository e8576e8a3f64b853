// The MIDI side over the real PortMidi library: what any machine shows, and, where the
// ALSA sequencer exists, a port of the test's own played into through the sequencer.
#include <alsa/asoundlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "MIDIDriver.h"
#include "MIDIPortRegistry.h"
#include "PortMidiApi.h"

// PortMidi keeps the default device names it reads at initialisation for the life of the
// process; the leak checker is told so. So does the JACK client library's database (in
// libdb) when it cannot open its files because another test's server took them away as
// it stopped.
extern "C" const char* __lsan_default_suppressions() { return "leak:libportmidi.so\nleak:libdb-5.3.so\n"; }

namespace devices_test {
namespace {

class RealPortMidiTest : public testing::Test {
 protected:
  void SetUp() override { zelvane::setPortMidiApi(nullptr); }
  void TearDown() override { zelvane::releaseMIDIPortRegistry(); }
  testing_support::LogCapture log;
};

TEST_F(RealPortMidiTest, EveryListedPortIsFoundAndAnUnlistedOneCannotOpen) {
  std::vector<int32_t> ids;
  zelvane::listMIDIPortIds(ids);
  int32_t highest = -1;
  for (int32_t id : ids) {
    const zelvane::MIDIPortInfo* port = zelvane::findMIDIPort(id);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->isInput + port->isOutput, 1);
    EXPECT_FALSE(port->portName.empty());
    highest = std::max(highest, id);
  }
  const int32_t unlisted = highest + 1000;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(zelvane::MIDIDevice::Factory::getInstance()->openInput(unlisted));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("Pm_OpenInput on " + std::to_string(unlisted) + ": -", 0), 0u) << printed;
}

// A sequencer client with one readable port: PortMidi lists it as an input.
class SequencerSource {
 public:
  explicit SequencerSource(const char* name) {
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
      seq_ = nullptr;
      return;
    }
    snd_seq_set_client_name(seq_, name);
    port_ = snd_seq_create_simple_port(seq_, name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  }
  ~SequencerSource() {
    if (seq_) snd_seq_close(seq_);
  }
  bool ready() const { return seq_ && port_ >= 0; }
  void noteOn(int channel, int key, int velocity) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_source(&event, port_);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    snd_seq_ev_set_noteon(&event, channel, key, velocity);
    snd_seq_event_output_direct(seq_, &event);
  }

 private:
  snd_seq_t* seq_ = nullptr;
  int port_ = -1;
};

TEST_F(RealPortMidiTest, AnALSASequencerPortPlaysIntoADriver) {
  if (access("/dev/snd/seq", R_OK | W_OK) != 0) GTEST_SKIP() << "no ALSA sequencer on this machine";
  const std::string name = "korvix test source " + std::to_string(getpid());
  SequencerSource source(name.c_str());
  if (!source.ready()) GTEST_SKIP() << "the ALSA sequencer refused a client";
  int32_t id = -1;
  std::vector<int32_t> ids;
  zelvane::listMIDIPortIds(ids);
  for (int32_t candidate : ids) {
    const zelvane::MIDIPortInfo* port = zelvane::findMIDIPort(candidate);
    if (port->isInput && port->portName == name) id = candidate;
  }
  ASSERT_GE(id, 0) << "PortMidi does not list the sequencer port";
  zelvane::MIDIDriver driver(id);
  source.noteOn(2, 60, 100);
  uint8_t status = 0, data1 = 0, data2 = 0;
  bool received = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!received && std::chrono::steady_clock::now() < deadline) {
    driver.poll();
    received = driver.pop(status, data1, data2);
    if (!received) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(received);
  EXPECT_EQ(status, 0x92);
  EXPECT_EQ(data1, 60);
  EXPECT_EQ(data2, 100);
}

}  // namespace
}  // namespace devices_test
