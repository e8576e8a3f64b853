#pragma once
// The base of the synth controller: the instrument's parameter list, the ten source
// blocks, the fifteen step-modulator slots, the MPE sources, the engine's step and curve
// data blocks, and the modulation matrix that binds sources to destinations as routes.
// The controller that derives from it owns the voice managers and the layer manager and
// hands them over through voiceManager and layerManager.
//
// Not synchronised: the routes are rebuilt under the instrument's lock, on the thread that
// feeds MIDI and renders or on a control thread; a matrix text is prepared outside it.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ZVK/ParameterInfo.h"
#include "ZVK/RandomSource.h"
#include "ZVK/zvnstring.h"
#include "synth/AutomSlot.h"
#include "synth/LayerModSources.h"
#include "synth/MasterSettingsListener.h"
#include "synth/ModAction.h"
#include "synth/ModRoute.h"
#include "synth/Modulator.h"
#include "synth/ParameterAction.h"
#include "synth/PitchProvider.h"
#include "synth/RouteRoom.h"
#include "synth/StepDataBlocks.h"

namespace zelvane {
class QuantumManager;
}

namespace QNT {

class LayerManager;
class SyncProvider;
class VoiceManager;

// The instrument's parameters.
class SynthParams {
 public:
  static constexpr uint16_t kNoParameter = 0xFFFF;

  virtual ~SynthParams() = default;
  // The parameter whose name, upper-cased, equals the upper-case name (length bytes);
  // index = its position, or 0xFFFF and null when none matches. Control thread.
  virtual const zelvane::ParameterInfo* findParameter(size_t length, const char* upperCaseName,
                                                      uint16_t& index);
  // Sets one instrument parameter; the instrument implements it. Any thread.
  virtual void setParameter(uint16_t index, float value) = 0;

  std::vector<zelvane::ParameterInfo> parameters;
};

class SynthBase : public SynthParams, public PitchProvider, public MasterSettingsListener {
 public:
  static constexpr uint64_t kBlocks = 10;
  static constexpr uint64_t kSlots = LayerModSources::kStepSlots;
  static constexpr uint64_t kVoices = LayerModSources::kVoices;
  static constexpr uint64_t kMpeZones = 2;
  static constexpr uint64_t kMpeMembers = 16;
  // Bits of a parameter's flag byte and modes byte that route binding reads.
  static constexpr uint8_t kFlagPerVoice = 0x10;
  static constexpr uint8_t kFlagNormalise = 0x20;
  static constexpr uint8_t kFlagZoneMask = 0x40;
  static constexpr uint8_t kModeSpecial = 0x80;

  // Route kinds told to routeBound.
  enum BoundKind : int32_t { kBoundParameter = 0, kBoundStepSlot = 1, kBoundLayer = 3 };

  // The modulators of one MPE zone, by member slot.
  struct MpeSources {
    std::array<PitchBendModulator, kMpeMembers> bend;
    std::array<MIDI7Modulator, kMpeMembers> pressure;
    std::array<MIDI7Modulator, kMpeMembers> timbre;  // controller 74
  };

  SynthBase() = default;
  ~SynthBase() override = default;
  SynthBase(const SynthBase&) = delete;
  SynthBase& operator=(const SynthBase&) = delete;

  // Builds the action lists of the instrument parameters and initialises the step slots.
  // Routes present before are cleared first (modulators must never keep the address of
  // an action that the rebuild destroys) and bound again from the stored text at the
  // end. Control thread.
  void buildParameterActions(ParameterActionListener* parameterListener, AutomSlotListener* slotListener);

  // A route of the matrix text with the instrument parameter its destination names
  // (kNoParameter for none).
  struct PreparedRoute {
    ModRoute route;
    uint16_t parameter = kNoParameter;
  };
  // A matrix text made ready to bind: its routes parsed, their destinations found among
  // the instrument parameters, and room made for everything binding them adds.
  struct PreparedMatrix {
    zelvane::zvnstring text;  // empty for no text
    bool given = false;       // a text was given, even an empty one
    uint32_t type = 0;
    std::vector<PreparedRoute> routes;
    // Binding takes its room from here and leaves here what it replaced.
    RouteRoom room;
  };

  // The matrix. Preparing reads the parameter list and what the routes bind to (channel
  // mode, MPE zones, step blocks, action lists), which change only on control threads
  // under the instrument's lock: any thread, without the lock, while no such change runs.
  // Setting binds the routes, under the lock: inside a block, or on a control thread. It
  // allocates and frees nothing when none of that changed since the matrix was prepared;
  // the text, lists and step-modulator actions it replaced stay in the matrix, to be
  // freed off the audio thread.
  PreparedMatrix prepareModulationMatrix(const char* text, uint32_t type);
  void setModulationMatrix(PreparedMatrix& matrix);
  // Both at once. Control thread, under the lock.
  void setModulationMatrix(const char* text, uint32_t type);
  // Rebuilds every route from the stored text.
  void parseModulationMatrix();
  virtual void routeTextChanged(const char* /*text*/) {}
  // Binds a route whose instrument parameter is marked special; false binds nothing.
  virtual bool bindSpecialRoute(const ModRoute& /*route*/) { return false; }
  // Told before a route is bound: kind 0 index 0 and type = parameter index, kind 1
  // index = slot, kind 3 index = layer, with the route type of the first action.
  virtual void routeBound(int32_t /*kind*/, uint64_t /*index*/, uint64_t /*type*/) {}
  // Binds the route to its destination; false when nothing names it.
  virtual bool bindRoute(const PreparedRoute& prepared);
  // Removes every route and every step-modulator action.
  virtual void clearRoutes();

  // Route binding steps, exposed for the controller.
  void bindRouteToActions(uint64_t block, std::span<ParameterAction> actions, const ModRoute& route);
  // Fills one modulator per voice for a source name; false for an unknown name
  // (MPE_* and STEP<n> included).
  bool resolveSource(uint64_t block, const zelvane::zvnstring& name, std::span<Modulator*, kVoices> slots,
                     bool perVoice);
  // MPE_PB, MPE_CP, MPE_CC74 of zones 0 and 1; leaves the slots empty otherwise.
  void resolveMpeSource(uint64_t block, const zelvane::zvnstring& name, std::span<Modulator*, kVoices> slots);

  // Step-modulator slots; slots above 14 are ignored and read as 0. Audio thread.
  void setStepModulatorParameter(uint64_t slot, int32_t type, double value);
  float getStepModulatorParameter(uint64_t slot, int32_t type) const;
  void setStepModulatorActive(uint64_t slot, bool on);
  // The voice manager takes the count; the slots' timers follow it. Audio thread.
  void setLayerVoiceCount(uint64_t index, uint64_t count);
  // Control thread.
  void collectStepModulatorParameters(std::vector<zelvane::ParameterInfo>& list) const;

  // Step modulators at a note's start and release on a voice of the block's manager.
  // Audio thread.
  void startStepModulators(uint64_t block, uint64_t voice, int32_t heldKeys);
  void releaseStepModulators(uint64_t block, uint64_t voice, bool voicesStillSounding);

  // The slot's action in the block, or null.
  ModAction* stepAction(uint64_t block, uint64_t slot) const;
  static uint64_t timerId(uint64_t block, uint64_t slot) { return block * 256 + slot; }

  // Master settings that go to all ten voice managers.
  void setBendRange(float cents) override;
  void setMasterTune(float cents) override;
  void setAllVoiceCounts(uint64_t count) override;
  void setMonoRetrigger(bool on) override;
  void setMonoKeyOn(bool on) override;
  void setVelocitySensitivity(float sensitivity) override;
  void setTuningSource(NoteTuningSource* source) override;

  // Of the controller; null in a base without voices. The voice-count hook runs after
  // the voice manager took a count, changed or not.
  virtual VoiceManager* voiceManager(uint64_t /*index*/) { return nullptr; }
  virtual LayerManager* layerManager() { return nullptr; }
  virtual void onVoiceCountChanged(uint64_t /*layer*/) {}

  std::array<LayerModSources, kBlocks> blocks;
  // The instance's random numbers: the random sources, the DAC jitter and the random
  // patches draw here, always under the instrument's lock.
  zelvane::RandomSource random;
  std::array<AutomSlot, kSlots> slots;
  std::array<MpeSources, kMpeZones> mpe;
  std::array<int64_t, kBlocks> layerMpeZone{};
  std::vector<DataBlockEntry> stepBlocks;
  std::vector<DataBlockEntry> curveBlocks;
  std::vector<std::vector<ParameterAction>> parameterActions;
  zelvane::QuantumManager* timers = nullptr;  // not owned; set by the instrument
  SyncProvider* sync = nullptr;  // not owned; the tempo the step runtimes follow
  int32_t channelMode = 1;
  zelvane::zvnstring routeText;
  uint32_t routeTextType = 0;
  AutomSlotListener* slotListener = nullptr;

 private:
  // The walk over a route's destinations and over one binding's sources, shared by the
  // binding itself (LiveSink) and by the count that prepares its room (CountingSink).
  struct LiveSink;
  struct CountingSink;
  template <class Sink>
  bool visitRoute(const PreparedRoute& prepared, Sink& sink);
  template <class Sink>
  void visitBinding(uint64_t block, std::span<ParameterAction> actions, const ModRoute& route, Sink& sink);
  template <class Sink>
  bool resolveSourceWith(uint64_t block, const zelvane::zvnstring& name, std::span<Modulator*, kVoices> slots,
                         bool perVoice, Sink& sink);
  // The source of controller n in the block, as binding resolves it.
  MIDI7Modulator* controllerSource(uint64_t block, uint8_t number);
  // Hands the room of the matrix being bound to the actions and sources that take it.
  void fitRoom(RouteRoom& room);

  std::vector<PreparedRoute> prepareRoutes(const zelvane::zvnstring& text);
  // Replaces every route with those given (none without a stored text).
  void bindRoutes(const std::vector<PreparedRoute>& routes);
  void removeTimers(const ModAction& action, uint64_t from);
  void deleteStepActions();
  void writeDefaultBlocks();
  void restartStepModulators();
  ModAction* stepActionFor(uint64_t block, uint64_t slot, uint64_t runtimes, bool bipolar);

  RouteRoom* installing_ = nullptr;  // the room of the prepared matrix being bound
};

}  // namespace QNT
