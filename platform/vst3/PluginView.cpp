/*
 * Implements the view bases. CPluginView records the host's parent window, size and frame, and
 * turns attach and remove calls into hooks. EditorView keeps its controller referenced for its
 * whole lifetime and reports attach, remove and destruction to it.
 */
#include "PluginView.h"

#include "EditController.h"

namespace Steinberg {

CPluginView::CPluginView(const ViewRect* rect) {
  // Without a rect, rect_ keeps its zero value.
  if (rect) rect_ = *rect;
}

CPluginView::~CPluginView() = default;

tresult CPluginView::queryInterface(const TUID queried, void** obj) {
  if (answerInterface<IPlugView>(this, queried, obj)) return kResultOk;
  return FObject::queryInterface(queried, obj);
}

tresult CPluginView::isPlatformTypeSupported(FIDString /*type*/) { return kNotImplemented; }

tresult CPluginView::attached(void* parent, FIDString /*type*/) {
  // The window is stored before the hook runs, so attachedToParent can read it through
  // getSystemWindow.
  systemWindow_ = parent;
  attachedToParent();
  return kResultOk;
}

tresult CPluginView::removed() {
  // Cleared before the hook runs, so removedFromParent already sees a null window.
  systemWindow_ = nullptr;
  removedFromParent();
  return kResultOk;
}

tresult CPluginView::onWheel(float /*distance*/) { return kResultFalse; }
tresult CPluginView::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult CPluginView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult CPluginView::getSize(ViewRect* size) {
  if (!size) return kInvalidArgument;
  *size = rect_;
  return kResultTrue;
}

tresult CPluginView::onSize(ViewRect* newSize) {
  // A null size is ignored but still answered with kResultTrue.
  if (newSize) rect_ = *newSize;
  return kResultTrue;
}

tresult CPluginView::onFocus(TBool /*state*/) { return kResultFalse; }

tresult CPluginView::setFrame(IPlugFrame* frame) {
  plugFrame_ = IPtr<IPlugFrame>::share(frame);
  return kResultTrue;
}

tresult CPluginView::canResize() { return kResultFalse; }
tresult CPluginView::checkSizeConstraint(ViewRect* /*rect*/) { return kResultFalse; }

namespace Vst {

EditorView::EditorView(EditController* controller, const ViewRect* size)
    : CPluginView(size), controller_(controller) {
  if (controller_) controller_->addRef();
}

EditorView::~EditorView() {
  if (controller_) {
    // The controller is told before the view drops its reference, so it is still alive during
    // editorDestroyed.
    controller_->editorDestroyed(this);
    controller_->release();
  }
}

void EditorView::attachedToParent() {
  if (controller_) controller_->editorAttached(this);
}

void EditorView::removedFromParent() {
  if (controller_) controller_->editorRemoved(this);
}

}  // namespace Vst

}  // namespace Steinberg
