/*
 * Implements the VST 3 editor that embeds the engine's view in the host's X11 window through the
 * shared OVKAWrapper. attached opens the view, removed drops every run-loop registration before
 * closing it, and size queries are answered by the engine. The engine's view asks for descriptors
 * and timers through addFd and startTimer. Readiness and ticks come back from the host's run loop
 * to onFDIsSet and onTimer, which forward them to the wrapper. Timers come from Timer::create, or
 * from a timer on the frame's run loop when that fails.
 */
#include "CadenzoVST3Editor.h"

#include <cstring>

#include "BoundaryGuard.h"
#include "PlugController.h"

namespace zelvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

void logInfo(const char* text) { OVKAWrapper::logLine(text, 1); }
void logError(const char* text) { OVKAWrapper::logLine(text, 2); }

// A timer on the frame's run loop, for hosts that gave the factory no host context.
class LinuxPlatformTimer2 final : public Timer, public Linux::ITimerHandler {
 public:
  // Unregisters from the run loop, so the loop holds no registration for a destroyed timer.
  ~LinuxPlatformTimer2() override { stop(); }

  tresult queryInterface(const TUID queried, void** obj) override {
    if (answerInterface<Linux::ITimerHandler>(this, queried, obj)) return kResultOk;
    return Timer::queryInterface(queried, obj);
  }
  VST3_DELEGATE_REFCOUNT(Timer)

  // True when the run loop took the timer.
  bool start(Linux::IRunLoop* runLoop, ITimerCallback* callback, uint32 milliseconds) {
    // The run loop is kept before registering, so stop can always unregister. On refusal the
    // callback stays unset and timerRunning stays false.
    timerRunLoop = IPtr<Linux::IRunLoop>::share(runLoop);
    if (runLoop->registerTimer(this, milliseconds) != kResultOk) return false;
    timerCallback = callback;
    timerRunning = true;
    return true;
  }

  void onTimer() override {
    // Ticks arriving after stop are ignored.
    if (timerRunning && timerCallback) timerCallback->onTimer(this);
  }

  void stop() override {
    // Repeated stops are harmless; only the first one unregisters.
    if (!timerRunning) return;
    if (timerRunLoop) timerRunLoop->unregisterTimer(this);
    timerRunning = false;
    timerCallback = nullptr;
  }

 private:
  bool timerRunning = false;
  ITimerCallback* timerCallback = nullptr;
  IPtr<Linux::IRunLoop> timerRunLoop;  // held so the timer can always unregister
};

}  // namespace

// Watches one descriptor for the editor; detached when the descriptor is removed or
// the editor goes, so a late call from the run loop reaches nothing.
class CadenzoVST3Editor::DescriptorHandler final : public ImplementsInterfaces<Linux::IEventHandler> {
 public:
  // Keeps its own run-loop reference so detach can unregister even after the editor has let go of
  // the loop.
  DescriptorHandler(CadenzoVST3Editor* editor, IPtr<Linux::IRunLoop> runLoop)
      : editor_(editor), runLoop_(std::move(runLoop)) {}

  void onFDIsSet(Linux::FileDescriptor fd) override {
    if (editor_) editor_->onFDIsSet(fd);
  }
  bool registerWith(int fd) { return runLoop_->registerEventHandler(this, fd) == kResultOk; }
  void detach() {
    // The editor pointer is cleared before unregistering, so a call already on its way finds
    // nothing.
    editor_ = nullptr;
    if (runLoop_) runLoop_->unregisterEventHandler(this);
    runLoop_.reset();
  }

 private:
  CadenzoVST3Editor* editor_;
  IPtr<Linux::IRunLoop> runLoop_;
};

CadenzoVST3Editor::CadenzoVST3Editor(PlugController* controller, std::shared_ptr<OVKAWrapper> wrapper)
    : EditorView(controller), engineWrapper(std::move(wrapper)), plugController(controller) {}

CadenzoVST3Editor::~CadenzoVST3Editor() {
  // Registrations are dropped first, so no descriptor or timer call arrives during destruction.
  // The controller then forgets this editor.
  dropRunLoopRegistrations();
  plugController->forgetEditor(this);
}

tresult CadenzoVST3Editor::queryInterface(const TUID queried, void** obj) {
  if (answerInterface<IPlugViewContentScaleSupport, IPlugView>(this, queried, obj)) return kResultOk;
  return CPluginView::queryInterface(queried, obj);
}

tresult CadenzoVST3Editor::isPlatformTypeSupported(FIDString type) {
  // Only the X11 embed type is supported; a null type answers false.
  return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult CadenzoVST3Editor::attached(void* parent, FIDString) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    logInfo("Editor attached");
    void* owner = this;
    // The parent handle becomes the integer window id, and the owner is this editor. An exception
    // answers kResultFalse.
    uint64_t window = reinterpret_cast<uintptr_t>(parent);
    return engineWrapper->openEditor(&owner, &window, false) ? kResultTrue : kResultFalse;
  });
}

tresult CadenzoVST3Editor::removed() {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    logInfo("Editor removed");
    // The engine's view goes away: nothing it watched may call in any more.
    dropRunLoopRegistrations();
    engineWrapper->closeEditor();
    return kResultOk;
  });
}

tresult CadenzoVST3Editor::getSize(ViewRect* size) {
  if (!size) return kInvalidArgument;
  return noThrow(tresult{kResultFalse}, [&]() -> tresult {
    int32_t width = 0;
    int32_t height = 0;
    // When the engine cannot report a size, the answer is 0 by 0 with kResultOk rather than a
    // failure.
    if (!engineWrapper->getEditorSize(&width, &height)) width = height = 0;
    *size = ViewRect{0, 0, width, height};
    return kResultOk;
  });
}

// Host-driven sizes are ignored; the engine sets its size through resizeTo.
tresult CadenzoVST3Editor::onSize(ViewRect*) { return kResultOk; }

tresult CadenzoVST3Editor::setFrame(IPlugFrame* frame) {
  plugFrame = frame;
  return kResultOk;
}

tresult CadenzoVST3Editor::canResize() { return kResultTrue; }

tresult CadenzoVST3Editor::checkSizeConstraint(ViewRect* rect) {
  if (!rect) return kInvalidArgument;
  // Overwrites rect with the engine's current size, so every proposed size is constrained to that
  // one.
  return getSize(rect);
}

tresult CadenzoVST3Editor::setContentScaleFactor(ScaleFactor) { return kResultOk; }

void CadenzoVST3Editor::onFDIsSet(Linux::FileDescriptor fd) {
  noThrow([&] { engineWrapper->onEditorFd(fd); });
}

void CadenzoVST3Editor::onTimer(Timer* timer) {
  noThrow([&] {
    // Linear search for the firing timer; an unknown timer is ignored.
    for (const auto& [id, engineTimer] : engineTimers) {
      if (engineTimer != timer) continue;
      engineWrapper->onEditorTimer(id);
      return;
    }
  });
}

void CadenzoVST3Editor::resizeTo(int32 width, int32 height) {
  // Only right and bottom change; left and top stay at their zero start. With no frame, the size
  // is only kept for requestedRect.
  viewRect.right = width;
  viewRect.bottom = height;
  if (plugFrame) plugFrame->resizeView(this, &viewRect);
}

IPtr<Linux::IRunLoop> CadenzoVST3Editor::runLoop() const {
  if (!plugFrame) return {};
  void* obj = nullptr;
  // queryInterface adds a reference and adopt takes it over without adding another, so the count
  // stays balanced.
  if (plugFrame->queryInterface(Linux::IRunLoop::iid.data(), &obj) != kResultOk) return {};
  return IPtr<Linux::IRunLoop>::adopt(static_cast<Linux::IRunLoop*>(obj));
}

void CadenzoVST3Editor::addFd(int fd) {
  IPtr<Linux::IRunLoop> loop = runLoop();
  if (!loop) return;
  // Removing first makes a repeated add of the same descriptor replace its handler. With no run
  // loop, nothing is registered.
  removeFd(fd);
  auto handler = IPtr<DescriptorHandler>::adopt(new DescriptorHandler(this, loop));
  // A refused descriptor simply gets no readiness calls.
  if (handler->registerWith(fd)) descriptorHandlers[fd] = handler;
}

void CadenzoVST3Editor::removeFd(int fd) {
  const auto found = descriptorHandlers.find(fd);
  if (found == descriptorHandlers.end()) return;
  found->second->detach();
  descriptorHandlers.erase(found);
}

void CadenzoVST3Editor::startTimer(int32 timerId, int32 milliseconds) {
  // A second start of the same id replaces the running timer.
  stopTimer(timerId);
  // Timer::create is tried first; the fallback below runs only when it returns null.
  if (Timer* timer = Timer::create(this, static_cast<uint32>(milliseconds))) {
    engineTimers[timerId] = timer;
    return;
  }
  logInfo("No host context to create timers attempting workaround");
  if (!plugFrame) {
    logError("Nor frame to create timers this won't work!!");
    return;
  }
  IPtr<Linux::IRunLoop> loop = runLoop();
  if (!loop) {
    logError("Frame is not a runloop this won't work!!");
    return;
  }
  auto* timer = new LinuxPlatformTimer2;
  // A period of 0 is refused before the run loop is asked.
  if (milliseconds != 0 && timer->start(loop.get(), this, static_cast<uint32>(milliseconds))) {
    engineTimers[timerId] = timer;
    return;
  }
  // Gives up the reference held since new.
  timer->release();
  logError("Timer init failed this won't work!!");
}

void CadenzoVST3Editor::stopTimer(int32 timerId) {
  const auto found = engineTimers.find(timerId);
  if (found == engineTimers.end()) return;
  // The timer is stopped before its reference is released, so it cannot tick into a vanishing
  // entry.
  found->second->stop();
  found->second->release();
  engineTimers.erase(found);
}

void CadenzoVST3Editor::dropRunLoopRegistrations() {
  while (!engineTimers.empty()) stopTimer(engineTimers.begin()->first);
  // Handlers are detached before the map drops them, so one still held by the run loop cannot
  // reach this editor.
  for (auto& [fd, handler] : descriptorHandlers) handler->detach();
  descriptorHandlers.clear();
}

}  // namespace zelvane
