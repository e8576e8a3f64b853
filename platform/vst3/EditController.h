#pragma once
// The edit controller's base: the parameter container behind the host's parameter
// queries, the host's component handlers and the edit helpers that forward to them.
#include "ComponentBase.h"
#include "IEditController.h"
#include "Parameters.h"

namespace Steinberg::Vst {

class EditorView;

class EditController : public ComponentBase, public IEditController, public IEditController2 {
 public:
  EditController() = default;

  tresult queryInterface(const TUID queried, void** obj) override;
  VST3_DELEGATE_REFCOUNT(ComponentBase)

  // Both IPluginBase sub-objects (through ComponentBase and IEditController) reach these.
  tresult initialize(FUnknown* context) override { return ComponentBase::initialize(context); }
  // Control thread. Empties the container, drops both handlers, then the base work.
  tresult terminate() override;

  // Control thread (all of IEditController and IEditController2).
  tresult setComponentState(IBStream* state) override;
  tresult setState(IBStream* state) override;
  tresult getState(IBStream* state) override;
  int32 getParameterCount() override;
  tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
  tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
  tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
  ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
  ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
  ParamValue getParamNormalized(ParamID id) override;
  // Stores into the parameter object only; never calls the host.
  tresult setParamNormalized(ParamID id, ParamValue value) override;
  tresult setComponentHandler(IComponentHandler* handler) override;
  IPlugView* createView(FIDString name) override;
  tresult setKnobMode(KnobMode mode) override;
  tresult openHelp(TBool onlyCheck) override;
  tresult openAboutBox(TBool onlyCheck) override;

  // Control thread. Forward to the component handler; kResultFalse without one.
  tresult beginEdit(ParamID id);
  tresult performEdit(ParamID id, ParamValue valueNormalized);
  tresult endEdit(ParamID id);
  // Control thread. Forward to IComponentHandler2; kNotImplemented without one.
  tresult setDirty(TBool state);
  tresult requestOpenEditor(FIDString name = kEditorViewType);
  tresult startGroupEdit();
  tresult finishGroupEdit();

  // Called by EditorView; empty here.
  virtual void editorAttached(EditorView* /*editor*/) {}
  virtual void editorRemoved(EditorView* /*editor*/) {}
  virtual void editorDestroyed(EditorView* /*editor*/) {}

  IComponentHandler* getComponentHandler() const { return componentHandler_.get(); }
  static KnobMode getHostKnobMode() { return hostKnobMode_; }

 protected:
  ParameterContainer parameters;

 private:
  IPtr<IComponentHandler> componentHandler_;
  IPtr<IComponentHandler2> componentHandler2_;
  static inline KnobMode hostKnobMode_ = kCircularMode;  // one value for the module
};

}  // namespace Steinberg::Vst
