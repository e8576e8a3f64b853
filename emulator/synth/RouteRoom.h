#pragma once
// Storage for what binding a modulation matrix adds, made on a control thread so that
// the binding, on the audio thread, allocates nothing: room for the route lists of the
// parameter actions and the listener lists of their sources, the step-modulator actions
// the routes name and the controller sources they create. The binding leaves here what
// it replaced, so that the thread that made the room frees it.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "synth/LayerModSources.h"
#include "synth/ModAction.h"
#include "synth/Modulator.h"
#include "synth/ParameterAction.h"

namespace QNT {

struct RouteRoom {
  static constexpr size_t kBlocks = 10;
  static constexpr size_t kSlots = LayerModSources::kStepSlots;

  struct Routes {
    ParameterAction* action;
    std::vector<RouteEntry> room;
  };
  struct Listeners {
    Modulator* source;
    std::vector<ModListener*> room;
  };
  // A controller source a route names: made here, taken when the block has none yet.
  struct Controller {
    uint64_t block;
    uint8_t number;
    std::unique_ptr<MIDI7Modulator> made;
    std::vector<ModListener*> room;
    bool used = false;
  };
  // A step-modulator action as the first route naming it makes it.
  struct StepAction {
    std::unique_ptr<ModAction> made;
    uint8_t* block = nullptr;
    uint64_t runtimes = 0;
    bool bipolar = false;
  };

  // The controller entry of (block, number), or null.
  Controller* controller(uint64_t block, uint8_t number);
  // The action made for (block, slot) when it was made as asked; null otherwise.
  std::unique_ptr<ModAction> takeStepAction(uint64_t block, uint64_t slot, uint8_t* dataBlock, uint64_t runtimes,
                                            bool bipolar);

  std::vector<Routes> routes;
  std::vector<Listeners> listeners;
  std::vector<Controller> controllers;
  std::array<StepAction, kBlocks * kSlots> stepActions;
  // What the binding replaced.
  std::array<std::unique_ptr<ModActionParent>, kBlocks * kSlots> replacedStepActions;
};

}  // namespace QNT
