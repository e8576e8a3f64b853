#pragma once
// The plug-in's editor: embeds the engine's X11 view in the host's window, reports
// its size and connects the view's descriptors and timers to the host's run loop.
#include <map>
#include <memory>

#include "OVKAWrapper.h"
#include "vst3/PluginView.h"
#include "vst3/Timer.h"

namespace zelvane {

class PlugController;

class CadenzoVST3Editor : public Steinberg::Vst::EditorView,
                         public Steinberg::IPlugViewContentScaleSupport,
                         public Steinberg::Linux::IEventHandler,
                         public Steinberg::ITimerCallback {
 public:
  using tresult = Steinberg::tresult;

  // Holds the wrapper: a host may terminate the processor before it removes the view,
  // and the view must still close on the engine instance it was opened on.
  CadenzoVST3Editor(PlugController* controller, std::shared_ptr<OVKAWrapper> wrapper);
  // Stops every timer and drops every descriptor handler, so none reaches this editor.
  ~CadenzoVST3Editor() override;

  tresult queryInterface(const Steinberg::TUID queried, void** obj) override;
  ::Steinberg::uint32 addRef() override { return EditorView::addRef(); }
  ::Steinberg::uint32 release() override { return EditorView::release(); }

  // ---- IPlugView. Control thread (the host's UI thread). Every entry answers a
  // failure rather than let an exception reach the host. ----
  tresult isPlatformTypeSupported(Steinberg::FIDString type) override;
  tresult attached(void* parent, Steinberg::FIDString type) override;
  tresult removed() override;
  tresult getSize(Steinberg::ViewRect* size) override;
  tresult onSize(Steinberg::ViewRect* newSize) override;
  tresult setFrame(Steinberg::IPlugFrame* frame) override;
  tresult canResize() override;
  tresult checkSizeConstraint(Steinberg::ViewRect* rect) override;
  tresult setContentScaleFactor(ScaleFactor factor) override;

  // ---- Run-loop callbacks. Control thread. ----
  void onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;
  void onTimer(Steinberg::Timer* timer) override;

  // ---- The engine view's requests. Control thread. ----
  void resizeTo(Steinberg::int32 width, Steinberg::int32 height);
  void addFd(int fd);
  void removeFd(int fd);
  void startTimer(Steinberg::int32 timerId, Steinberg::int32 milliseconds);
  void stopTimer(Steinberg::int32 timerId);

  const Steinberg::ViewRect& requestedRect() const { return viewRect; }
  size_t timerCount() const { return engineTimers.size(); }

 private:
  class DescriptorHandler;

  // The frame's run loop (one reference), or null.
  Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop() const;
  void dropRunLoopRegistrations();

  Steinberg::IPlugFrame* plugFrame = nullptr;
  std::shared_ptr<OVKAWrapper> engineWrapper;
  Steinberg::ViewRect viewRect{};
  std::map<Steinberg::int32, Steinberg::Timer*> engineTimers;
  // One handler per descriptor, so that removing one leaves the others watched.
  std::map<int, Steinberg::IPtr<DescriptorHandler>> descriptorHandlers;
  PlugController* plugController;
};

}  // namespace zelvane
