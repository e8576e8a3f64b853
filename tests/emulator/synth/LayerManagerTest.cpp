/*
 * Checks LayerManager against a ten-layer patch. A recording listener logs events as strings such
 * as "keyOn voice/layer/key" and also keeps a key map and value reports. Each fixture rebuilds the
 * manager through build, which sets the patch, runs init with a compatibility mode and drops
 * init's events. The tests cover host records with ids of layer * 16 + type, setter rounding and
 * masking, key ranges and activation, delayed starts counted in ticks, linear and exponential
 * glides, per-voice pitch and amplitude, routes and destination lookup, and the sample counts fire
 * returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "RecordingVoiceListeners.h"
#include "synth/LayerManager.h"
#include "synth/Modulator.h"

namespace {

using QNT::LayerBase;
using QNT::LayerManager;
using QNT::PatchBase;
using synth_test::RecordingLayerListener;
using Strings = std::vector<std::string>;

// At 48 kHz each of the 240 ticks a second is a whole 200 samples, so tick counts in the tests
// stay exact.
constexpr double kRate = 48000.0;

// The instrument's patch: ten layers of six voices; FM layers 0-5 with 7-bit steps, PSG
// layers 6-9 gated with 4-bit steps.
std::unique_ptr<PatchBase> instrumentPatch() {
  auto patch = std::make_unique<PatchBase>();
  std::strcpy(patch->name, "Base");
  for (uint64_t i = 0; i < LayerManager::kLayerCount; ++i) {
    auto layer = std::make_unique<LayerBase>(i);
    layer->voiceCount = 6;
    if (i < 6) {
      layer->ampSteps = 127;
      layer->ampStepsMax = 127;
    } else {
      // Gated layers start at 0 amp steps out of a maximum of 15.
      layer->flags = LayerBase::kGated;
      layer->ampSteps = 0;
      layer->ampStepsMax = 15;
    }
    patch->layers[i] = std::move(layer);
  }
  return patch;
}

class LayerFixture : public testing::Test {
 protected:
  void SetUp() override { build(0); }

  // The patch must be set before init, which sizes each layer's per-voice lists from it; a voice
  // count set later cannot grow past that size.
  void build(int32_t compatibility) {
    manager = std::make_unique<LayerManager>();
    manager->setPatch(instrumentPatch());
    manager->init(&listener, compatibility);
    listener.events.clear();
  }

  LayerBase& layer(uint64_t i) { return *manager->patch()->layers[i]; }

  void set(uint64_t layerIndex, int16_t type, float value) { manager->setLayerParameter(layerIndex, type, value); }

  // Switched on for keys lo..hi, events forgotten.
  void activate(uint64_t layerIndex, uint8_t lo = 0, uint8_t hi = 127) {
    set(layerIndex, LayerManager::kKeyLow, lo);
    set(layerIndex, LayerManager::kKeyHigh, hi);
    set(layerIndex, LayerManager::kActive, 1.0f);
    listener.events.clear();
  }

  // The events of one layer, in order.
  Strings onLayer(uint64_t layerIndex) const {
    Strings out;
    const std::string tag = "/" + std::to_string(layerIndex);
    for (const std::string& e : listener.events) {
      // Takes the text from the first slash up to the next slash or the end. "keyOn 3/0/64" and
      // "amp 3/0" both match the tag "/0", while "amp 3/10" does not.
      const size_t slash = e.find('/');
      const size_t end = e.find('/', slash + 1);
      if (e.compare(slash, (end == std::string::npos ? e.size() : end) - slash, tag) == 0) out.push_back(e);
    }
    return out;
  }

  void tick(int count) {
    // Each fire call is one tick; the number of samples it returns is ignored here.
    for (int i = 0; i < count; ++i) manager->fire(kRate);
  }

  RecordingLayerListener listener;
  std::unique_ptr<LayerManager> manager;
};

// --- Host parameters -------------------------------------------------------------------

TEST_F(LayerFixture, GetParametersGivesNineNamedRecordsPerLayerAndSevenForTheNoiseLayer) {
  // The vector starts with three entries but ends with exactly 10 layers * 16 types = 160 records.
  std::vector<zelvane::ParameterInfo> list(3);
  manager->getParameters(list);
  ASSERT_EQ(list.size(), 160u);

  const int16_t types[] = {0, 1, 4, 5, 6, 7, 8, 11, 14};
  int named = 0;
  for (size_t id = 0; id < list.size(); ++id) {
    const size_t layerIndex = id / 16;
    const int16_t type = static_cast<int16_t>(id % 16);
    // Nine named types per layer, except that layer 9 lacks Transpose (5) and Detune (6): 9 * 10 -
    // 2 = 88.
    const bool expected = std::find(std::begin(types), std::end(types), type) != std::end(types) &&
                          !(layerIndex == 9 && (type == 5 || type == 6));
    SCOPED_TRACE(id);
    EXPECT_EQ(list[id].name != nullptr, expected);
    if (!list[id].name) continue;
    ++named;
    EXPECT_EQ(list[id].index, static_cast<int16_t>(id));
    EXPECT_EQ(list[id].flags & 0x03, 0x03) << "host-visible";
  }
  EXPECT_EQ(named, 88);

  const struct {
    size_t id;
    const char* name;
  } names[] = {{0, "L01 Active"},       {1, "L01 Mono Retrig"},   {4, "L01 Delay Start"},
               {5, "L01 Transpose"},    {6, "L01 Detune"},        {7, "L01 Amp"},
               {8, "L01 Fixed Freq"},   {11, "L01 Glide Amount"}, {14, "L01 Amp (steps)"},
               {144, "L10 Active"},     {151, "L10 Amp"},         {158, "L10 Amp (steps)"}};
  for (const auto& n : names) EXPECT_STREQ(list[n.id].name, n.name);
}

TEST_F(LayerFixture, GetParametersBuildsRecordsFromTheTemplates) {
  std::vector<zelvane::ParameterInfo> list;
  manager->getParameters(list);

  const zelvane::ParameterInfo& active = list[0];
  EXPECT_EQ(active.type, zelvane::ParameterInfo::Boolean);
  EXPECT_EQ(active.displayMode, 3);
  EXPECT_EQ(active.modes & 0x01, 0x01);
  EXPECT_EQ(active.maxValue, 1.0f);

  const zelvane::ParameterInfo& delay = list[4];
  EXPECT_EQ(delay.type, zelvane::ParameterInfo::Stepped);
  EXPECT_EQ(delay.maxValue, 100.0f);

  const zelvane::ParameterInfo& transpose = list[5];
  EXPECT_EQ(transpose.minValue, -128.0f);
  // Transpose's flags 0x13 combine the template's 0x10 with the host-visible 0x03; its modes 0x07
  // and minimum -128 match the GenericParam template.
  EXPECT_EQ(transpose.flags, 0x13);
  EXPECT_EQ(transpose.modes, 0x07);

  const zelvane::ParameterInfo& amp = list[7];
  EXPECT_EQ(amp.displayMode, 11);
  EXPECT_EQ(amp.flags, 0x13);

  const zelvane::ParameterInfo& fixed = list[8];
  EXPECT_EQ(fixed.flagWord & 0x81, 0x81);
  EXPECT_EQ(fixed.type, zelvane::ParameterInfo::Boolean);

  // FM layers count 7-bit steps, PSG layers 4-bit.
  EXPECT_EQ(list[14].maxValue, 127.0f);
  // The Amp (steps) maximum follows each layer's ampStepsMax: 127 for layers 0-5 and 15 for layers
  // 6-9.
  EXPECT_EQ(list[6 * 16 + 14].maxValue, 15.0f);
  EXPECT_EQ(list[6 * 16 + 14].flags, 0x13);
}

TEST_F(LayerFixture, GetParametersWithoutCapabilityAnswersNamesEveryLayerFully) {
  // With every capability reported, layer 9 also gets a Transpose record.
  listener.allCapabilities = true;
  std::vector<zelvane::ParameterInfo> list;
  manager->getParameters(list);
  ASSERT_NE(list[9 * 16 + 5].name, nullptr);
  EXPECT_STREQ(list[9 * 16 + 5].name, "L10 Transpose");
}

TEST_F(LayerFixture, LayersOutsideThePatchReadAsNewLayersAndTakeNothing) {
  // Layers 10-15 lie past the patch's ten. Reads give new-layer values: key high 127, amp 1, 15
  // steps and key low 0. Writes change nothing and emit no event.
  EXPECT_EQ(manager->getLayerParameter(10, LayerManager::kKeyHigh), 127.0f);
  EXPECT_EQ(manager->getLayerParameter(12, LayerManager::kAmp), 1.0f);
  EXPECT_EQ(manager->getLayerParameter(15, LayerManager::kAmpSteps), 15.0f);
  EXPECT_EQ(manager->getLayerParameter(15, LayerManager::kKeyLow), 0.0f);
  set(10, LayerManager::kActive, 1.0f);
  set(10, LayerManager::kAmp, 0.5f);
  EXPECT_TRUE(listener.events.empty());
  EXPECT_EQ(manager->getLayerParameter(10, LayerManager::kAmp), 1.0f);

  // A manager with no patch behaves the same way, and fire then returns kNever.
  LayerManager empty;
  empty.setLayerParameter(0, LayerManager::kActive, 1.0f);
  EXPECT_EQ(empty.getLayerParameter(0, LayerManager::kKeyHigh), 127.0f);
  EXPECT_EQ(empty.fire(kRate), zelvane::QuantumTimer::kNever);
}

// MonoRetrig stores any nonzero value as 1. Keys and steps keep 7 bits, so 200 becomes 200 & 127 =
// 72. Transpose, detune and glide mode truncate toward zero, so -7.8 reads -7. Types 9 and 15 read
// 0 whatever is set.
TEST_F(LayerFixture, SettersStoreWhatTheGettersReturn) {
  const struct {
    int16_t type;
    float in;
    float out;
  } cases[] = {
      {LayerManager::kMonoRetrig, 0.3f, 1.0f}, {LayerManager::kMonoRetrig, 0.0f, 0.0f},
      {LayerManager::kKeyLow, 200.7f, 72.0f},  {LayerManager::kKeyHigh, 64.9f, 64.0f},
      {LayerManager::kDelayStart, 12.5f, 12.5f}, {LayerManager::kTranspose, -7.8f, -7.0f},
      {LayerManager::kDetune, 33.3f, 33.0f},   {LayerManager::kAmp, 0.25f, 0.25f},
      {LayerManager::kExtraValue, 9.5f, 9.5f},  {LayerManager::kGlideAmount, 40.0f, 40.0f},
      {LayerManager::kGlideMode, 1.9f, 1.0f},   {LayerManager::kAmpSteps, 200.0f, 200 & 127},
      {9, 5.0f, 0.0f},                          {15, 5.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    set(2, c.type, c.in);
    EXPECT_EQ(manager->getLayerParameter(2, c.type), c.out);
  }
  // 4-bit layers mask their steps to 15.
  set(7, LayerManager::kAmpSteps, 31.0f);
  EXPECT_EQ(manager->getLayerParameter(7, LayerManager::kAmpSteps), 15.0f);
  // A NaN from the host counts as 0.
  set(2, LayerManager::kKeyLow, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(manager->getLayerParameter(2, LayerManager::kKeyLow), 0.0f);
}

// The count truncates and clamps to 1..6, the size of the per-voice lists. NaN, 0 and -3 give 1,
// and 3.9 gives 3.
TEST_F(LayerFixture, VoiceCountStaysWithinOneAndThePerVoiceLists) {
  const struct {
    float in;
    float out;
  } cases[] = {{200.0f, 6.0f}, {0.0f, 1.0f}, {-3.0f, 1.0f}, {3.9f, 3.0f}, {6.0f, 6.0f},
               {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    set(0, LayerManager::kVoiceCount, c.in);
    EXPECT_EQ(manager->getLayerParameter(0, LayerManager::kVoiceCount), c.out);
  }

  // Every "for each voice" loop then stays inside the six voices...
  activate(0);
  set(0, LayerManager::kVoiceCount, 200.0f);
  set(0, LayerManager::kActive, 0.0f);
  EXPECT_EQ(listener.only("keyOff"), (Strings{"keyOff 0/0", "keyOff 1/0", "keyOff 2/0", "keyOff 3/0",
                                              "keyOff 4/0", "keyOff 5/0"}));
  listener.events.clear();
  manager->releaseVoice(0, 200);
  EXPECT_TRUE(onLayer(0).empty());

  // ...and one voice is left at 0.
  activate(0);
  set(0, LayerManager::kVoiceCount, 0.0f);
  set(0, LayerManager::kActive, 0.0f);
  EXPECT_EQ(listener.only("keyOff"), Strings{"keyOff 0/0"});
}

TEST_F(LayerFixture, VoiceCountCannotGrowPastWhatInitSized) {
  auto patch = instrumentPatch();
  // Layer 3 is sized for two voices, so 5 reads back as 2 and the L04 AMP lookup yields two
  // actions.
  patch->layers[3]->voiceCount = 2;
  LayerManager small;
  small.setPatch(std::move(patch));
  small.init(&listener, 0);
  small.setLayerParameter(3, LayerManager::kVoiceCount, 5.0f);
  EXPECT_EQ(small.getLayerParameter(3, LayerManager::kVoiceCount), 2.0f);
  int64_t layerIndex = -1;
  EXPECT_EQ(small.findLayerDestination("L04 AMP", layerIndex).size(), 2u);
}

// --- Key ranges and activation ---------------------------------------------------------

TEST_F(LayerFixture, KeyMapCoversTheRangesOfActiveLayers) {
  // The key map has 128 entries, set to 1 where any active layer covers the key. Layer 2 stays
  // inactive, so its range is left out.
  activate(0, 10, 20);
  activate(1, 30, 30);
  set(2, LayerManager::kKeyLow, 50);  // inactive: not in the map
  ASSERT_EQ(listener.keyMap.size(), 128u);
  for (int key = 0; key < 128; ++key) {
    const bool expected = (key >= 10 && key <= 20) || key == 30;
    EXPECT_EQ(listener.keyMap[key], expected ? 1 : 0) << key;
  }
}

TEST_F(LayerFixture, ReversedKeyRangeCoversNoKeyAndStartsNothing) {
  // A low of 70 above a high of 60 covers no key, so no key on either side of the range starts the
  // layer.
  activate(0, 70, 60);
  for (uint8_t key : {59, 60, 65, 70, 71}) manager->startVoice(0, 0, key, key);
  EXPECT_TRUE(onLayer(0).empty());
  for (int key = 0; key < 128; ++key) EXPECT_EQ(listener.keyMap[key], 0);
}

TEST_F(LayerFixture, StartVoiceStartsEveryActiveLayerOfItsManagerThatHoldsTheKey) {
  activate(0, 60, 72);
  activate(1, 0, 59);
  activate(2);
  layer(2).voiceManager = 1;
  // Voice 3 with key 64 starts layer 0 (60..72) as pitch, amp, keyOn. It skips layer 1 (0..59) and
  // layer 2, now in voice manager 1. Inactive gated layers 6-9 still emit amp as their gates
  // close. The glide note takes the last argument, 62.
  manager->startVoice(0, 3, 64, 62);
  EXPECT_EQ(listener.events, (Strings{"pitch 3/0", "amp 3/0", "keyOn 3/0/64", "amp 3/6", "amp 3/7",
                                      "amp 3/8", "amp 3/9"}))
      << "inactive gated layers close their gate";
  EXPECT_EQ(manager->glide(0, 3).note, 62);
  EXPECT_EQ(manager->gate(0, 3), 1.0f);
}

TEST_F(LayerFixture, ANoteOutsideAGatedLayerClosesItsGate) {
  activate(6, 60, 60);
  manager->startVoice(0, 1, 60, 60);
  EXPECT_EQ(manager->gate(6, 1), 1.0f);
  listener.events.clear();
  // Key 61 is outside layer 6's single key 60, so the gate goes to 0 with an amp event and no
  // keyOn.
  manager->startVoice(0, 1, 61, 61);
  EXPECT_EQ(manager->gate(6, 1), 0.0f);
  EXPECT_EQ(listener.only("amp").front(), "amp 1/6");
  EXPECT_TRUE(listener.only("keyOn").empty());
}

TEST_F(LayerFixture, SwitchingALayerOffKeysOffEveryVoice) {
  activate(0);
  activate(6);
  set(0, LayerManager::kActive, 0.0f);
  EXPECT_EQ(listener.events, (Strings{"keyOff 0/0", "keyOff 1/0", "keyOff 2/0", "keyOff 3/0", "keyOff 4/0",
                                      "keyOff 5/0", "activated 0/0"}));
  listener.events.clear();
  set(6, LayerManager::kActive, 0.0f);
  // 13 events fit an amp and keyOff pair per voice plus activated; the first pair shows the amp
  // (gate) event comes before the keyOff.
  EXPECT_EQ(listener.events.size(), 13u);
  EXPECT_EQ(listener.events[0], "amp 0/6") << "the gate closes before the key";
  EXPECT_EQ(listener.events[1], "keyOff 0/6");
  listener.events.clear();
  set(6, LayerManager::kActive, 1.0f);
  EXPECT_EQ(listener.events, Strings{"activated 6/1"});
}

// --- Delayed starts ---------------------------------------------------------------------

TEST_F(LayerFixture, DelayStartOfFiftyStartsOnTheHundredAndTwentySecondTick) {
  activate(0);
  set(0, LayerManager::kDelayStart, 50.0f);
  manager->startVoice(0, 2, 60, 60);
  EXPECT_TRUE(onLayer(0).empty());
  EXPECT_EQ(manager->delay(0, 2).remaining, 0.5f);
  EXPECT_TRUE(manager->delay(0, 2).pending);

  tick(120);
  EXPECT_GT(manager->delay(0, 2).remaining, 0.0f);
  EXPECT_LT(manager->delay(0, 2).remaining, 1e-6f);
  tick(1);
  EXPECT_TRUE(onLayer(0).empty());
  tick(1);
  EXPECT_EQ(onLayer(0), (Strings{"pitch 2/0", "amp 2/0", "keyOn 2/0/60"}));
  EXPECT_FALSE(manager->delay(0, 2).pending);
  tick(50);
  EXPECT_EQ(listener.only("keyOn").size(), 1u);
}

TEST_F(LayerFixture, ReleaseBeforeTheDelayKeysOffAndTheStartNeverHappens) {
  activate(0);
  set(0, LayerManager::kDelayStart, 50.0f);
  manager->startVoice(0, 2, 60, 60);
  tick(60);
  // Releasing during the delay emits keyOff at once, and the pending start never fires later.
  manager->releaseVoice(0, 2);
  EXPECT_EQ(onLayer(0), Strings{"keyOff 2/0"});
  tick(200);
  EXPECT_TRUE(listener.only("keyOn").empty());
}

TEST_F(LayerFixture, OnlyADelayOfExactlyZeroDisarmsPendingStarts) {
  // Any nonzero new delay, even 0.0001, keeps the pending start, which then fires. Only exactly 0
  // clears it, so nothing starts.
  for (float newDelay : {0.0f, 0.0001f}) {
    SCOPED_TRACE(newDelay);
    build(0);
    activate(0);
    set(0, LayerManager::kDelayStart, 50.0f);
    manager->startVoice(0, 1, 60, 60);
    set(0, LayerManager::kDelayStart, newDelay);
    EXPECT_EQ(manager->delay(0, 1).pending != 0, newDelay != 0.0f);
    tick(200);
    EXPECT_EQ(listener.only("keyOn").size(), newDelay != 0.0f ? 1u : 0u);
  }
}

TEST_F(LayerFixture, ClearDelaysDropsAPendingStartWithoutAKeyOff) {
  activate(0);
  set(0, LayerManager::kDelayStart, 10.0f);
  manager->startVoice(0, 4, 60, 60);
  // The pending start is dropped silently: no keyOff, and no keyOn after 100 ticks.
  manager->clearDelays(0, 4);
  tick(100);
  EXPECT_TRUE(onLayer(0).empty());
}

// --- Glides and legato -----------------------------------------------------------------

// Layer 0 glides from 60 to 64: an offset of -400 cents to glide away.
class GlideFixture : public LayerFixture {
 protected:
  // Voice 0 moves legato from 60 to 64 with no retrigger, notify or keyOn. That leaves an offset
  // of -(64 - 60) * 100 = -400 cents.
  void startGlide(float amount, float mode) {
    activate(0);
    set(0, LayerManager::kGlideAmount, amount);
    set(0, LayerManager::kGlideMode, mode);
    manager->startVoice(0, 0, 60, 60);
    manager->changeLegatoNote(0, 0, 64, false, false, false);
    listener.events.clear();
  }
  float offset() const { return manager->glide(0, 0).offset; }
};

TEST_F(GlideFixture, LegatoChangeStartsTheGlideWhereThePitchIs) {
  startGlide(100, 1);
  EXPECT_EQ(offset(), -400.0f);
  EXPECT_EQ(manager->glide(0, 0).note, 64);
  EXPECT_EQ(manager->getVoicePitchOffset(0, 0), -400.0f);
  // 100 linear ticks bring the offset to -300. The pitch is then 64 * 100 - 300 = 6100 cents, so
  // turning to 60 gives 6100 - 6000 = +100.
  tick(100);
  // Half way back the glide turns again, from the pitch it has reached.
  manager->changeLegatoNote(0, 0, 60, false, false, false);
  EXPECT_EQ(offset(), 100.0f);
}

// Amount 100 moves 1 cent a tick, and amount 1 moves 100 a tick; both fit a step of 100 / amount
// cents.
TEST_F(GlideFixture, LinearGlideAtAmountHundredMovesOneCentPerTick) {
  startGlide(100, 1);
  tick(1);
  EXPECT_EQ(offset(), -399.0f);
  EXPECT_EQ(listener.only("pitch").size(), 6u) << "every voice of the layer, every tick";
  tick(398);
  EXPECT_EQ(offset(), -1.0f);
  tick(1);
  EXPECT_EQ(offset(), 0.0f) << "within one cent snaps to 0";
}

TEST_F(GlideFixture, LinearGlideNeverOvershoots) {
  startGlide(1, 1);  // 100 cents per tick
  // -400 + 3 * 100 = -100, and the fourth step stops exactly at 0.
  tick(3);
  EXPECT_EQ(offset(), -100.0f);
  tick(1);
  EXPECT_EQ(offset(), 0.0f);
}

TEST_F(GlideFixture, ExponentialGlideShrinksByTheFactorPerTick) {
  // Mode 0 multiplies the offset by 0.98738 each tick at amount 100. After 2000 more ticks it has
  // reached exactly 0.
  startGlide(100, 0);
  tick(1);
  EXPECT_NEAR(offset(), -400.0f * 0.98738f, 1e-3f);
  tick(1);
  EXPECT_NEAR(offset(), -400.0f * 0.98738f * 0.98738f, 1e-3f);
  tick(2000);
  EXPECT_EQ(offset(), 0.0f);
}

TEST_F(GlideFixture, OtherModesFreezeAStartedGlide) {
  // Mode 2 leaves the -400 unchanged over ten ticks.
  startGlide(100, 2);
  tick(10);
  EXPECT_EQ(offset(), -400.0f);
}

TEST_F(GlideFixture, GlideAmountZeroResetsTheGlides) {
  // Amount 0 clears the offset and the glide note, and a later legato change starts no glide.
  startGlide(100, 1);
  set(0, LayerManager::kGlideAmount, 0.0f);
  EXPECT_EQ(offset(), 0.0f);
  EXPECT_EQ(manager->glide(0, 0).note, LayerManager::kNoGlideNote);
  manager->changeLegatoNote(0, 0, 67, false, false, false);
  EXPECT_EQ(offset(), 0.0f);
}

TEST_F(GlideFixture, ResetGlidesTouchesOnlyTheLayersOfThatManager) {
  startGlide(100, 1);
  // Layer 0 belongs to voice manager 0, so only resetGlides(0) clears its offset.
  manager->resetGlides(1);
  EXPECT_EQ(offset(), -400.0f);
  manager->resetGlides(0);
  EXPECT_EQ(offset(), 0.0f);
}

// Each case starts with a pitch refresh. In mode 1, monoRetrig or retrigger emits amp and keyOn in
// place of legato; otherwise keyOn true emits legato. In mode 0, either flag emits a retrigger
// event, followed by legato when keyOn is true. With notify false, nothing follows the refresh.
TEST_F(LayerFixture, LegatoChangeNotifiesByCompatibility) {
  const struct {
    int32_t compatibility;
    bool monoRetrig, retrigger, notify, keyOn;
    Strings after;  // events after the pitch refresh
  } cases[] = {
      {1, true, false, true, true, {"amp 0/0", "keyOn 0/0/64"}},
      {1, false, true, true, false, {"amp 0/0", "keyOn 0/0/64"}},
      {1, false, false, true, true, {"legato 0/0"}},
      {1, false, false, true, false, {}},
      {0, true, false, true, true, {"retrigger 0/0/64", "legato 0/0"}},
      {0, false, true, true, false, {"retrigger 0/0/64"}},
      {0, false, false, true, true, {"legato 0/0"}},
      {0, true, true, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.compatibility << c.monoRetrig << c.retrigger << c.notify << c.keyOn);
    build(c.compatibility);
    activate(0);
    set(0, LayerManager::kMonoRetrig, c.monoRetrig ? 1.0f : 0.0f);
    listener.events.clear();
    manager->changeLegatoNote(0, 0, 64, c.retrigger, c.notify, c.keyOn);
    Strings expected{"pitch 0/0"};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(listener.events, expected);
  }
}

TEST_F(LayerFixture, LayersThatIgnoreRefreshesSkipLegatoAndRefreshes) {
  activate(0);
  // The flag silences layer 0 entirely, while the pitch refresh still reaches the nine other
  // layers.
  layer(0).flags |= LayerBase::kIgnoreVoiceRefresh;
  manager->changeLegatoNote(0, 0, 64, true, true, true);
  manager->refreshPitches(0, 0);
  manager->refreshAmplitudes(0, 0);
  EXPECT_TRUE(onLayer(0).empty());
  EXPECT_EQ(listener.only("pitch").size(), 9u) << "the nine other layers";
}

// --- Per-voice values ------------------------------------------------------------------

TEST_F(LayerFixture, TransposeAndDetuneReachThePitchOffsetOfEveryVoice) {
  set(0, LayerManager::kTranspose, 12.0f);
  EXPECT_EQ(listener.only("pitch").size(), 12u) << "once per action report, once per voice";
  set(0, LayerManager::kDetune, -50.0f);
  for (uint64_t v = 0; v < 6; ++v) EXPECT_EQ(manager->getVoicePitchOffset(0, v), 1150.0f);
  const float a = 440.0f;
  EXPECT_NEAR(manager->applyPitchOffset(0, 0, &a), 440.0f * std::pow(2.0f, 1150.0f / 1200.0f), 1e-3f);
  const float b = 261.6f;
  // Layer 1 has a zero offset, so the frequency comes back unchanged.
  EXPECT_EQ(manager->applyPitchOffset(1, 0, &b), 261.6f) << "no offset leaves the frequency exact";
}

TEST_F(LayerFixture, AVoiceBeyondTheLayerVoiceCountReadsAsVoiceZero) {
  activate(0);
  set(0, LayerManager::kVoiceCount, 2.0f);
  set(0, LayerManager::kGlideAmount, 100.0f);
  set(0, LayerManager::kGlideMode, 2.0f);
  manager->startVoice(0, 5, 60, 60);
  manager->changeLegatoNote(0, 5, 62, false, false, false);
  EXPECT_EQ(manager->glide(0, 0).offset, -200.0f);
  EXPECT_EQ(manager->getVoicePitchOffset(0, 4), -200.0f);
}

TEST_F(LayerFixture, ALayerWithoutPitchCapabilityUsesItsOwnTransposeAndDetune) {
  set(9, LayerManager::kTranspose, 2.0f);
  set(9, LayerManager::kDetune, 5.0f);
  // Layer 9 adds its own 2 semitones and 5 cents: 200 + 5 = 205. Its Transpose is not a
  // destination.
  EXPECT_EQ(manager->getVoicePitchOffset(9, 0), 205.0f);
  int64_t layerIndex = -1;
  EXPECT_TRUE(manager->findLayerDestination("L10 TRANSPOSE", layerIndex).empty());
}

TEST_F(LayerFixture, FixedFrequencyComesFromTheActionsOnlyWithTheCapability) {
  set(0, LayerManager::kFixedFreq, 1.0f);
  EXPECT_TRUE(manager->isFixedFrequency(0, 3));
  set(0, LayerManager::kFixedFreq, 0.0f);
  EXPECT_FALSE(manager->isFixedFrequency(0, 3));

  // Without every capability, L01 FIXED FREQ finds no destination (see the lookup cases below);
  // with them, it yields six actions.
  listener.allCapabilities = true;
  build(0);
  EXPECT_FALSE(manager->isFixedFrequency(0, 3));
  set(0, LayerManager::kFixedFreq, 1.0f);
  EXPECT_TRUE(manager->isFixedFrequency(0, 3));
  int64_t layerIndex = -1;
  EXPECT_EQ(manager->findLayerDestination("L01 FIXED FREQ", layerIndex).size(), 6u);
}

TEST_F(LayerFixture, AmplitudeOfPlainAndGatedLayers) {
  EXPECT_EQ(manager->getVoiceAmplitude(0, 0), 1.0f);
  set(0, LayerManager::kAmp, 0.5f);
  set(0, LayerManager::kAmpSteps, 63.5f);
  // A plain layer's amplitude is amp * steps / ampStepsMax: 0.5 * 63.5 / 127.
  EXPECT_FLOAT_EQ(manager->getVoiceAmplitude(0, 0), 0.5f * 63.5f / 127.0f);

  // Gated: nothing while off, then the gate times the layer's amp.
  set(6, LayerManager::kAmp, 0.5f);
  set(6, LayerManager::kAmpSteps, 3.0f);
  // A gated layer gives 0 until it is active and a voice opens its gate. It then gives 0.5 and
  // ignores its 3 steps.
  EXPECT_EQ(manager->getVoiceAmplitude(6, 0), 0.0f);
  activate(6);
  EXPECT_EQ(manager->getVoiceAmplitude(6, 0), 0.0f);
  manager->startVoice(0, 0, 60, 60);
  EXPECT_EQ(manager->getVoiceAmplitude(6, 0), 0.5f);

  // A routed amp brings in the steps and the actions.
  manager->onRouteActivity(6 * 256, LayerManager::kAmp, true, false);
  EXPECT_FLOAT_EQ(manager->getVoiceAmplitude(6, 0), 0.5f * 0.2f * 0.5f);
  // A step modulator on the amp leaves the gate out.
  manager->onRouteActivity(6 * 256 + 2, LayerManager::kAmpSteps, true, true);
  manager->releaseVoice(0, 0);
  EXPECT_FLOAT_EQ(manager->getVoiceAmplitude(6, 0), 0.2f * 0.5f);

  manager->clearRoutes();
  EXPECT_EQ(manager->getVoiceAmplitude(6, 0), 0.0f) << "gate closed again";
}

TEST_F(LayerFixture, ARouteReportsItsValueToTheListener) {
  set(0, LayerManager::kAmp, 0.25f);
  int64_t layerIndex = -1;
  std::span<QNT::ParameterAction> actions = manager->findLayerDestination("L01 AMP", layerIndex);
  ASSERT_EQ(actions.size(), 6u);
  QNT::Modulator source;
  QNT::RouteEntry route;
  route.source = &source;
  route.amount = 1.0f;
  route.max = 1.0f;
  actions[2].addRoute(route);
  listener.values.clear();
  listener.events.clear();
  // The route adds source 0.5 * amount 1 to the host amp 0.25, making 0.75. It is reported as
  // routed and emits amp only for voice 2; clearRoutes restores 0.25.
  source.publish(0.5f);
  ASSERT_FALSE(listener.values.empty());
  EXPECT_EQ(listener.values.back().layer, 0u);
  EXPECT_EQ(listener.values.back().type, LayerManager::kAmp);
  EXPECT_TRUE(listener.values.back().routed);
  EXPECT_EQ(listener.values.back().value, 0.75f);
  EXPECT_EQ(manager->getVoiceAmplitude(0, 2), 0.75f);
  EXPECT_EQ(listener.only("amp"), Strings{"amp 2/0"});
  manager->clearRoutes();
  EXPECT_EQ(manager->getVoiceAmplitude(0, 2), 0.25f);
}

TEST_F(LayerFixture, HostChangesNotifyOnlyThroughTheNotifyingSetter) {
  set(0, LayerManager::kAmp, 0.5f);
  EXPECT_TRUE(listener.values.empty());
  // The plain setter reports nothing; the notifying one reports once, with routed false.
  manager->setLayerParameterAndNotify(0, LayerManager::kAmp, 0.5f);
  ASSERT_EQ(listener.values.size(), 1u);
  EXPECT_FALSE(listener.values[0].routed);
}

// Names need upper case, an "L", a two-digit layer from 01 to 10 and a full record name. Layer 0
// or 11, one digit, partial or extra text, an empty name, and Fixed Freq or L10 Transpose without
// the capabilities all find nothing. Each action index is layer * 256 + voice.
TEST_F(LayerFixture, DestinationNamesFindTheirLayerActions) {
  const struct {
    const char* name;
    int64_t layer;  // -1: nothing found
    uint16_t type;
  } cases[] = {
      {"L01 AMP", 0, LayerManager::kAmp},
      {"L01 AMP (STEPS)", 0, LayerManager::kAmpSteps},
      {"L03 DETUNE", 2, LayerManager::kDetune},
      {"L10 TRANSPOSE", -1, 0},
      {"L10 AMP", 9, LayerManager::kAmp},
      {"L06 TRANSPOSE", 5, LayerManager::kTranspose},
      {"L11 AMP", -1, 0},
      {"L00 AMP", -1, 0},
      {"L1 AMP", -1, 0},
      {"L01 FIXED FREQ", -1, 0},
      {"L01 AMPS", -1, 0},
      {"L01", -1, 0},
      {"X01 AMP", -1, 0},
      {"", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t layerIndex = -1;
    std::span<QNT::ParameterAction> actions = manager->findLayerDestination(c.name, layerIndex);
    if (c.layer < 0) {
      EXPECT_TRUE(actions.empty());
      continue;
    }
    ASSERT_EQ(actions.size(), 6u);
    EXPECT_EQ(layerIndex, c.layer);
    for (uint64_t v = 0; v < actions.size(); ++v) {
      EXPECT_EQ(actions[v].index(), static_cast<uint64_t>(c.layer) * 256 + v);
      EXPECT_EQ(actions[v].type(), c.type);
    }
  }
}

// --- The tick --------------------------------------------------------------------------

TEST_F(LayerFixture, FireRunsTwoHundredFortyTimesPerSecondCarryingTheRemainder) {
  const struct {
    double rate;
    std::vector<int64_t> first;
  } cases[] = {
      {48000.0, {200, 200, 200, 200}},
      // 183.75 samples a tick: the remainder carries from call to call.
      {44100.0, {184, 184, 183, 184, 184, 184, 183}},
      {240.0, {1, 1, 1}},
      {60.0, {0, 1, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    build(0);
    for (int64_t expected : c.first) EXPECT_EQ(manager->fire(c.rate), expected);
    build(0);
    int64_t total = 0;
    // Over 2400 calls, ten seconds of ticks, the total stays within one sample of rate * 10.
    for (int i = 0; i < 240 * 10; ++i) total += manager->fire(c.rate);
    EXPECT_NEAR(static_cast<double>(total), c.rate * 10, 1.0);
  }
}

}  // namespace
