#pragma once
// What the instance needs of the console instrument controller beyond the chip-facing
// ChipController: the synth it plays (for the host parameter table), the instrument
// parameters by id and its name text. The console controller implements it.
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

  std::string name;  // set by the engine; nothing reads it back
};

// Builds the controller for the instance's chips; null when none is available.
using InstrumentControllerFactory = std::unique_ptr<InstrumentController> (*)(ChipEmu* const* chips, size_t count,
                                                                              ChipControllerListener* listener);
