// The MIDI port commands over a scripted PortMidi, and the shut-down order they rely on.
#include <algorithm>

#include "CommandSandbox.h"

namespace command_test {
namespace {

// This name is longer than the 255 characters a list entry keeps, so listing it must truncate it.
const std::string kLongPort(300, 'p');

class MIDICommandsTest : public CommandSandbox {
 protected:
  void SetUp() override {
    // The flag marks a port as an input: three inputs and one output, which the direction counts
    // below rely on. The audio table is empty because only MIDI is exercised.
    midi.setPorts({{"Keys", true}, {kLongPort, true}, {"Synth Out", false}, {"Pads", true}});
    fake({});
    initialize();
  }
  // Listing takes two calls: the first passes no buffer and only fills in the count. The second
  // passes a buffer of that many entries, with the capacity as the fourth argument.
  std::vector<MIDIDeviceListEntry> list(int32_t direction) {
    uint32_t count = 0;
    EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_LIST, nullptr, &count, 0, direction), KX_ENGINE_RESULT_OK);
    std::vector<MIDIDeviceListEntry> entries(count, MIDIDeviceListEntry{});
    EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_LIST, entries.data(), &count, static_cast<int32_t>(count), direction),
              KX_ENGINE_RESULT_OK);
    return entries;
  }
  int32_t idOf(const std::string& name) {
    // Only the first 255 characters are compared, matching the truncated names. The value -100 for
    // no match fails the callers' ASSERT_GE checks.
    for (const MIDIDeviceListEntry& entry : list(2))
      if (name.compare(0, 255, entry.name) == 0) return entry.id;
    return -100;
  }
  // The third argument selects 0 for inputs, 1 for outputs and 2 for both. The tests below rely on
  // this through used(0), used(1) and used(2).
  std::vector<UsedMIDIDeviceEntry> used(int32_t which) {
    std::vector<UsedMIDIDeviceEntry> entries;
    EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_GETUSED, &entries, nullptr, which), KX_ENGINE_RESULT_OK);
    return entries;
  }
};

TEST_F(MIDICommandsTest, ListsFilterByDirectionAndCutLongNames) {
  struct Case {
    int32_t direction;
    size_t count;
  };
  // Direction 0 gives the three inputs, 1 the single output and 2 all four ports. Values 3 and -1
  // give nothing.
  for (const Case& c : {Case{0, 3}, Case{1, 1}, Case{2, 4}, Case{3, 0}, Case{-1, 0}}) {
    SCOPED_TRACE(c.direction);
    EXPECT_EQ(list(c.direction).size(), c.count);
  }
  std::vector<std::string> inputs;
  for (const MIDIDeviceListEntry& entry : list(0)) inputs.emplace_back(entry.name);
  std::sort(inputs.begin(), inputs.end());
    // The listed names carry the direction; the long one is cut before its mark.
  EXPECT_EQ(inputs, (std::vector<std::string>{"Keys(in)", "Pads(in)", kLongPort.substr(0, 255)}));
  EXPECT_EQ(std::string(list(1)[0].name), "Synth Out(out)");
  // Without a count pointer the command fails instead of listing.
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_LIST, nullptr, nullptr, 0, 0), KX_ENGINE_RESULT_FAILED);
}

TEST_F(MIDICommandsTest, EnableAndDisableInputs) {
  const int32_t keys = idOf("Keys(in)"), pads = idOf("Pads(in)");
  ASSERT_GE(keys, 0);
  ASSERT_GE(pads, 0);
  // The last argument is stored as the entry's remember flag: 1 for keys, 0 for pads, as the loop
  // below checks.
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, keys, 0, 1), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, pads, 0, 0), KX_ENGINE_RESULT_OK);
  EXPECT_TRUE(midi.isOpen(keys));
  int32_t module = -1;
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_GET, &module, nullptr, keys), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(module, keys);
  std::vector<UsedMIDIDeviceEntry> inputs = used(0);
  ASSERT_EQ(inputs.size(), 2u);
  std::sort(inputs.begin(), inputs.end(), [](auto& a, auto& b) { return a.id < b.id; });
  for (const UsedMIDIDeviceEntry& entry : inputs) EXPECT_EQ(entry.remember, entry.id == keys ? 1 : 0);
  EXPECT_TRUE(used(1).empty());
  EXPECT_EQ(used(2).size(), 2u);

  // A port in use cannot be enabled twice; an unknown id makes no module.
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, keys, 0, 1), KX_ENGINE_RESULT_FAILED);
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, 4711, 0, 1), KX_ENGINE_RESULT_FAILED);

  // A fourth argument of -1 releases the port. GET then reports -1 for it, and only pads remains
  // in use.
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, keys, -1), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_GET, &module, nullptr, keys), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(module, -1);
  EXPECT_EQ(used(0).size(), 1u);
  // Free again: it can be enabled anew.
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, keys, 0, 1), KX_ENGINE_RESULT_OK);
}

// Why no MIDI input can be had reaches the application, which says it in its preferences.
TEST_F(MIDICommandsTest, WhyNoInputCanBeHadIsGiven) {
  std::string problem = "stale";
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_PROBLEM_GET, &problem), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(problem, "") << "inputs are listed";
  // Without an output string the command fails.
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_PROBLEM_GET), KX_ENGINE_RESULT_FAILED);

  // The engine is restarted with no ports and a sequencer error. The problem string must then be
  // that error, passed through unchanged.
  ASSERT_EQ(command(KX_ENGINE_SHUTDOWN), KX_ENGINE_RESULT_OK);
  midi.setPorts({});
  midi.sequencer = "the ALSA MIDI sequencer (/dev/snd/seq) could not be opened: No such file or directory";
  fake({});
  initialize();
  EXPECT_EQ(command(KX_ENGINE_MIDIDEVICE_PROBLEM_GET, &problem), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(problem, midi.sequencer);
}

// Shut-down deletes the MIDI modules before it releases the port registry, so every port
// is closed before PortMidi ends.
TEST_F(MIDICommandsTest, ShutdownClosesEveryPortBeforePortMidiEnds) {
  const int32_t keys = idOf("Keys(in)"), pads = idOf("Pads(in)");
  ASSERT_EQ(command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, keys, 0, 1), KX_ENGINE_RESULT_OK);
  ASSERT_EQ(command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, pads, 0, 1), KX_ENGINE_RESULT_OK);
  // The refused result is expected here because no audio device exists; it must not affect the
  // MIDI ports before shutdown.
  ASSERT_EQ(command(KX_ENGINE_AUDIO_STOP), KX_ENGINE_RESULT_AUDIO_REFUSED);
  ASSERT_EQ(command(KX_ENGINE_SHUTDOWN), KX_ENGINE_RESULT_OK);
  // PortMidi ends exactly once with no port still open, and each enabled port was closed once.
  EXPECT_EQ(midi.terminations(), 1);
  EXPECT_TRUE(midi.openAtTermination().empty());
  std::vector<int> closes = midi.closes();
  std::sort(closes.begin(), closes.end());
  EXPECT_EQ(closes, (std::vector<int>{std::min(keys, pads), std::max(keys, pads)}));
  const int deallocated = find("was deallocated");
  const int factoryGone = find("MIDIDevice::Factory()::die() out");
  EXPECT_GE(deallocated, 0);
  // The module deallocation line must come before the MIDI factory's end, giving the deletion
  // order shutdown relies on.
  EXPECT_GT(factoryGone, deallocated);
}

}  // namespace
}  // namespace command_test
