/*
 * Checks what the synth controller publishes when voices start, retrigger and stop, and what it
 * reports about voice counts, frequencies and amplitude. Notes come in as raw MIDI through the rig
 * or as host notes. The tests then read the modulation source blocks of block 0 and the calls
 * recorded by the controller and the layer listener. Frequency reports come from
 * getLayerVoiceFrequency, which keeps a separate last value for each voice and layer and reports a
 * value only when it has changed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SynthControllerFixture.h"
#include "synth/SynthController.h"

using namespace QNT;
using synth_test::ControllerRig;

TEST(SynthVoiceEvents, NoteStartPublishesSourcesAndStartsTheLayers) {
  ControllerRig rig;
  rig.midi(0x90, 64, 127);
  const LayerModSources& block = rig.synth.blocks[0];
  // Velocity 127 maps to 1.0, and the key source carries the raw note number 64, both per voice
  // and for the block.
  EXPECT_FLOAT_EQ(block.voices[0].velocity.value(), 1.0f);
  EXPECT_FLOAT_EQ(block.voices[0].key.value(), 64.0f);
  EXPECT_FLOAT_EQ(block.key.value(), 64.0f);
  EXPECT_EQ(rig.synth.lastStartedVoice(0), 0);
  EXPECT_EQ(rig.synth.previousNote(0), 64);
  // Ten keyOn calls show that note-on starts every layer attached to manager 0.
  EXPECT_EQ(rig.layerListener.only("keyOn").size(), 10u) << "every layer of manager 0 sounds";
}

TEST(SynthVoiceEvents, AlternatingSourcesFlipOverThreeNotes) {
  ControllerRig rig;
  const float expected[] = {1.0f, 0.0f, 1.0f};
  for (uint8_t i = 0; i < 3; ++i) {
    rig.midi(0x90, static_cast<uint8_t>(60 + i), 100);
    const int64_t voice = rig.synth.lastStartedVoice(0);
    // The alternating source flips on each note start, so three notes give 1, 0, 1, on the block
    // and on the voice that just started.
    EXPECT_EQ(rig.synth.blocks[0].alternating.value(), expected[i]) << int(i);
    EXPECT_EQ(rig.synth.blocks[0].voices[static_cast<size_t>(voice)].alternating.value(), expected[i]) << int(i);
  }
}

TEST(SynthVoiceEvents, ReleasedVoiceNoLongerAnswersForItsNote) {
  ControllerRig rig;
  rig.midi(0x90, 60, 100);
  ASSERT_EQ(rig.manager(0).findVoiceOfNote(60), 0);
  rig.midi(0x80, 60, 0);
  // After the release the controller clears the voice's flags, so the note can no longer be found.
  EXPECT_EQ(rig.manager(0).findVoiceOfNote(60), -1);
  EXPECT_EQ(rig.layerListener.only("keyOff").size(), 10u);
}

TEST(SynthVoiceEvents, MonoRetriggerWithoutRestartStillUpdatesSources) {
  ControllerRig rig;
  rig.synth.setAllVoiceCounts(1);
  rig.synth.setMonoRetrigger(false);
  rig.midi(0x90, 60, 100);
  rig.midi(0x90, 67, 50);
  // With one voice and retrigger off, the second key is expected to produce a single retrigger
  // call.
  ASSERT_EQ(rig.synth.only("retrig").size(), 1u);
  EXPECT_FLOAT_EQ(rig.synth.blocks[0].voices[0].key.value(), 67.0f);
  // The key source still moves to 67, but previousNote keeps 60.
  EXPECT_EQ(rig.synth.previousNote(0), 60) << "a retrigger keeps the previous note";
}

TEST(SynthVoiceQueries, CountsAndFrequencies) {
  ControllerRig rig;
  rig.midi(0x90, 69, 100);
  rig.midi(0x90, 57, 100);
  rig.midi(0x80, 57, 0);
  EXPECT_EQ(rig.synth.getHeldKeyCount(0), 1);
  // The voice count stays at the default of six, while only the voice for note 69 is still active
  // after 57 is released.
  EXPECT_EQ(rig.synth.getVoiceCount(0), 6u);
  EXPECT_EQ(rig.synth.getActiveVoiceCount(0), 1);
  // Note 69 is tuned to 440 Hz, and the PitchProvider interface is expected to return the same
  // value as the controller's own query.
  EXPECT_NEAR(rig.synth.getManagerVoiceFrequency(0, 0), 440.0f, 0.01f);
  PitchProvider& pitch = rig.synth;
  EXPECT_EQ(pitch.getFrequency(0, 0), rig.synth.getManagerVoiceFrequency(0, 0));
}

TEST(SynthVoiceQueries, LayerFrequencyReportsOnlyChanges) {
  ControllerRig rig;
  float out = -1.0f;
  EXPECT_FALSE(rig.synth.getLayerVoiceFrequency(0, 0, out)) << "a silent voice reports nothing";
  // A false return leaves the output untouched, so it keeps −1.
  EXPECT_EQ(out, -1.0f);
  rig.midi(0x90, 69, 100);
  EXPECT_TRUE(rig.synth.getLayerVoiceFrequency(0, 0, out));
  EXPECT_NEAR(out, 440.0f, 0.01f);
  // A second query with no change returns false, while layer 1 has not reported yet and returns
  // true.
  EXPECT_FALSE(rig.synth.getLayerVoiceFrequency(0, 0, out));
  EXPECT_TRUE(rig.synth.getLayerVoiceFrequency(0, 1, out)) << "each layer keeps its own report";
  // An MSB of 0x7F raises the bend to just under +1, which changes the frequency and triggers a
  // new report.
  rig.midi(0xE0, 0, 0x7F);  // bend up
  EXPECT_TRUE(rig.synth.getLayerVoiceFrequency(0, 0, out));
  EXPECT_GT(out, 440.0f);
}

TEST(SynthVoiceQueries, FixedFrequencyLayerPlaysNote36WhateverTheKey) {
  ControllerRig rig;
  rig.layer(2).fixedFreq = 1;
  // The fixed-frequency flag takes effect only after init is run again.
  rig.synth.init(&rig.actionListener, &rig.layerListener, nullptr, 0);
  const float note36 = rig.manager(0).noteFrequency(36);
  float out = 0.0f;
  rig.midi(0x90, 80, 100);
  ASSERT_TRUE(rig.synth.getLayerVoiceFrequency(0, 2, out));
  EXPECT_NEAR(out, note36, 0.001f);
  rig.midi(0x80, 80, 0);
  rig.midi(0x90, 20, 100);
  const int64_t voice = rig.synth.lastStartedVoice(0);
  ASSERT_GE(voice, 0);
  // The result of this first query for the new voice is not checked. Only its value matters here.
  rig.synth.getLayerVoiceFrequency(static_cast<uint64_t>(voice), 2, out);
  EXPECT_NEAR(out, note36, 0.001f);
  // The frequency of note 36 has not changed, so a repeated query must report nothing.
  EXPECT_FALSE(rig.synth.getLayerVoiceFrequency(static_cast<uint64_t>(voice), 2, out));
}

TEST(SynthVoiceQueries, AmplitudeScalesByTheVoice) {
  ControllerRig rig;
  rig.synth.processHostNoteOn(0, 7, 60, 0.5f, 0.0f);
  rig.synth.processHostNoteExpression(0, 7, 0, 0.5f);  // gain
  float value = 0.8f;
  EXPECT_TRUE(rig.synth.applyVoiceAmplitude(0, 0, value));
  // The expected 0.4 is 0.8 times the 0.5 gain expression.
  EXPECT_FLOAT_EQ(value, 0.4f);
}
