/*
 * Implements the controller base. Host parameter queries look up ParameterContainer by index or
 * id, and an unknown id gives a fixed fallback rather than an error. setComponentHandler stores
 * the host's handler and, from the same object, its IComponentHandler2 if it has one. The edit
 * helpers forward to those handlers, so they only work between setComponentHandler and terminate.
 */
#include "EditController.h"

#include <algorithm>

namespace Steinberg::Vst {

tresult EditController::queryInterface(const TUID queried, void** obj) {
  if (answerInterface<IEditController, IEditController2>(this, queried, obj)) return kResultOk;
  return ComponentBase::queryInterface(queried, obj);
}

tresult EditController::terminate() {
  // Parameters and both handlers are dropped before the base releases the host context and the
  // peer.
  parameters.removeAll();
  componentHandler_.reset();
  componentHandler2_.reset();
  return ComponentBase::terminate();
}

tresult EditController::setComponentState(IBStream* /*state*/) { return kNotImplemented; }
tresult EditController::setState(IBStream* /*state*/) { return kNotImplemented; }
tresult EditController::getState(IBStream* /*state*/) { return kNotImplemented; }

int32 EditController::getParameterCount() { return parameters.getParameterCount(); }

tresult EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
  const Parameter* p = parameters.getParameterByIndex(paramIndex);
  // An index outside the container gives kResultFalse and leaves info untouched.
  if (!p) return kResultFalse;
  info = p->getInfo();
  return kResultTrue;
}

tresult EditController::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                              String128 string) {
  const Parameter* p = parameters.getParameter(id);
  // An unknown id or a null buffer gives kResultFalse without writing anything.
  if (!p || !string) return kResultFalse;
  p->toString(valueNormalized, string);
  return kResultTrue;
}

tresult EditController::getParamValueByString(ParamID id, TChar* string,
                                              ParamValue& valueNormalized) {
  const Parameter* p = parameters.getParameter(id);
  if (!p || !string) return kResultFalse;
  // Text that the parameter cannot parse gives kResultFalse.
  return p->fromString(string, valueNormalized) ? kResultTrue : kResultFalse;
}

ParamValue EditController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  const Parameter* p = parameters.getParameter(id);
  // An unknown id passes the value through unchanged, so 0.5 comes back as 0.5.
  return p ? p->toPlain(valueNormalized) : valueNormalized;
}

ParamValue EditController::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  const Parameter* p = parameters.getParameter(id);
  return p ? p->toNormalized(plainValue) : plainValue;
}

ParamValue EditController::getParamNormalized(ParamID id) {
  const Parameter* p = parameters.getParameter(id);
  // An unknown id gives 0.0, which looks the same as a parameter set to 0.
  return p ? p->getNormalized() : 0.0;
}

tresult EditController::setParamNormalized(ParamID id, ParamValue value) {
  Parameter* p = parameters.getParameter(id);
  if (!p) return kResultFalse;
  p->setNormalized(value);
  return kResultTrue;
}

tresult EditController::setComponentHandler(IComponentHandler* handler) {
  // Passing the handler already held returns at once, keeping both references without querying
  // again.
  if (handler == componentHandler_.get()) return kResultTrue;
  componentHandler_ = IPtr<IComponentHandler>::share(handler);
  // If the handler has no IComponentHandler2, this pointer is null and setDirty and the other
  // IComponentHandler2 forwards return kNotImplemented.
  componentHandler2_ = IPtr<IComponentHandler2>::adopt(queryAs<IComponentHandler2>(handler));
  return kResultTrue;
}

// No editor is offered, so the host gets null for every view name.
IPlugView* EditController::createView(FIDString /*name*/) { return nullptr; }

tresult EditController::setKnobMode(KnobMode mode) {
  // The mode goes into a static member, so every controller in the module sees the last mode any
  // host set.
  hostKnobMode_ = mode;
  return kResultTrue;
}

tresult EditController::openHelp(TBool /*onlyCheck*/) { return kResultFalse; }
tresult EditController::openAboutBox(TBool /*onlyCheck*/) { return kResultFalse; }

tresult EditController::beginEdit(ParamID id) {
  // For one gesture the host expects beginEdit, then any performEdit calls, then endEdit for the
  // same id.
  return componentHandler_ ? componentHandler_->beginEdit(id) : kResultFalse;
}

tresult EditController::performEdit(ParamID id, ParamValue valueNormalized) {
  return componentHandler_ ? componentHandler_->performEdit(id, valueNormalized) : kResultFalse;
}

tresult EditController::endEdit(ParamID id) {
  return componentHandler_ ? componentHandler_->endEdit(id) : kResultFalse;
}

tresult EditController::setDirty(TBool state) {
  // Depends on the IComponentHandler2 query made in setComponentHandler.
  return componentHandler2_ ? componentHandler2_->setDirty(state) : kNotImplemented;
}

tresult EditController::requestOpenEditor(FIDString name) {
  return componentHandler2_ ? componentHandler2_->requestOpenEditor(name) : kNotImplemented;
}

tresult EditController::startGroupEdit() {
  return componentHandler2_ ? componentHandler2_->startGroupEdit() : kNotImplemented;
}

tresult EditController::finishGroupEdit() {
  return componentHandler2_ ? componentHandler2_->finishGroupEdit() : kNotImplemented;
}

}  // namespace Steinberg::Vst
