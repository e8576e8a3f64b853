#pragma once
// What the instance needs of the console instrument controller beyond the chip-facing
// ChipController: the synth it plays (for the host parameter table), the instrument
// parameters by id, its name text, and the hooks through which the engine's data blocks,
// files and raw MIDI reach it. The console controller implements it; every hook has a
// default that takes nothing.
#include <memory>
#include <string>
#include <vector>

#include "ZVK/ParameterInfo.h"
#include "instrument/ChipController.h"
#include "synth/SynthBase.h"

class InstrumentController : public ChipController {
 public:
  using ChipController::ChipController;

  // The synth that the controller plays, or null. Control thread.
  virtual QNT::SynthBase* synth() { return nullptr; }
  // The synth's three voice parameters. Control thread.
  virtual void collectVoiceParameters(std::vector<zelvane::ParameterInfo>& /*list*/) {}
  // Sets instrument parameter id; unknown ids are ignored. Audio thread.
  virtual void setParameter(uint64_t /*id*/, float /*value*/) {}

  // The engine's instruments block (system-exclusive data): mode 0 after the block was
  // initialised, 0xFFFF when it was applied, otherwise the engine's extra value. Its size
  // word still holds the length the engine gave it. Control thread, under the instance
  // mutex.
  virtual void receiveSysex(void* /*block*/, uint64_t /*key*/, uint64_t /*mode*/) {}
  // A sample-data block: mode 0 after initialising, -1 when applied, otherwise the
  // engine's extra value. Control thread, under the instance mutex.
  virtual void onDataBlockAttached(uint8_t* /*block*/, uint64_t /*key*/, int64_t /*mode*/) {}
  // A file that the music-file reader refused; sets handled when it took it. Control
  // thread, under the instance mutex.
  virtual int32_t handleFile(uint64_t /*slot*/, const char* /*path*/, bool* handled) {
    *handled = false;
    return 0;
  }
  // Whether this controller overrides handleFile: a refused file is offered only then,
  // so that with the default none takes the instance mutex. Any thread.
  virtual bool takesRefusedFiles() const { return false; }
  // Keyed text blocks of keys 0 (text) and 2 (record). Control thread, under the mutex.
  virtual int32_t receiveText(uint64_t /*key*/, const char* /*text*/) { return 1; }
  virtual int32_t receiveRecord(uint64_t /*key*/, void* /*block*/, uint64_t /*action*/, uint64_t /*extra*/) {
    return 1;
  }
  // Raw MIDI from the engine's control path: system-exclusive bytes, and channel
  // messages that acceptMidi takes. Control thread; midiSysex and midiMessage under the
  // instance mutex.
  virtual void midiSysex(const uint8_t* /*bytes*/, uint64_t /*count*/) {}
  virtual bool acceptMidi(uint8_t /*status*/, uint8_t /*data1*/, uint8_t /*data2*/) { return false; }
  virtual void midiMessage(uint8_t /*status*/, uint8_t /*data1*/, uint8_t /*data2*/) {}

  std::string name;  // set by the engine; nothing reads it back
};

// Builds the controller for the instance's chips; null when none is available.
using InstrumentControllerFactory = std::unique_ptr<InstrumentController> (*)(ChipEmu* const* chips, size_t count,
                                                                              ChipControllerListener* listener);
