/*
 * RecordingSynth and ToneController turn the hooks the instance calls into text lines in their log
 * and calls vectors, so a test can compare a sequence of calls with expected strings. Most of the
 * overrides stop at the log and never reach a base class. ToneController owns the optional
 * RecordingSynth and hands it out through synth(). In activate it binds the synth's voice managers
 * and keys a sine on the first chip. A test points the mutex fields at the instance's mutex so
 * that lines end in " locked" or " unlocked", and it clears recording before counting allocations.
 */
#pragma once
// A controller double that sounds and a synth that records what reaches it, so that the
// instance's block processing, its data blocks and its reports can be observed.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ZVK/Threads.h"
#include "chips/MD_Emu.h"
#include "plugin/InstrumentController.h"
#include "plugin/PixelCanvas.h"
#include "synth/SynthController.h"

namespace plugin_test {

// One FM channel of a console playing a sine (algorithm 7, only the fourth operator audible).
inline void keyFmSine(ChipEmu& chip) {
  chip.writeRegister(0xB0, 0x07, MD_Emu::kWriteFmPort0);
  chip.writeRegister(0xB4, 0xC0, MD_Emu::kWriteFmPort0);
  for (uint32_t slot = 0; slot < 4; ++slot) {
    // slot * 4 moves each base address to that operator's own register. The loop therefore gives
    // all four operators the same values, except at base 0x40, where slot 3 differs from the rest.
    const uint32_t op = slot * 4;
    chip.writeRegister(0x30 + op, 0x01, MD_Emu::kWriteFmPort0);
    chip.writeRegister(0x40 + op, slot == 3 ? 0x00 : 0x7F, MD_Emu::kWriteFmPort0);
    chip.writeRegister(0x50 + op, 0x1F, MD_Emu::kWriteFmPort0);
    chip.writeRegister(0x60 + op, 0x00, MD_Emu::kWriteFmPort0);
    chip.writeRegister(0x70 + op, 0x00, MD_Emu::kWriteFmPort0);
    chip.writeRegister(0x80 + op, 0x0F, MD_Emu::kWriteFmPort0);
  }
  chip.writeRegister(0xA4, 0x22, MD_Emu::kWriteFmPort0);
  chip.writeRegister(0xA0, 0x69, MD_Emu::kWriteFmPort0);
  chip.writeRegister(0x28, 0xF0, MD_Emu::kWriteFmPort0);
}

// " locked" while the instance mutex is held, else " unlocked".
inline std::string lockStateOf(zelvane::Mutex* mutex) {
  // A tryLock that succeeds means the mutex was free, and the lock just taken is released at once
  // so the check leaves the state as it found it. A null mutex reads as unlocked.
  const bool held = mutex && !mutex->tryLock();
  if (mutex && !held) mutex->unlock();
  return held ? " locked" : " unlocked";
}

class RecordingSynth : public QNT::SynthController {
 public:
  // Logs the name and lock state, then defers to the base lookup, so the parameter found and the
  // index set are the real ones.
  const zelvane::ParameterInfo* findParameter(size_t length, const char* upperCaseName, uint16_t& index) override {
    if (recording) log.push_back("find " + std::string(upperCaseName, length) + lockStateOf(mutex));
    return QNT::SynthController::findParameter(length, upperCaseName, index);
  }
  // Unlike findParameter, this and the setters below only log, and nothing reaches the base synth.
  void setParameter(uint16_t index, float value) override { if (recording) log.push_back("param " + std::to_string(index) + " " + number(value)); }
  void instrumentSettingA(uint32_t command, zelvane::Mutex& /*mutex*/, double value) override {
    if (recording) log.push_back("A " + std::to_string(command) + " " + number(value));
  }
  void instrumentSettingB(uint32_t command, zelvane::Mutex& /*mutex*/, double value) override {
    if (recording) log.push_back("B " + std::to_string(command) + " " + number(value));
  }
  void setBendRange(float cents) override { if (recording) log.push_back("bend range " + number(cents)); }
  void setMasterTune(float cents) override { if (recording) log.push_back("tune " + number(cents)); }
  void setAllVoiceCounts(uint64_t count) override { if (recording) log.push_back("voices " + std::to_string(count)); }
  void setVelocitySensitivity(float value) override { if (recording) log.push_back("velocity " + number(value)); }
  void setMonoRetrigger(bool on) override { if (recording) log.push_back("retrigger " + std::to_string(on)); }
  void setChannelMode(int32_t mode) override { if (recording) log.push_back("mode " + std::to_string(mode)); }
  void setMonoKeyOn(bool on) override { if (recording) log.push_back("key on " + std::to_string(on)); }
  void setTuningSource(QNT::NoteTuningSource* source) override { if (recording) log.push_back(source ? "tuning" : "no tuning"); }
  void setFixedNote(uint8_t note) override { if (recording) log.push_back("fixed " + std::to_string(note)); }
  void onControlChange(uint64_t /*manager*/, uint8_t controller, uint8_t value) override {
    if (recording) log.push_back("cc " + std::to_string(controller) + " " + std::to_string(value));
  }
  void onProgramChange(uint64_t /*manager*/, uint8_t program) override { if (recording) log.push_back("program " + std::to_string(program)); }

  // %g keeps log lines short and predictable: 0.5 gives "0.5", 100 gives "100" and 1e6 gives
  // "1e+06". Any double printed this way fits the 32-byte buffer.
  static std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
  }
  bool recording = true;  // recording allocates: a test that counts allocations stops it
  zelvane::Mutex* mutex = nullptr;  // the instance's, to see whether a lookup runs under it
  std::vector<std::string> log;
};

// Plays a sine on the first console once activated, and records the hooks the instance
// calls. The synth is optional, for an instance without one.
class ToneController : public InstrumentController {
 public:
  // When withSynth is false, synth_ stays null, so synth() returns null and activate skips the
  // voice setup.
  ToneController(ChipEmu* const* chips, size_t count, ChipControllerListener* listener, bool withSynth)
      : InstrumentController(chips, count, listener), synth_(withSynth ? std::make_unique<RecordingSynth>() : nullptr) {}

  int32_t activate(const char* /*dataPath*/, int32_t /*version*/) override {
    if (synth_) {
      // Each of the kBlocks voice managers is bound to the recording synth before anything plays.
      for (uint64_t m = 0; m < QNT::SynthBase::kBlocks; ++m) synth_->voiceManager(m)->init(synth_.get(), 7);
    }
    // Clearing sounding, or having no first chip, leaves chip 0 as it was and unkeyed. activate
    // reports 1 either way.
    if (sounding && chip(0)) {
      setChipEnabled(0, true);
      keyFmSine(*chip(0));
    }
    return 1;
  }
  QNT::SynthBase* synth() override { return synth_.get(); }
  void setParameter(uint64_t id, float value) override { if (recording) calls.push_back("parameter " + std::to_string(id) + " " + RecordingSynth::number(value)); }
  void setSetting(int32_t index, double value) override {
    // After logging, the value is forwarded to ChipController's setSetting, so the setting still
    // takes effect on the chips.
    if (recording) calls.push_back("setting " + std::to_string(index) + " " + RecordingSynth::number(value));
    ChipController::setSetting(index, value);
  }
  void attachCanvas(PixelCanvas* canvas) override {
    // The size is written into the canvas before it is stored and logged, so the caller sees 320
    // by 224 once attachCanvas returns.
    canvas->width = 320;
    canvas->height = 224;
    attachedCanvas = canvas;
    if (recording) calls.push_back("canvas" + lockState());
  }
  void receiveSysex(void* /*block*/, uint64_t key, uint64_t mode) override {
    if (recording) calls.push_back("sysex " + std::to_string(key) + " " + std::to_string(mode));
  }
  void onDataBlockAttached(uint8_t* /*block*/, uint64_t key, int64_t mode) override {
    if (recording) calls.push_back("samples " + std::to_string(key) + " " + std::to_string(mode));
  }
  bool importFile(uint64_t slot, zelvane::VirtualFile* /*file*/) override {
    if (recording) calls.push_back("import " + std::to_string(slot) + lockState());
    // acceptImport is false unless a test sets it, so imports are refused by default.
    return acceptImport;
  }
  int32_t receiveText(uint64_t key, const char* text) override {
    if (recording) calls.push_back("text " + std::to_string(key) + " " + text);
    return 1;
  }
  int32_t receiveRecord(uint64_t key, void* /*block*/, uint64_t action, uint64_t extra) override {
    if (recording) calls.push_back("record " + std::to_string(key) + " " + std::to_string(action) + " " + std::to_string(extra));
    return 1;
  }

  void midiSysex(const uint8_t* /*bytes*/, uint64_t count) override {
    if (recording) calls.push_back("sysex bytes " + std::to_string(count) + lockState());
  }
  // Every message gets the same answer, takeRawMidi, whatever its bytes.
  bool acceptMidi(uint8_t /*status*/, uint8_t /*data1*/, uint8_t /*data2*/) override { return takeRawMidi; }
  void midiMessage(uint8_t status, uint8_t data1, uint8_t data2) override {
    if (recording)
      calls.push_back("midi " + std::to_string(status) + " " + std::to_string(data1) + " " + std::to_string(data2) +
                      lockState());
  }
  void render(int32_t** channels, uint64_t channelCount, int32_t frames) override {
    // The throw comes before the base render writes anything, which lets a test drive the
    // instance's handling of a failed block.
    if (failRender) throw std::runtime_error("the render failed");
    InstrumentController::render(channels, channelCount, frames);
  }
  std::string lockState() { return lockStateOf(mutex); }

  RecordingSynth* recordingSynth() { return synth_.get(); }

  bool recording = true;
  bool sounding = true;
  bool acceptImport = false;
  bool takeRawMidi = false;
  bool failRender = false;  // render throws
  zelvane::Mutex* mutex = nullptr;  // the instance's, to see whether a hook runs under it
  PixelCanvas* attachedCanvas = nullptr;
  std::vector<std::string> calls;

 private:
  // Owned here. recordingSynth and synth hand out the raw pointer, which is valid only while the
  // controller lives.
  std::unique_ptr<RecordingSynth> synth_;
};

inline std::unique_ptr<InstrumentController> makeToneController(ChipEmu* const* chips, size_t count,
                                                               ChipControllerListener* listener) {
  return std::make_unique<ToneController>(chips, count, listener, true);
}

// Same controller as makeToneController but without a synth, for an instance that must run with
// synth() null.
inline std::unique_ptr<InstrumentController> makeSynthlessController(ChipEmu* const* chips, size_t count,
                                                                    ChipControllerListener* listener) {
  return std::make_unique<ToneController>(chips, count, listener, false);
}

}  // namespace plugin_test
