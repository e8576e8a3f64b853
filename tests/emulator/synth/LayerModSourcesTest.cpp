/*
 * Checks how LayerModSources turns MIDI and note input into modulator values and activity: pitch
 * bend and its two halves, the sources each note start sets per voice and for the whole block,
 * controllers that exist only once created, pressure, program and expression sources, and
 * deactivateAll. Each test builds a fresh block and reads the results back through value() and
 * isActive(). One test hangs a RecordingModListener on each of ten sources to see the order in
 * which startNote publishes them. The note tests pass in a RandomSource, and one reseeds it so the
 * draws can be known in advance.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RecordingListeners.h"
#include "ZVK/RandomSource.h"
#include "synth/LayerModSources.h"

namespace {

using QNT::LayerModSources;
using QNT::Modulator;
using synth_test::RecordingModListener;

// The bend a 14-bit MIDI value gives, as MIDI input computes it.
float bendOf(int value14) { return static_cast<float>(value14 - 8192) / 8192.0f; }

// Each case traces one 14-bit value. 0x2000 is the centre and gives 0 everywhere. 0 gives a bend
// of -1, which lands wholly in bendDown as +1, so bendDown holds the size of a downward bend.
// 0x3FFF gives 8191/8192, all of it in bendUp. 0x1000 (4096) gives -0.5, all of it in bendDown.
TEST(LayerModSourcesBend, BendSplitsIntoUpwardAndDownwardHalves) {
  const struct {
    int value14;
    float bend, up, down;
  } cases[] = {
      {0x2000, 0.0f, 0.0f, 0.0f},
      {0, -1.0f, 0.0f, 1.0f},
      {0x3FFF, 8191.0f / 8192.0f, 8191.0f / 8192.0f, 0.0f},
      {0x1000, -0.5f, 0.0f, 0.5f},
  };
  // One block serves every case, so each setPitchBend must also overwrite the half the previous
  // case set, e.g. bendDown's 1 from value 0 must fall back to 0 for 0x3FFF.
  LayerModSources block;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value14);
    block.setPitchBend(bendOf(c.value14));
    EXPECT_EQ(block.pitchBend.value(), c.bend);
    EXPECT_EQ(block.bendUp.value(), c.up);
    EXPECT_EQ(block.bendDown.value(), c.down);
    // Every half is published, the zero one too.
    EXPECT_TRUE(block.pitchBend.isActive() && block.bendUp.isActive() && block.bendDown.isActive());
  }
}

// The voice's alternating value equals the block's on every note, so it follows the block-wide
// toggle rather than a count kept per voice: voice 0 gets 1 on both its notes because voice 3's
// note came between them.
TEST(LayerModSourcesNotes, AlternatingSourcesGiveOneZeroOne) {
  LayerModSources block;
  zelvane::RandomSource random;
  const uint64_t voices[] = {0, 3, 0};
  const float expected[] = {1.0f, 0.0f, 1.0f};
  for (int i = 0; i < 3; ++i) {
    block.startNote(voices[i], 60, 100, random);
    EXPECT_EQ(block.voices[voices[i]].alternating.value(), expected[i]) << "note " << i;
    EXPECT_EQ(block.alternating.value(), expected[i]) << "note " << i;
  }
}

// The first two draws from seed 1234 are taken ahead and the source is then reseeded, so startNote
// consumes the same sequence: the voice's random source must get the first draw and the block's
// the second.
TEST(LayerModSourcesNotes, NoteStartSetsEveryVoiceAndBlockSource) {
  LayerModSources block;
  zelvane::RandomSource random(1234);
  const float firstDraw = static_cast<float>(random.unit());
  const float secondDraw = static_cast<float>(random.unit());
  random.reseed(1234);

  block.startNote(2, 72, 64, random);

  // Built as 64 times 1/127 in double, then narrowed; EXPECT_EQ compares exactly, so the form of
  // this expression matters. Key 72 gives a key track of 12, its distance above 60.
  const float velocity = static_cast<float>(64 * (1.0 / 127.0));
  const LayerModSources::VoiceSources& voice = block.voices[2];
  EXPECT_EQ(voice.keyTrack.value(), 12.0f);
  EXPECT_EQ(voice.velocity.value(), velocity);
  EXPECT_EQ(voice.key.value(), 72.0f);
  EXPECT_EQ(voice.random.value(), firstDraw);
  EXPECT_EQ(block.keyTrack.value(), 12.0f);
  EXPECT_EQ(block.velocity.value(), velocity);
  EXPECT_EQ(block.key.value(), 72.0f);
  EXPECT_EQ(block.random.value(), secondDraw);  // a draw of its own
  EXPECT_FALSE(block.voices[1].key.isActive());  // other voices stay untouched
}

// Ten listeners, tagged 1 to 10 in array order, write into one shared log. The expected log is
// each tag followed by its negation, so each source's pair of entries must finish before the next
// source's begin, with all voice sources ahead of the block sources.
TEST(LayerModSourcesNotes, VoiceSourcesArePublishedBeforeTheBlockSources) {
  LayerModSources block;
  zelvane::RandomSource random;
  LayerModSources::VoiceSources& voice = block.voices[1];
  Modulator* const order[] = {&voice.alternating, &voice.keyTrack, &voice.velocity, &voice.key,
                              &voice.random,      &block.alternating, &block.keyTrack,
                              &block.velocity,    &block.key,         &block.random};
  std::vector<int> log;
  std::vector<RecordingModListener> listeners(std::size(order));
  for (size_t i = 0; i < std::size(order); ++i) {
    listeners[i].tag = static_cast<int>(i) + 1;
    listeners[i].sharedLog = &log;
    order[i]->addListener(&listeners[i]);
  }
  block.startNote(1, 60, 127, random);
  std::vector<int> expected;
  for (int tag = 1; tag <= 10; ++tag) {
    expected.push_back(tag);
    expected.push_back(-tag);
  }
  EXPECT_EQ(log, expected);
  // Velocity 127 must map to exactly 1.
  EXPECT_EQ(block.velocity.value(), 1.0f);
}

// controller(n) stays nullptr until createController(n) has run, and setController changes only a
// source that already exists, as controller 6 shows after its set.
TEST(LayerModSourcesMidi, ControllersExistOnlyOnceARouteNamesThem) {
  LayerModSources block;
  block.setController(5, 100);  // no route names controller 5: nothing happens
  EXPECT_EQ(block.controller(5), nullptr);

  QNT::MIDI7Modulator* source = block.createController(5);
  ASSERT_NE(source, nullptr);
  // A new source starts inactive at 0 until the first setController reaches it.
  EXPECT_FALSE(source->isActive());
  EXPECT_EQ(source->value(), 0.0f);
  EXPECT_EQ(block.createController(5), source);  // made once, then kept

  block.setController(5, 127);
  EXPECT_EQ(source->value(), 127.0f * (1.0f / 127.0f));
  EXPECT_TRUE(source->isActive());
  block.setController(6, 127);
  EXPECT_EQ(block.controller(6), nullptr);
  EXPECT_EQ(block.createController(200), nullptr);  // not a controller number
}

// A channel pressure of 127 becomes exactly 1, and a poly pressure of 0 still switches its voice's
// source on, so activity follows any received value, zero included.
TEST(LayerModSourcesMidi, PressureProgramAndExpressionReachTheirSources) {
  LayerModSources block;
  block.setChannelPressure(127);
  EXPECT_EQ(block.channelPressure.value(), 127.0f * (1.0f / 127.0f));
  block.setProgram(42);
  EXPECT_EQ(block.program.value(), 42.0f);  // raw
  block.setPolyPressure(4, 0);
  EXPECT_TRUE(block.voices[4].polyPressure.isActive());
  block.setPolyPressure(6, 64);  // beyond the block's voices: ignored

  block.setExpression(7, 5, -3.5f);
  EXPECT_EQ(block.expressions[7][5].value(), -3.5f);  // unchanged host value
  block.setExpression(8, 0, 1.0f);                    // no such kind
  block.setExpression(0, 6, 1.0f);                    // no such voice
  // Only [7][5] may be active, so the two refused calls must not have landed in any other kind or
  // voice.
  for (const auto& kind : block.expressions) {
    for (const auto& source : kind) {
      if (&source != &block.expressions[7][5]) {
        EXPECT_FALSE(source.isActive());
      }
    }
  }
}

// Every kind of source is set first, so deactivateAll is seen to reach controllers, voice sources,
// expressions and block sources alike, while pitchBend and key keep their last values.
TEST(LayerModSourcesMidi, DeactivateAllSwitchesEverySourceOffKeepingValues) {
  LayerModSources block;
  zelvane::RandomSource random;
  block.createController(1);
  block.setController(1, 64);
  block.startNote(0, 64, 64, random);
  block.setPitchBend(0.5f);
  block.setChannelPressure(10);
  block.setProgram(3);
  block.setPolyPressure(0, 5);
  block.setExpression(3, 0, 0.5f);

  block.deactivateAll();

  const LayerModSources::VoiceSources& voice = block.voices[0];
  const Modulator* const sources[] = {
      block.controller(1), &voice.alternating, &voice.keyTrack, &voice.key, &voice.velocity,
      &voice.random, &voice.polyPressure, &block.expressions[3][0], &block.alternating,
      &block.keyTrack, &block.velocity, &block.key, &block.random, &block.channelPressure,
      &block.program, &block.pitchBend, &block.bendUp, &block.bendDown};
  for (const Modulator* source : sources) EXPECT_FALSE(source->isActive());
  EXPECT_EQ(block.pitchBend.value(), 0.5f);
  EXPECT_EQ(block.key.value(), 64.0f);
}

}  // namespace
