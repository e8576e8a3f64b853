/*
 * Test listeners that turn layer-manager and voice-manager callbacks into short text events such
 * as "keyOn 2/9/60", so a test can compare a whole run as one vector of strings. Payloads that
 * text would blur go into separate vectors in call order: frequencies, expression values, key maps
 * and layer value changes. The layer listener also answers capability queries. The voice listener
 * counts calls whose manager index differs from the one the test expects.
 */
#pragma once
// Listeners that record the layer manager's and the voice manager's events as short
// texts, so that tests compare whole sequences.
#include <cstdint>
#include <string>
#include <vector>

#include "synth/LayerListener.h"
#include "synth/VoiceListener.h"

namespace synth_test {

// Joins a label and numbers with a space and slashes: event("pitch", 1, 3) gives "pitch 1/3".
inline std::string event(const char* what, uint64_t a, uint64_t b) {
  return std::string(what) + " " + std::to_string(a) + "/" + std::to_string(b);
}

// Appends a third number: event("keyOn", 2, 9, 60) gives "keyOn 2/9/60".
inline std::string event(const char* what, uint64_t a, uint64_t b, uint64_t c) {
  return event(what, a, b) + "/" + std::to_string(c);
}

// Layer events as "name voice/layer[/key]"; capabilities as the instrument answers them
// (no pitch on layer 9, never fixed frequency) unless told otherwise.
class RecordingLayerListener : public QNT::LayerListener {
 public:
  void refreshPitch(uint64_t voice, uint64_t layer) override { events.push_back(event("pitch", voice, layer)); }
  void refreshAmplitude(uint64_t voice, uint64_t layer) override {
    events.push_back(event("amp", voice, layer));
  }
  void keyOn(uint64_t voice, uint64_t layer, uint8_t key) override {
    events.push_back(event("keyOn", voice, layer, key));
  }
  void keyOff(uint64_t voice, uint64_t layer) override { events.push_back(event("keyOff", voice, layer)); }
  void legatoOn(uint64_t voice, uint64_t layer) override { events.push_back(event("legato", voice, layer)); }
  void retrigger(uint64_t voice, uint64_t layer, uint8_t key) override {
    events.push_back(event("retrigger", voice, layer, key));
  }
  void keyMapChanged(const uint8_t* map) override {
    // Copies exactly 128 entries, one per MIDI key, so map must point at no fewer bytes than that.
    keyMap.assign(map, map + 128);
    ++keyMapReports;
  }
  // on goes through the numeric overload and is printed as 1 or 0.
  void layerActivated(uint64_t layer, bool on) override { events.push_back(event("activated", layer, on)); }
  int32_t layerCapabilities(uint64_t layer) override {
    if (allCapabilities) return kAllCapabilities;
    return layer == 9 ? 12 : 15;
  }
  void layerValueChanged(uint64_t layer, int32_t type, bool routed, float value) override {
    values.push_back({layer, type, routed, value});
  }

  struct ValueChange {
    uint64_t layer;
    int32_t type;
    bool routed;
    float value;
  };

  // Events of one kind only, e.g. "keyOn".
  std::vector<std::string> only(const std::string& kind) const {
    std::vector<std::string> out;
    for (const std::string& e : events)
      if (e.compare(0, kind.size() + 1, kind + " ") == 0) out.push_back(e);
    return out;
  }

  bool allCapabilities = false;
  std::vector<std::string> events;
  std::vector<ValueChange> values;
  std::vector<uint8_t> keyMap;
  int keyMapReports = 0;
};

// Voice events as "name voice/note[/velocity[/stolen]]"; the manager index is checked
// against the expected one and left out of the text.
class RecordingVoiceListener : public QNT::VoiceListener {
 public:
  void voiceStarted(int64_t m, uint64_t voice, uint8_t note, uint8_t velocity) override {
    record(m, event("start", voice, note, velocity));
  }
  void voiceRetriggered(int64_t m, uint64_t voice, uint8_t note, uint8_t velocity, bool stolen) override {
    // One callback records either steal or return depending on the stolen flag, so tests search
    // for the word they expect.
    record(m, event(stolen ? "steal" : "return", voice, note, velocity));
  }
  void voiceReleased(int64_t m, uint64_t voice, uint8_t note, uint8_t velocity) override {
    record(m, event("release", voice, note, velocity));
  }
  void voiceReset(int64_t m, uint64_t voice, uint8_t note) override { record(m, event("reset", voice, note)); }
  void voicePitchChanged(int64_t m, uint64_t voice, float frequency) override {
    // The frequency stays out of the text and goes to frequencies, in the same order as the pitch
    // events.
    record(m, "pitch " + std::to_string(voice));
    frequencies.push_back(frequency);
  }
  void voiceAmplitudeChanged(int64_t m, uint64_t voice) override { record(m, "amp " + std::to_string(voice)); }
  void allVoicesReleased(int64_t m) override { record(m, "allReleased"); }
  void noteExpressionChanged(int64_t m, uint64_t voice, int32_t type, float value) override {
    record(m, "expression " + std::to_string(voice) + "/" + std::to_string(type));
    expressionValues.push_back(value);
  }

  std::vector<std::string> only(const std::string& kind) const {
    std::vector<std::string> out;
    for (const std::string& e : events)
      if (e.compare(0, kind.size(), kind) == 0) out.push_back(e);
    return out;
  }

  int64_t expectedManager = 0;
  int64_t wrongManagerCalls = 0;
  std::vector<std::string> events;
  std::vector<float> frequencies;
  std::vector<float> expressionValues;

 private:
  void record(int64_t m, std::string text) {
    // A wrong index is counted, yet the event is still recorded, so the sequence stays complete
    // and tests check the counter separately.
    if (m != expectedManager) ++wrongManagerCalls;
    events.push_back(std::move(text));
  }
};

}  // namespace synth_test
