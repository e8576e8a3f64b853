/*
 * Tests the voice manager on its own: choosing and stealing voices, mono handover, pedals, voice
 * count changes, pitch, velocity gain, note expression and per-voice parameters. A recording
 * listener turns every callback into a string, with events such as start voice/note/velocity,
 * release voice/note/velocity, steal, return, reset voice/note, pitch voice and allReleased. The
 * fixture gives the manager index 3 and checks after each test that every callback carried that
 * index. Because init emits one reset per voice, the fixture clears the log after init. take()
 * then drains the log, so each check sees only the events since the previous take.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RecordingVoiceListeners.h"
#include "synth/VoiceManager.h"

namespace {

using QNT::VoiceManager;
using synth_test::RecordingVoiceListener;
using Strings = std::vector<std::string>;

class VoiceFixture : public testing::Test {
 protected:
  void SetUp() override {
    // The manager and the listener must agree on index 3. TearDown fails the test if any callback
    // reported a different one.
    manager.managerIndex = 3;
    listener.expectedManager = 3;
    // The second argument sets the range of the amplitude parameter: 7 gives a maximum of 127, and
    // 4 gives 15, as a later test shows.
    manager.init(&listener, 7);
    listener.events.clear();
  }
  void TearDown() override { EXPECT_EQ(listener.wrongManagerCalls, 0); }

  void on(uint8_t note, uint8_t velocity = 100) { manager.noteOn(note, velocity, -1, VoiceManager::kPlainNote); }
  void off(uint8_t note) { manager.noteOff(note, 0, -1, VoiceManager::kPlainNote); }
  // The synth controller's answer to a release: the voice forgets its note.
  void offAndClear(uint8_t note) {
    const int64_t v = manager.findVoiceOfNote(note);
    off(note);
    if (v >= 0) manager.clearVoiceFlags(static_cast<uint64_t>(v));
  }
  Strings take() {
    Strings out;
    // Swapping the log out empties it, so the next take() returns only newer events.
    out.swap(listener.events);
    return out;
  }

  RecordingVoiceListener listener;
  VoiceManager manager;
};

TEST(VoiceManagerRecords, StartDefinedBeforeTheFirstReset) {
  VoiceManager fresh;
  // A manager that was never initialised is already defined: six voices, all free, with note 255
  // and note id −1.
  EXPECT_EQ(fresh.voiceCount(), 6u);
  EXPECT_EQ(fresh.getActiveVoiceCount(), 0);
  for (uint64_t v = 0; v < VoiceManager::kMaxVoices; ++v) {
    const QNT::VoiceState& voice = fresh.voice(v);
    EXPECT_TRUE(voice.free);
    EXPECT_EQ(voice.order, 0u);
    EXPECT_EQ(voice.baseFreq, 0.0f);
    EXPECT_EQ(voice.freq, 0.0f);
    EXPECT_EQ(voice.velocity, 0);
    EXPECT_EQ(voice.note, 255);
    EXPECT_EQ(voice.noteId, -1);
    EXPECT_EQ(voice.amplitude, 1.0f);
    EXPECT_EQ(voice.noteGain, 1.0f);
    EXPECT_FALSE(voice.protect);
  }
  for (uint8_t s = 0; s < 16; ++s) EXPECT_EQ(fresh.member(s).voice, -1);
}

TEST_F(VoiceFixture, InitResetsAllSixVoices) {
  VoiceManager other;
  RecordingVoiceListener recorder;
  other.init(&recorder, 7);
  // Each reset names its voice and note 255, since no voice has played yet.
  EXPECT_EQ(recorder.events, (Strings{"reset 0/255", "reset 1/255", "reset 2/255", "reset 3/255",
                                      "reset 4/255", "reset 5/255"}));
}

// --- Choosing a voice -----------------------------------------------------------------

TEST_F(VoiceFixture, FreeVoiceIsTheOneWithTheSmallestOrderTiesToTheLowestIndex) {
  on(60);
  on(62);
  EXPECT_EQ(take(), (Strings{"start 0/60/100", "start 1/62/100"}));
  off(62);
  off(60);
  EXPECT_EQ(take(), (Strings{"release 1/62/0", "release 0/60/0", "allReleased"}));
  // Voice 1 was released first, so its order is lower than voice 0's.
  EXPECT_LT(manager.voice(1).order, manager.voice(0).order);

  // Never-used voices first, then the one released earliest.
  for (uint8_t note : {70, 71, 72, 73, 74, 75}) on(note);
  // Never-used voices 2 to 5 still have order 0 and come first. Then voice 1, released earliest,
  // and then voice 0.
  EXPECT_EQ(take(), (Strings{"start 2/70/100", "start 3/71/100", "start 4/72/100", "start 5/73/100",
                             "start 1/74/100", "start 0/75/100"}));
  EXPECT_EQ(manager.getActiveVoiceCount(), 6);
  EXPECT_EQ(manager.lastVoice(), 0);
}

TEST_F(VoiceFixture, SeventhNoteStealsTheOldestVoiceThatIsNotTheLowestNote) {
  for (uint8_t note : {50, 60, 62, 64, 66, 68}) on(note);
  take();
  on(70);
  // Voice 0 is the oldest, but it holds 50, the lowest note, so voice 1 is stolen instead.
  EXPECT_EQ(take(), Strings{"steal 1/70/100"}) << "voice 0 is older but plays the lowest note";
  on(72);
  EXPECT_EQ(take(), Strings{"steal 2/72/100"});
  EXPECT_EQ(manager.voice(0).note, 50) << "the lowest held note keeps sounding";
  // The voice with the lowest held note is marked protect, which keeps it from being stolen.
  EXPECT_TRUE(manager.voice(0).protect);
  EXPECT_EQ(manager.getActiveVoiceCount(), 6);
}

TEST_F(VoiceFixture, ANoteAlreadySoundingRetakesItsVoiceWhenAllAreBusy) {
  for (uint8_t note : {50, 60, 62, 64, 66, 68}) on(note);
  take();
  on(64, 90);
  // With every voice busy, a repeated note 64 takes back voice 3, which already plays it, using
  // the new velocity 90.
  EXPECT_EQ(take(), Strings{"steal 3/64/90"});
}

TEST_F(VoiceFixture, AHostNoteWhoseIdMatchesRestartsThatVoice) {
  // The same note again, and a released voice that still has the id, even though
  // never-used voices are free.
  manager.hostNoteOn(60, 1.0f, 42);
  manager.hostNoteOn(60, 0.5f, 42);
  // Host velocity is scaled by 127: 1.0 gives 127, and 0.5 gives 63.5, which becomes 64.
  EXPECT_EQ(take(), (Strings{"start 0/60/127", "start 0/60/64"}));
  EXPECT_EQ(manager.getActiveVoiceCount(), 1);
  manager.hostNoteOff(60, 0.0f, 42);
  manager.clearVoiceFlags(0);
  take();
  manager.hostNoteOn(64, 0.5f, 42);
  // After the release and clear, voice 0 still carries id 42, so it is chosen for key 64 over the
  // never-used voices.
  EXPECT_EQ(take(), Strings{"start 0/64/64"});
  EXPECT_EQ(manager.findVoiceByNoteId(42), 0);
  EXPECT_EQ(manager.findVoiceByNoteId(-1), -1);
  // An id of −1 never matches, even though cleared voices store −1.
  EXPECT_EQ(manager.findVoiceByNoteId(43), -1);
}

// Some hosts give every note id 0: a chord must still sound, and end, note by note.
TEST_F(VoiceFixture, HostNotesSharingAnIdGetAVoicePerKey) {
  for (uint8_t key : {60, 64, 67}) manager.hostNoteOn(key, 1.0f, 0);
  EXPECT_EQ(take(), (Strings{"start 0/60/127", "start 1/64/127", "start 2/67/127"}));
  EXPECT_EQ(manager.getActiveVoiceCount(), 3);

  // An expression that names the key reaches that voice; without a key, the first.
  EXPECT_EQ(manager.noteExpression(2, 100.0f, 0, 64), 1);
  EXPECT_EQ(manager.noteExpression(2, 100.0f, 0, 61), 0);
  EXPECT_EQ(manager.noteExpression(2, 100.0f, 0), 0);
  take();

  manager.hostNoteOff(64, 0.0f, 0);
  EXPECT_EQ(take(), Strings{"release 1/64/0"});
  manager.clearVoiceFlags(1);
  manager.hostNoteOn(64, 1.0f, 0);
  // Voice 1 is chosen for the same key and id again, even though voices 3 to 5 have never been
  // used.
  EXPECT_EQ(take(), Strings{"start 1/64/127"}) << "the free voice with the id comes back";
  for (uint8_t key : {60, 64, 67}) manager.hostNoteOff(key, 0.0f, 0);
  EXPECT_EQ(take(), (Strings{"release 0/60/0", "release 1/64/0", "release 2/67/0", "allReleased"}));
}

TEST_F(VoiceFixture, HostNotesBeyondSevenBitsPlayTheirLowSevenBits) {
  manager.hostNoteOn(200, 1.0f, 5);
  // 200 masked to seven bits is 72.
  EXPECT_EQ(take(), Strings{"start 0/72/127"});
  manager.hostNoteOff(200, 0.0f, 5);
  EXPECT_EQ(take(), (Strings{"release 0/72/0", "allReleased"}));
}

TEST_F(VoiceFixture, NoVoicesMeansOnlyTheKeysAreCounted) {
  manager.setVoiceCount(0);
  take();
  on(60);
  // With zero voices a note-on produces no events, but the key is still counted as held.
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(manager.heldKeys(), 1);
}

// --- Mono ---------------------------------------------------------------------------------

class MonoFixture : public VoiceFixture {
 protected:
  void SetUp() override {
    VoiceFixture::SetUp();
    // One voice makes the manager mono. The resets that setVoiceCount emits are discarded.
    manager.setVoiceCount(1);
    take();
  }
};

TEST_F(MonoFixture, ReleasingTheNewerKeyReturnsToTheHeldOneWithoutARelease) {
  on(60, 80);
  on(64, 90);
  EXPECT_EQ(take(), (Strings{"start 0/60/80", "steal 0/64/90"}));
  off(64);
  // Releasing 64 hands voice 0 back to the held 60, at its velocity of 80, with no release in
  // between.
  EXPECT_EQ(take(), Strings{"return 0/60/80"});
  off(60);
  EXPECT_EQ(take(), (Strings{"release 0/60/0", "allReleased"}));
}

TEST_F(MonoFixture, ReleasingTheOlderKeyReassignsTheNewerOne) {
  on(60, 80);
  on(64, 90);
  take();
  off(60);
  // Releasing the older key, which is not sounding, still produces a return to 64 at velocity 90.
  EXPECT_EQ(take(), Strings{"return 0/64/90"});
}

TEST_F(MonoFixture, RetriggerAndKeyOnFollowTheMonoSettings) {
  // Both mono options start out off.
  EXPECT_FALSE(manager.isRetriggering());
  EXPECT_FALSE(manager.isKeyingOn());
  manager.monoRetrigger = true;
  manager.monoKeyOn = true;
  EXPECT_TRUE(manager.isRetriggering());
  EXPECT_TRUE(manager.isKeyingOn());
  manager.monoRetrigger = false;
  manager.setVoiceCount(2);
  EXPECT_TRUE(manager.isRetriggering()) << "poly always retriggers";
}

// --- Pedals and controllers ------------------------------------------------------------

TEST_F(VoiceFixture, SustainHoldsAReleasedKeyUntilThePedalLifts) {
  on(60);
  // CC 64 at 127 holds the sustain pedal down, so the later note-off produces no release.
  manager.controlChange(64, 127);
  off(60);
  EXPECT_EQ(take(), Strings{"start 0/60/100"});
  manager.controlChange(64, 0);
  EXPECT_EQ(take(), (Strings{"release 0/60/0", "allReleased"}));
  // Lifting the pedal releases the held note and clears the count of held keys.
  EXPECT_EQ(manager.heldKeys(), 0);
}

TEST_F(VoiceFixture, SostenutoHoldsOnlyKeysDownWhenItWentDown) {
  on(60);
  // CC 66, sostenuto, captures only the keys that are down at that moment, here 60. Key 64 goes
  // down afterwards and is released at once.
  manager.controlChange(66, 1);
  on(64);
  off(60);
  off(64);
  EXPECT_EQ(take(), (Strings{"start 0/60/100", "start 1/64/100", "release 1/64/0"}));
  manager.controlChange(66, 0);
  EXPECT_EQ(take(), (Strings{"release 0/60/0", "allReleased"}));
}

TEST_F(VoiceFixture, AllSoundOffResetsAllSixVoicesAndTheKeys) {
  // CC 120 and CC 123 are both expected to reset every voice and forget the held keys.
  for (uint8_t controller : {120, 123}) {
    SCOPED_TRACE(static_cast<int>(controller));
    for (uint8_t note : {60, 61, 62, 63}) on(note);
    take();
    manager.controlChange(controller, 0);
    EXPECT_EQ(take(), (Strings{"reset 0/60", "reset 1/61", "reset 2/62", "reset 3/63", "reset 4/255",
                               "reset 5/255"}));
    EXPECT_EQ(manager.getActiveVoiceCount(), 0);
    EXPECT_EQ(manager.heldKeys(), 0);
    EXPECT_EQ(manager.lastVoice(), -1);
    // The slots start again from silence: a new note counts once.
    on(60);
    EXPECT_EQ(manager.heldKeys(), 1);
    manager.resetAll();  // orders back to 0 too, so the next round starts at voice 0
    take();
  }
}

TEST_F(VoiceFixture, OtherControllersAreIgnored) {
  on(60);
  take();
  manager.controlChange(7, 100);
  // CC 7 and CC 121 are expected to change nothing that the listener can see.
  manager.controlChange(121, 0);
  EXPECT_TRUE(take().empty());
}

// --- Voice counts ---------------------------------------------------------------------

TEST_F(VoiceFixture, VoiceCountAboveSixOrUnchangedIsRefusedSilently) {
  on(60);
  take();
  // A count of 7 exceeds the maximum of six, and 6 equals the current count, so neither produces
  // events.
  manager.setVoiceCount(7);
  manager.setVoiceCount(6);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(manager.voiceCount(), 6u);

  manager.setVoiceCount(4);
  // Shrinking to four voices still resets all six records.
  EXPECT_EQ(take().size(), 6u);
  EXPECT_EQ(manager.voiceCount(), 4u);
  // The reset value for velocity is 255, unlike the 0 that a never-initialised manager starts
  // with.
  EXPECT_EQ(manager.voice(0).velocity, 255) << "records back to their reset values";
  EXPECT_EQ(manager.voice(0).noteId, -1);
  EXPECT_EQ(manager.getActiveVoiceCount(), 0);
  EXPECT_EQ(manager.heldKeys(), 0);
}

// --- Pitch ------------------------------------------------------------------------------

TEST_F(VoiceFixture, EqualTemperedTable) {
  // Note 69 is exactly 440 Hz, and notes above 127 wrap by their low seven bits, so 128+69 also
  // gives 440 Hz.
  EXPECT_FLOAT_EQ(manager.noteFrequency(0), 8.175799f);
  EXPECT_EQ(manager.noteFrequency(69), 440.0f);
  EXPECT_FLOAT_EQ(manager.noteFrequency(127), 12543.85f);
  EXPECT_EQ(manager.noteFrequency(128 + 69), 440.0f);
}

TEST_F(VoiceFixture, FrequencyIsTheBaseShiftedByTheCents) {
  on(69);
  EXPECT_EQ(manager.getVoiceFrequency(0), 440.0f) << "exactly the base at 0 cents";
  const float cases[] = {100.0f, -1200.0f, 7.0f};
  for (float cents : cases) {
    manager.setMasterTune(cents);
    EXPECT_EQ(manager.getVoicePitchCents(0), cents);
    // 0.00083333335 is the float value of 1/1200, so the frequency is the base times
    // 2^(cents/1200). Exact equality pins down that formula.
    EXPECT_EQ(manager.getVoiceFrequency(0), 440.0f * std::pow(2.0f, cents * 0.00083333335f)) << cents;
  }
  EXPECT_NEAR(manager.getVoiceFrequency(0), 440.0f * std::pow(2.0, 7.0 / 1200.0), 1e-3);
}

TEST_F(VoiceFixture, PitchBendWithTheSameValueTwiceNotifiesOnce) {
  on(69);
  take();
  manager.setPitchBend(0.5f);
  // The same bend value a second time produces no events.
  EXPECT_EQ(take().size(), 6u) << "every voice below the count, free ones too";
  manager.setPitchBend(0.5f);
  EXPECT_TRUE(take().empty());
  // A bend of 0.5 gives 600 cents, so the default range here is 1200 cents.
  EXPECT_EQ(manager.bendCents(), 600.0f);
}

TEST_F(VoiceFixture, FullBendWithARangeOfTwoHundredIsTwoHundredCents) {
  manager.bendRange = 200.0f;
  on(69);
  manager.setPitchBend14(0x7F, 0x7F);
  // 0x7F 0x7F is 8191/8192 of full bend, which times 200 is about 199.98 cents.
  EXPECT_NEAR(manager.bendCents(), 200.0f, 0.05f);
  manager.setPitchBend(1.0f);
  EXPECT_EQ(manager.getVoicePitchCents(0), 200.0f);
  manager.setPitchBend14(0, 0x40);
  EXPECT_EQ(manager.bendCents(), 0.0f);
  // Centre bend, 0x40 with LSB 0, gives 0 cents and exactly the base frequency.
  EXPECT_EQ(manager.getVoiceFrequency(0), 440.0f);
}

TEST_F(VoiceFixture, ATuningSourceGivesTheBaseFrequency) {
  struct TenTimes : QNT::NoteTuningSource {
    // A tuning source returning ten times the note number makes the base frequency easy to trace:
    // note 60 gives 600 Hz.
    double noteFrequency(uint8_t note) override { return note * 10.0; }
  } tuning;
  manager.tuningSource = &tuning;
  on(60);
  EXPECT_EQ(manager.voice(0).baseFreq, 600.0f);
  EXPECT_EQ(manager.getVoiceFrequency(0), 600.0f);
}

TEST_F(VoiceFixture, MemberChannelsBendTheirOwnVoice) {
  // A member note records its voice on member slot 3, the third argument.
  manager.noteOn(60, 100, 3, VoiceManager::kMemberNote);
  EXPECT_EQ(manager.member(3).voice, 0);
  take();
  manager.setChannelBend(3, 0.25f);
  EXPECT_EQ(take(), Strings{"pitch 0"});
  // A bend of 0.25 gives 1200 cents, which implies a per-channel range of 4800 cents here.
  EXPECT_EQ(manager.voice(0).notePitch, 1200.0f);
  manager.setChannelBend(3, 0.25f);
  EXPECT_TRUE(take().empty());
  // A member without a voice only keeps its bend.
  manager.setChannelBend(9, 0.5f);
  EXPECT_TRUE(take().empty());
  // Member 9 has no voice, so its bend produces no event but is stored for a later note.
  EXPECT_EQ(manager.member(9).bend, 0.5f);
}

TEST_F(VoiceFixture, StealingForAMemberNoteClearsTheOldMemberRecord) {
  manager.setVoiceCount(1);
  manager.noteOn(60, 100, 3, VoiceManager::kMemberNote);
  manager.setChannelBend(3, 0.5f);
  manager.noteOn(64, 100, 5, VoiceManager::kMemberNote);
  // With one voice, the note on member 5 steals voice 0. Member 3's link and bend are reset, and
  // the voice's note pitch drops back to 0.
  EXPECT_EQ(manager.member(3).voice, -1);
  EXPECT_EQ(manager.member(3).bend, 0.0f);
  EXPECT_EQ(manager.member(5).voice, 0);
  EXPECT_EQ(manager.voice(0).notePitch, 0.0f);
}

// --- Amplitude and expression ---------------------------------------------------------

TEST_F(VoiceFixture, VelocityGainFollowsTheSensitivity) {
  const struct {
    uint8_t velocity;
    float sensitivity;
    float gain;
  } cases[] = {{127, 1.0f, 1.0f}, {64, 1.0f, 64.0f / 127.0f}, {64, 0.5f, 64.0f / 127.0f * 0.5f + 0.5f},
               {1, 0.0f, 1.0f},   {200, 1.0f, 72.0f / 127.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.velocity));
    // The voices are reset between cases, so each note starts on a fresh voice that lastVoice
    // points to.
    manager.resetVoices();
    manager.velocitySensitivity = c.sensitivity;
    on(60, c.velocity);
    EXPECT_FLOAT_EQ(manager.getVelocityGain(static_cast<uint64_t>(manager.lastVoice())), c.gain);
  }
}

TEST_F(VoiceFixture, NoteExpressionReachesTheVoiceWithThatId) {
  manager.hostNoteOn(69, 1.0f, 7);
  take();
  // Type 0 sets the amplitude directly, here to 0.5.
  EXPECT_EQ(manager.noteExpression(0, 0.5f, 7), 0);
  EXPECT_EQ(manager.getVoiceAmplitude(0), 0.5f);
  EXPECT_EQ(manager.noteExpression(1, 0.25f, 7), 0);
  EXPECT_EQ(manager.noteExpression(2, 1200.0f, 7), 0);
  // Type 2 is pitch in cents, so 1200 cents on A at 440 Hz gives 880 Hz.
  EXPECT_EQ(manager.getVoiceFrequency(0), 880.0f);
  // Type 9 still returns the voice, but no event is recorded for it.
  EXPECT_EQ(manager.noteExpression(9, 1.0f, 7), 0);
  EXPECT_EQ(take(), (Strings{"amp 0", "expression 0/1", "pitch 0"}));
  // No voice has id 8, so the call returns −1.
  EXPECT_EQ(manager.noteExpression(0, 1.0f, 8), -1);
}

TEST_F(VoiceFixture, VoiceParametersRouteToTheirVoice) {
  on(69);
  take();
  std::span<QNT::ParameterAction> transpose = manager.findVoiceParameters("VOICE TRANSPOSE");
  // Each voice parameter has one action per voice, six in all, and index 0 drives voice 0.
  ASSERT_EQ(transpose.size(), 6u);
  transpose[0].setHostValue(12.0f);
  // A transpose of 12 raises the pitch by 1200 cents, taking 440 Hz to 880 Hz.
  EXPECT_EQ(take(), Strings{"pitch 0"});
  EXPECT_EQ(manager.getVoiceFrequency(0), 880.0f);
  manager.findVoiceParameters("VOICE DETUNE")[0].setHostValue(-100.0f);
  // The detune of −100 cents adds to the transpose of 1200 cents, giving 1100.
  EXPECT_EQ(manager.getVoicePitchCents(0), 1100.0f);
  manager.findVoiceParameters("VOICE AMPLITUDE")[0].setHostValue(63.5f);
  // An amplitude of 63.5 out of the 7-bit maximum of 127 is 0.5.
  EXPECT_EQ(manager.getVoiceAmplitude(0), 0.5f);

  // Lookup needs the exact upper-case full name. Mixed case, a bare prefix and a null pointer all
  // return an empty span.
  EXPECT_TRUE(manager.findVoiceParameters("Voice Detune").empty());
  EXPECT_TRUE(manager.findVoiceParameters("VOICE").empty());
  EXPECT_TRUE(manager.findVoiceParameters(nullptr).empty());
}

TEST_F(VoiceFixture, VoiceParameterRecordsAreHostVisibleCopiesOfTheTemplates) {
  std::vector<zelvane::ParameterInfo> list(1);
  manager.appendVoiceParameters(list);
  // The three records are appended after the entry already in the list, so the size grows from 1
  // to 4.
  ASSERT_EQ(list.size(), 4u);
  const char* names[] = {"Voice Amplitude", "Voice Detune", "Voice Transpose"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(list[i + 1].name, names[i]);
    EXPECT_EQ(list[i + 1].flags, 0x13);
  }
  EXPECT_EQ(list[1].maxValue, 127.0f);

  VoiceManager fourBit;
  RecordingVoiceListener recorder;
  fourBit.init(&recorder, 4);
  list.clear();
  fourBit.appendVoiceParameters(list);
  // With 4 bits the amplitude maximum is 15, so a value of 3 gives 3/15 = 0.2.
  EXPECT_EQ(list[0].maxValue, 15.0f);
  fourBit.findVoiceParameters("VOICE AMPLITUDE")[2].setHostValue(3.0f);
  EXPECT_FLOAT_EQ(fourBit.getVoiceAmplitude(2), 0.2f);
}

TEST_F(VoiceFixture, AReleasedVoiceNoLongerHoldsItsNoteOnceCleared) {
  on(60);
  EXPECT_EQ(manager.findVoiceOfNote(60), 0);
  offAndClear(60);
  EXPECT_EQ(manager.findVoiceOfNote(60), -1);
  // Clearing the flags after the release puts note 255 back on the voice, so a lookup for note 60
  // misses.
  EXPECT_EQ(manager.voice(0).note, 255);
}

}  // namespace
