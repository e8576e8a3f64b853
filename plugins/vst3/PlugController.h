#pragma once
// The edit controller of the VST 3 plug-in. It has no engine of its own: the processor
// hands over its gateway holder in a handshake, and the controller mirrors the engine's
// parameters (plus Bypass and per-channel MIDI parameters), answers units, MIDI
// mapping and note expressions, relays the engine's edits to the host and creates the
// editor that embeds the engine's view.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "OVKAWrapperHolder.h"
#include "vst3/EditController.h"
#include "vst3/IMidiMapping.h"
#include "vst3/INoteExpression.h"
#include "vst3/IUnitInfo.h"

namespace zelvane {

class CadenzoVST3Editor;

class PlugController : public Steinberg::Vst::EditController,
                       public Steinberg::Vst::IMidiMapping,
                       public Steinberg::Vst::INoteExpressionController,
                       public Steinberg::Vst::INoteExpressionPhysicalUIMapping,
                       public Steinberg::Vst::IUnitInfo {
 public:
  using tresult = Steinberg::tresult;
  using int16 = Steinberg::int16;
  using int32 = Steinberg::int32;
  using TChar = Steinberg::TChar;
  using String128 = Steinberg::String128;
  using ParamID = Steinberg::Vst::ParamID;
  using ParamValue = Steinberg::Vst::ParamValue;

  static constexpr ParamID kBypassId = 9000;
  static constexpr ParamID kFirstControllerId = 10000;
  static constexpr ParamID kFirstPressureId = 12048;
  static constexpr ParamID kFirstPitchBendId = 12064;
  static constexpr int32 kNoteExpressionCount = 8;

  PlugController() = default;
  // Unregisters the host callback when the processor's holder is still alive.
  ~PlugController() override;

  static Steinberg::FUnknown* createInstance(void* context);

  tresult queryInterface(const Steinberg::TUID queried, void** obj) override;
  VST3_DELEGATE_REFCOUNT(EditController)

  // ---- Engine link. Control thread. ----
  tresult initialize(Steinberg::FUnknown* context) override;
  tresult connect(Steinberg::Vst::IConnectionPoint* other) override;
  tresult disconnect(Steinberg::Vst::IConnectionPoint* other) override;
  tresult notify(Steinberg::Vst::IMessage* message) override;
  void doTheRealInit(bool build);

  // ---- Parameters. Control thread. ----
  int32 getParameterCount() override;
  // Engine parameters from the engine; Bypass as last set (by the host or the component
  // state); the MIDI parameters 0.0.
  ParamValue getParamNormalized(ParamID id) override;
  tresult setParamNormalized(ParamID id, ParamValue value) override;
  tresult setComponentState(Steinberg::IBStream* state) override;
  Steinberg::IPlugView* createView(Steinberg::FIDString name) override;
  void buildParameters();
  // Re-reads titles and values; true when a value changed. Any thread the engine calls from.
  bool refreshParameters();

  // ---- IMidiMapping. Control thread. ----
  tresult getMidiControllerAssignment(int32 busIndex, int16 channel, Steinberg::Vst::CtrlNumber number,
                                      ParamID& id) override;

  // ---- INoteExpressionController, INoteExpressionPhysicalUIMapping. Control thread. ----
  int32 getNoteExpressionCount(int32 busIndex, int16 channel) override;
  tresult getNoteExpressionInfo(int32 busIndex, int16 channel, int32 index,
                                Steinberg::Vst::NoteExpressionTypeInfo& info) override;
  tresult getNoteExpressionStringByValue(int32 busIndex, int16 channel, Steinberg::Vst::NoteExpressionTypeID id,
                                         Steinberg::Vst::NoteExpressionValue value, String128 string) override;
  tresult getNoteExpressionValueByString(int32 busIndex, int16 channel, Steinberg::Vst::NoteExpressionTypeID id,
                                         const TChar* string, Steinberg::Vst::NoteExpressionValue& value) override;
  tresult getPhysicalUIMapping(int32 busIndex, int16 channel, Steinberg::Vst::PhysicalUIMapList& list) override;

  // ---- IUnitInfo. Control thread. ----
  int32 getUnitCount() override;
  tresult getUnitInfo(int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
  int32 getProgramListCount() override;
  tresult getProgramListInfo(int32 listIndex, Steinberg::Vst::ProgramListInfo& info) override;
  tresult getProgramName(Steinberg::Vst::ProgramListID listId, int32 programIndex, String128 name) override;
  tresult getProgramInfo(Steinberg::Vst::ProgramListID listId, int32 programIndex, Steinberg::Vst::CString attributeId,
                         String128 attributeValue) override;
  tresult hasProgramPitchNames(Steinberg::Vst::ProgramListID listId, int32 programIndex) override;
  tresult getProgramPitchName(Steinberg::Vst::ProgramListID listId, int32 programIndex, int16 midiPitch,
                              String128 name) override;
  Steinberg::Vst::UnitID getSelectedUnit() override;
  tresult selectUnit(Steinberg::Vst::UnitID unitId) override;
  tresult getUnitByBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, int32 busIndex,
                       int32 channel, Steinberg::Vst::UnitID& unitId) override;
  tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, Steinberg::IBStream* data) override;

  // ---- The engine's host opcodes (see controllerHostOpcode). ----
  int32_t onHostOpcode(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3, float f);
  // Called by the editor when it goes away, so that no view request reaches it.
  void forgetEditor(CadenzoVST3Editor* editor);

  // The linked processor's wrapper; null before the handshake and once that processor is gone.
  OVKAWrapper* engineWrapper() const;
  // The same wrapper, held: what outlives the processor keeps the engine instance with it.
  std::shared_ptr<OVKAWrapper> sharedEngineWrapper() const;
  OVKAWrapperHolder* holder() const { return engineHolder; }
  CadenzoVST3Editor* editor() const { return controllerEditor; }
  const std::string& applicationName() const { return hostName; }
  bool usesFlatTitles() const { return flatTitles; }
  bool isCallbackRegistered() const { return callbackRegistered; }
  int32_t openEdit() const { return editedParameter; }

 private:
  int32 countUnits();
  tresult describeUnit(int32 unitIndex, Steinberg::Vst::UnitInfo& info);
  void registerCallback();
  // Registers and builds once, as the first parameter or unit query after the handshake does.
  void registerAndBuild();
  // The engine's name turned into its title in the current mode; `unit` gets its unit.
  std::string titleAndUnit(uint32_t index, const char* name, int32& unit);
  int32 unitFor(const std::string& key, const std::string& display);
  int32 createUnit(const std::string& name, int32 parent);
  std::string refreshedTitle(uint32_t index, const char* name) const;
  // The linked processor's holder while that processor lives, else null.
  OVKAWrapperHolder* liveHolder() const;
  void setHolderEdit(int32_t index) const;
  void closeOpenEdit();
  void editFromView(void* info, int32_t i1, int32_t index, int32_t gesture, float value);

  int32_t editedParameter = -1;
  float editedValue = 0.0f;
  ParamValue bypassValue = 0.0;
  OVKAWrapperHolder* engineHolder = nullptr;
  CadenzoVST3Editor* controllerEditor = nullptr;
  std::string hostName;
  bool callbackRegistered = false;
  bool parametersBuilt = false;
  std::map<int32, Steinberg::Vst::UnitInfo> unitInfos;
  std::map<std::pair<std::string, std::string>, int32> unitPaths;
  std::map<uint32_t, int32> parameterUnits;
  bool flatTitles = true;
  bool flatTitlesLocked = true;
  int32 nextUnitId = 1;
};

// The engine-to-host callback registered for a controller (the user pointer).
int32_t controllerHostOpcode(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3, float f,
                             void* user);

}  // namespace zelvane
