/*
 * Tests the registry built from PortMidi's port list. It lists ids with outputs first and inputs
 * after, each group in name order. It looks ports up by PortMidi id, keeps a built list until it
 * is released, and words a reason when no input exists. Each case calls releaseMIDIPortRegistry
 * after changing the fake ports, because a registry that is already built is not scanned again.
 */
#include "MIDIPortRegistry.h"

#include "MIDISandbox.h"

namespace devices_test {
namespace {

using zelvane::findMIDIPort;
using zelvane::listMIDIPortIds;
using zelvane::MIDIPortInfo;

class MIDIPortRegistryTest : public MIDISandbox {
 protected:
  // Collects the listed ids into a fresh vector, in registry order.
  static std::vector<int32_t> ids() {
    std::vector<int32_t> result;
    listMIDIPortIds(result);
    return result;
  }
};

TEST_F(MIDIPortRegistryTest, OutputsThenInputsEachInNameOrder) {
  struct Case {
    std::vector<FakeMIDIPort> ports;
    std::vector<int32_t> ids;  // in registry order: output A, output B, input C
  };
  // Each case places the same three ports at other PortMidi positions. The expected ids are the
  // positions of A, B and C; for example, B at 0, A at 1 and C at 2 gives {1, 0, 2}.
  const Case cases[] = {
      {{{"B", false}, {"A", false}, {"C"}}, {1, 0, 2}},
      {{{"C"}, {"A", false}, {"B", false}}, {1, 2, 0}},
      {{{"A", false}, {"C"}, {"B", false}}, {0, 2, 1}},
  };
  const char* names[] = {"A", "B", "C"};
  for (const Case& c : cases) {
    midi.setPorts(c.ports);
    zelvane::releaseMIDIPortRegistry();
    ASSERT_EQ(ids(), c.ids);
    for (size_t i = 0; i < 3; ++i) {
      const MIDIPortInfo* entry = findMIDIPort(c.ids[i]);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->portName, names[i]);
      EXPECT_EQ(entry->isOutput, i < 2 ? 1 : 0);
      EXPECT_EQ(entry->isInput, i < 2 ? 0 : 1);
      EXPECT_EQ(entry->portMidiId, c.ids[i]);
      EXPECT_EQ(entry->present, 1);
      EXPECT_TRUE(entry->interfaceName.empty());
    }
  }
}

TEST_F(MIDIPortRegistryTest, UnknownIdsAndDuplicateNames) {
  // Ports 0 and 1 are inputs named "Keys" and port 2 is an output of the same name; only the
  // higher id 1 of the two inputs is listed. The output 2 comes before it, giving {2, 1}.
  midi.setPorts({{"Keys"}, {"Keys"}, {"Keys", false}, {"nameless", true, false}});
  EXPECT_EQ(ids(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(findMIDIPort(0), nullptr);  // same name as port 1, lower id
  EXPECT_EQ(findMIDIPort(3), nullptr);  // no name
  EXPECT_EQ(findMIDIPort(99), nullptr);
  EXPECT_EQ(findMIDIPort(-1), nullptr);
}

TEST_F(MIDIPortRegistryTest, BuiltOnceAndAgainAfterARelease) {
  midi.setPorts({{"Keys"}});
  EXPECT_EQ(ids(), (std::vector<int32_t>{0}));
  midi.setPorts({{"Keys"}, {"Pads"}});
  EXPECT_EQ(ids(), (std::vector<int32_t>{0})) << "not rescanned while fresh";
  // Releasing terminates PortMidi once. The lookup of id 1 that follows already finds the new
  // second port, so a lookup after a release builds the registry again.
  EXPECT_TRUE(zelvane::releaseMIDIPortRegistry());
  EXPECT_EQ(midi.terminations(), 1);
  EXPECT_NE(findMIDIPort(1), nullptr);
  EXPECT_EQ(ids(), (std::vector<int32_t>{0, 1}));
}

// Without a MIDI input the registry says why, in words for the user: the sequencer that
// PortMidi reaches every port through could not be opened, or there is simply none.
TEST_F(MIDIPortRegistryTest, WhyThereIsNoInputIsSaid) {
  const std::string noSequencer =
      "the ALSA MIDI sequencer (/dev/snd/seq) could not be opened: No such file or directory";
  struct Case {
    const char* name;
    std::vector<FakeMIDIPort> ports;
    std::string sequencer;
    PmError initialization;
    std::string problem;
  } cases[] = {
      {"an input", {{"Keys"}, {"Synth", false}}, noSequencer, pmNoError, ""},
      {"no sequencer", {}, noSequencer, pmNoError, noSequencer},
      {"outputs only", {{"Synth", false}}, "", pmNoError, "no MIDI input port was found"},
      {"PortMidi refuses to start", {}, "", pmHostError, "the MIDI system (PortMidi) could not be started"},
  };
  // A present input yields no problem text even though a sequencer error is set. With no ports,
  // the sequencer's text is given. With outputs only and no sequencer text, the generic text is
  // given. When initialisation fails, its own text is given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    midi.setPorts(c.ports);
    midi.sequencer = c.sequencer;
    midi.initializeAnswer = c.initialization;
    zelvane::releaseMIDIPortRegistry();
    EXPECT_EQ(zelvane::midiInputProblem(), c.problem);
  }
}

TEST_F(MIDIPortRegistryTest, ReleaseEndsTheFactoryEvenBeforeAnyScan) {
  // Releasing before any scan still ends the factory, which logs its onExit line once.
  EXPECT_TRUE(zelvane::releaseMIDIPortRegistry());
  EXPECT_EQ(midi.terminations(), 1);
  EXPECT_EQ(zelvane::MIDIDevice::Factory::peekInstance(), nullptr);
  EXPECT_EQ(lines("I:MIDIDevice::Factory()::onExit()").size(), 1u);
}

}  // namespace
}  // namespace devices_test
