#pragma once
// Editor view bases: CPluginView keeps the size, the parent window and the frame;
// EditorView adds the controller it belongs to.
#include "FObject.h"
#include "IPlugView.h"

namespace Steinberg {

namespace Vst {
class EditController;
}  // namespace Vst

class CPluginView : public FObject, public IPlugView {
 public:
  explicit CPluginView(const ViewRect* rect = nullptr);
  ~CPluginView() override;

  tresult queryInterface(const TUID queried, void** obj) override;
  VST3_DELEGATE_REFCOUNT(FObject)

  // Control thread (the host's UI thread), all of IPlugView.
  tresult isPlatformTypeSupported(FIDString type) override;
  tresult attached(void* parent, FIDString type) override;
  tresult removed() override;
  tresult onWheel(float distance) override;
  tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
  tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
  tresult getSize(ViewRect* size) override;
  tresult onSize(ViewRect* newSize) override;
  tresult onFocus(TBool state) override;
  // Keeps the frame with a reference (null drops it).
  tresult setFrame(IPlugFrame* frame) override;
  tresult canResize() override;
  tresult checkSizeConstraint(ViewRect* rect) override;

  virtual void attachedToParent() {}
  virtual void removedFromParent() {}

  const ViewRect& getRect() const { return rect_; }
  void setRect(const ViewRect& rect) { rect_ = rect; }
  void* getSystemWindow() const { return systemWindow_; }
  IPlugFrame* getFrame() const { return plugFrame_.get(); }

 private:
  ViewRect rect_{};
  void* systemWindow_ = nullptr;
  IPtr<IPlugFrame> plugFrame_;
};

namespace Vst {

class EditorView : public CPluginView {
 public:
  // Keeps the controller with a reference.
  explicit EditorView(EditController* controller, const ViewRect* size = nullptr);
  ~EditorView() override;

  EditController* getController() const { return controller_; }

  void attachedToParent() override;
  void removedFromParent() override;

 private:
  EditController* controller_;
};

}  // namespace Vst
}  // namespace Steinberg
