// How the controller reaches the processor's engine (the handshake over the connection
// points), the host name and title mode, and the engine's callbacks: parameter edits
// from the engine view, restarts, the engine's messages for the user, and the view's
// resize, descriptor and timer requests.
#include <set>

#include "BoundaryGuard.h"
#include "CadenzoVST3Editor.h"
#include "EngineMessage.h"
#include "HolderRegistry.h"
#include "PlugController.h"
#include "ZVK/ParameterInfo.h"
#include "vst3/IMessage.h"
#include "vst3/Strings.h"

namespace zelvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Hosts whose name begins with one of these get parameters grouped in units.
const std::set<std::string>& unitHostNames() {
  // The set is only read through initialize's prefix test, so a host whose name starts with an
  // entry and goes on with more text (a version, say) still gets unit mode.
  static const std::set<std::string> names = {"PreSonus VST3 Host", "Zelvane Tarrow"};
  return names;
}

}  // namespace

// Unregisters only when this controller registered itself and its holder is still live; with a
// dead holder there is no engine left to reach and nothing is called.
PlugController::~PlugController() {
  // The engine must not keep calling a controller that is gone.
  if (callbackRegistered)
    if (OVKAWrapper* wrapper = engineWrapper()) wrapper->unregisterHostCallback(&controllerHostOpcode, this);
}

// Every engine access in these files goes through this check, so a stored holder pointer is used
// only while HolderRegistry still lists it.
OVKAWrapperHolder* PlugController::liveHolder() const {
  // Hosts may terminate the processor before the controller.
  return engineHolder && HolderRegistry::contains(engineHolder) ? engineHolder : nullptr;
}

// The pointer stays owned by the holder's shared_ptr and is null whenever liveHolder finds no
// holder.
OVKAWrapper* PlugController::engineWrapper() const {
  OVKAWrapperHolder* holder = liveHolder();
  return holder ? holder->wrapper.get() : nullptr;
}

// Unlike engineWrapper, this shares ownership of the engine, so createView hands the editor a
// reference that does not depend on the holder staying registered.
std::shared_ptr<OVKAWrapper> PlugController::sharedEngineWrapper() const {
  OVKAWrapperHolder* holder = liveHolder();
  return holder ? holder->wrapper : nullptr;
}

// Mirrors the open edit gesture into the holder, with -1 for none; with no live holder the call
// does nothing.
void PlugController::setHolderEdit(int32_t index) const {
  if (OVKAWrapperHolder* holder = liveHolder()) holder->editedParameter = index;
}

tresult PlugController::queryInterface(const TUID queried, void** obj) {
  if (answerInterface<INoteExpressionController, INoteExpressionPhysicalUIMapping, IMidiMapping>(this, queried, obj))
    return kResultOk;
  // Asking for IUnitInfo switches to unit titles only when initialize left the mode unlocked,
  // which happens for a listed host (already in unit mode) or when the context gave no
  // IHostApplication; any other host keeps its locked flat titles.
  if (answerInterface<IUnitInfo>(this, queried, obj)) {
    if (!flatTitlesLocked) flatTitles = false;
    return kResultOk;
  }
  if (answerInterface<IEditController, IEditController2>(this, queried, obj)) return kResultOk;
  if (answerInterface<IPluginBase, IConnectionPoint>(static_cast<ComponentBase*>(this), queried, obj))
    return kResultOk;
  // Any interface not answered above falls through to FObject.
  return FObject::queryInterface(queried, obj);
}

tresult PlugController::initialize(FUnknown* context) {
  // noThrow turns an exception escaping the lambda into kResultFalse.
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    const tresult result = EditController::initialize(context);
    // adopt takes over the reference rather than adding one.
    IPtr<IHostApplication> host = IPtr<IHostApplication>::adopt(queryAs<IHostApplication>(context));
    // Without a host interface, hostName and both title flags keep whatever values they already
    // had.
    if (!host) return result;
    String128 name{};
    if (host->getName(name) == kResultOk) {
      name[127] = 0;  // a host that fills all 128 units gets no terminating zero
      hostName = utf16ToUtf8(name);
    }
    // Flat titles are the default, locked against the IUnitInfo switch in queryInterface, unless
    // the host name matches a list entry.
    flatTitles = flatTitlesLocked = true;
    for (const std::string& unitHost : unitHostNames()) {
      // Prefix test: for an entry "X Host", the host names "X Host" and "X Host 5" match, while "X
      // Hos" fails because the compared slice is shorter than the entry.
      if (hostName.compare(0, unitHost.size(), unitHost) != 0) continue;
      flatTitles = flatTitlesLocked = false;
      break;
    }
    return result;
  });
}

// Precondition: a live engine, because the wrapper is used without a check; each caller in these
// files tests engineWrapper first.
void PlugController::registerCallback() {
  OVKAWrapper* wrapper = engineWrapper();
  OVKAWrapper::logLine(("doTheRealInit in " + hostName).c_str(), 1);
  // this goes in as the user pointer, which controllerHostOpcode casts back to reach onHostOpcode.
  wrapper->registerHostCallback(&controllerHostOpcode, this, 0xF0);
}

// Registration and the parameter build each happen at most once, guarded by callbackRegistered and
// parametersBuilt; notify passes false, so it only registers and leaves the build to later
// queries.
void PlugController::doTheRealInit(bool build) {
  if (!callbackRegistered) {
    // With no engine yet nothing happens, not even a requested build, so a later call has to
    // retry.
    if (!engineWrapper()) return;
    registerCallback();
    if (build && !parametersBuilt) {
      buildParameters();
      parametersBuilt = true;
    }
    callbackRegistered = true;
    return;
  }
  if (build && !parametersBuilt) {
    buildParameters();
    parametersBuilt = true;
  }
}

tresult PlugController::connect(IConnectionPoint* other) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    EditController::connect(other);
    // Announces the controller to the peer; the registration below succeeds only if a holder was
    // already received through notify.
    sendTextMessage("CadenzoController");
    if (!callbackRegistered && engineWrapper()) {
      registerCallback();
      callbackRegistered = true;
    }
    return kResultOk;
  });
}

tresult PlugController::disconnect(IConnectionPoint* other) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    OVKAWrapper* wrapper = engineWrapper();
    // With no live engine, this returns kResultFalse before the base disconnect runs.
    if (!wrapper) return kResultFalse;
    wrapper->unregisterHostCallback(&controllerHostOpcode, this);
    return EditController::disconnect(other);
  });
}

tresult PlugController::notify(IMessage* message) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    if (!message) return kInvalidArgument;
    const char* id = message->getMessageID();
    // Only "CadenzoHandle" messages are taken; the holder's address travels as the int64 attribute
    // "No".
    if (!id || std::string_view(id) != "CadenzoHandle") return kResultFalse;
    IAttributeList* attributes = message->getAttributes();
    int64 address = 0;
    if (!attributes || attributes->getInt("No", address) != kResultOk) return kResultFalse;
    // The address comes through the host: only a live processor's holder is taken.
    auto* holder = reinterpret_cast<OVKAWrapperHolder*>(static_cast<intptr_t>(address));
    if (!HolderRegistry::contains(holder)) {
      OVKAWrapper::logLine("CadenzoHandle names no live processor", 2);
      return kResultFalse;
    }
    // A newer valid handle replaces the stored holder.
    engineHolder = holder;
    doTheRealInit(false);
    return kResultFalse;
  });
}

IPlugView* PlugController::createView(FIDString name) {
  return noThrow(static_cast<IPlugView*>(nullptr), [&]() -> IPlugView* {
    // Only the view named "editor" exists, and it needs a live engine.
    if (!name || std::string_view(name) != "editor") return nullptr;
    std::shared_ptr<OVKAWrapper> wrapper = sharedEngineWrapper();
    if (!wrapper) return nullptr;
    auto* editor = new CadenzoVST3Editor(this, std::move(wrapper));
    // Kept so the resize, fd and timer callbacks can reach the open editor; forgetEditor clears
    // it.
    controllerEditor = editor;
    return static_cast<IPlugView*>(editor);
  });
}

void PlugController::forgetEditor(CadenzoVST3Editor* editor) {
  // Clears only when the closing editor is the current one, so an older editor going away after a
  // newer one opened leaves the newer reachable.
  if (controllerEditor == editor) controllerEditor = nullptr;
}

// ---- The engine's callbacks ----

void PlugController::closeOpenEdit() {
  // -1 means no gesture is open; the holder is cleared before endEdit and the local index last.
  if (editedParameter == -1) return;
  setHolderEdit(-1);
  endEdit(static_cast<ParamID>(editedParameter));
  editedParameter = -1;
}

void PlugController::editFromView(void* info, int32_t i1, int32_t index, int32_t gesture, float value) {
  // Only calls with i1 equal to 0 are handled; any other value is ignored entirely.
  if (i1 != 0) return;
  if (info) static_cast<const zelvane::ParameterInfo*>(info)->pack01(value);
  // Gesture 1 updates only the controller's copy of the value; any other gesture also sends it to
  // the host.
  const bool toHost = gesture != 1;
  bool openedHere = false;
  // Example: a gesture-0 edit on index 5 with nothing open runs beginEdit(5), performEdit and
  // endEdit(5); if a begin-edit opcode already opened 5, only performEdit runs and the gesture
  // stays open.
  if (toHost && editedParameter != index) {
    closeOpenEdit();
    setHolderEdit(index);
    beginEdit(static_cast<ParamID>(index));
    editedParameter = index;
    openedHere = true;
  }
  if (Parameter* parameter = parameters.getParameter(static_cast<ParamID>(index))) parameter->setNormalized(value);
  // getParamNormalized answers with editedValue for the parameter under edit instead of asking the
  // engine.
  editedValue = value;
  if (!toHost) return;
  performEdit(static_cast<ParamID>(index), value);
  // An edit without begin and end gestures of its own is one step: it ends here.
  if (openedHere) closeOpenEdit();
}

int32_t PlugController::onHostOpcode(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3, float f) {
  // The handler may be null; each case that restarts the component checks it first.
  IComponentHandler* handler = getComponentHandler();
  switch (id) {
    case HOSTOP_MESSAGE_BOX: tellEngineMessage(p1, p2, i1); return kHostAnswerHandled;
    case HOSTOP_PARAMS_CHANGED:
      // An open gesture is closed before values are reloaded from the engine.
      closeOpenEdit();
      // The restart and the dirty flag follow only when some value changed; refreshParameters
      // rewrites the titles either way.
      if (refreshParameters()) {
        if (handler) handler->restartComponent(kParamValuesChanged | kParamTitlesChanged);
        setDirty(true);
      }
      return kHostAnswerHandled;
    case HOSTOP_PARAM_EDIT: editFromView(p1, i1, i2, i3, f); return kHostAnswerHandled;
    case HOSTOP_LATENCY_CHANGED:
      if (handler) handler->restartComponent(kLatencyChanged);
      setDirty(true);
      return kHostAnswerHandled;
    // Acknowledged without any action.
    case 8197: return kHostAnswerHandled;
    case HOSTOP_RESIZE:
      if (controllerEditor) controllerEditor->resizeTo(i1, i2);
      setDirty(true);
      return kHostAnswerHandled;
    case HOSTOP_BEGIN_EDIT:
      // A repeated begin for the already open parameter changes nothing.
      if (editedParameter == i2) return kHostAnswerHandled;
      closeOpenEdit();
      setHolderEdit(i2);
      beginEdit(static_cast<ParamID>(i2));
      editedParameter = i2;
      return kHostAnswerHandled;
    case HOSTOP_END_EDIT:
      // An end for any parameter other than the open one is ignored.
      if (i2 == editedParameter) closeOpenEdit();
      return kHostAnswerHandled;
    case HOSTOP_ADD_FD:
      // The editor requests below are dropped when no editor is open, yet still answered as
      // handled.
      if (controllerEditor) controllerEditor->addFd(i1);
      return kHostAnswerHandled;
    case HOSTOP_REMOVE_FD:
      if (controllerEditor) controllerEditor->removeFd(i1);
      return kHostAnswerHandled;
    case HOSTOP_START_TIMER:
      if (controllerEditor) controllerEditor->startTimer(i1, i2);
      return kHostAnswerHandled;
    case HOSTOP_STOP_TIMER:
      if (controllerEditor) controllerEditor->stopTimer(i1);
      return kHostAnswerHandled;
    // Opcodes not listed here are reported as unknown to the engine.
    default: return kHostAnswerUnknown;
  }
}

// Entry point registered with the engine; user is the controller passed in registerCallback, and a
// null one is answered as unknown.
int32_t controllerHostOpcode(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3, float f,
                             void* user) {
  if (!user) return kHostAnswerUnknown;
  // The engine is C code too: nothing may unwind into it.
  return noThrow(kHostAnswerUnknown,
                 [&] { return static_cast<PlugController*>(user)->onHostOpcode(id, p1, p2, i1, i2, i3, f); });
}

}  // namespace zelvane
