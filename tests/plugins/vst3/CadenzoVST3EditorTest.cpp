// The editor view: creation, platform type, size, attach and remove, and the engine
// view's resize, descriptor and timer requests on the host's run loop.
#include <algorithm>

#include "CadenzoVST3Editor.h"
#include "ControllerFixture.h"
#include "XvfbServer.h"
#include "vst3/Timer.h"

// Last: its macros would clash with the names above.
#include <X11/Xlib.h>

using namespace vst3_test;
using namespace zelvane;
using scripted_engine::script;

namespace {

// Each test starts from a plug-in whose controller is linked to its engine, with a recording
// component handler attached; the view, frame and run loop it opens are members, so a test can
// reach them after open() returns.
class Editor : public ControllerFixture {
 protected:
  void SetUp() override {
    // create() has to link the controller first: attachHandler() then gives that linked controller
    // the handler that records calls such as "setDirty 1".
    ASSERT_TRUE(create());
    attachHandler();
    // TimerRunLoop is process-wide state, so it is cleared here; otherwise a run loop set by one
    // test would leak into the next, and only TimersUseTheHostContextsRunLoop installs one on
    // purpose.
    Steinberg::TimerRunLoop::set(nullptr);  // no host context unless a test gives one
  }
  void TearDown() override {
    // The view goes before the run loop is cleared, so the editor unregisters its handlers and
    // timers while the run loop a test set is still in place.
    view.reset();
    Steinberg::TimerRunLoop::set(nullptr);
  }

  // A view in a frame (with the run loop unless told otherwise).
  CadenzoVST3Editor* open(bool frameWithRunLoop = true, bool withFrame = true) {
    // adopt takes over the reference createView returns; a wrong name gives null and open()
    // answers null too.
    view = IPtr<IPlugView>::adopt(plug.controller()->createView("editor"));
    if (!view) return nullptr;
    // A frame without a run loop is the case that makes descriptors and the timer fallback fail.
    frame = IPtr<vst3host::PlugFrame>::adopt(new vst3host::PlugFrame(frameWithRunLoop ? runLoop.get() : nullptr));
    // With withFrame false the view never gets a frame, which is the "no frame" case of the timer
    // table.
    if (withFrame) view->setFrame(frame.get());
    // The cast holds only for the "editor" name on a linked controller, and it gives the tests
    // requestedRect() and timerCount().
    return static_cast<CadenzoVST3Editor*>(view.get());
  }
  bool attach(uint64_t window = 0x5A01) {
    // The window id travels as a pointer-sized integer, as the X11 embed type expects; only the
    // embedding test passes a real X window, and the others pass the made-up 0x5A01.
    return view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(window)), "X11EmbedWindowID") == kResultTrue;
  }
  // Plays the engine calling its host: i1 and i2 reach the callback unchanged, so
  // host(HOSTOP_START_TIMER, 3, 25) asks for timer 3 with period 25.
  int32_t host(int32_t id, int32_t i1 = 0, int32_t i2 = 0) { return script().callHost(id, nullptr, nullptr, i1, i2); }
  // Collects the i1 of every recorded call of one opcode, in call order, which is how the
  // descriptor and timer ids sent back to the engine are checked.
  std::vector<int32_t> engineArguments(int32_t opcode) const {
    std::vector<int32_t> list;
    for (const auto& call : script().callsOf(opcode)) list.push_back(call.i1);
    return list;
  }
  // The log is global and never cleared here, so tests compare counts, in some cases against a
  // count taken before the action.
  long logCount(const std::string& line) const {
    const auto log = logEntries();
    return std::count(log.begin(), log.end(), line);
  }

  // One run loop per test, shared by every frame that open() builds and by TimerRunLoop when a
  // test installs it.
  IPtr<vst3host::RunLoop> runLoop = IPtr<vst3host::RunLoop>::adopt(new vst3host::RunLoop);
  IPtr<vst3host::PlugFrame> frame;
  IPtr<IPlugView> view;
};

TEST_F(Editor, IsCreatedForTheEditorNameOfALinkedControllerOnly) {
  // The match is exact, so a different case, a trailing space, a prefix or an empty name all give
  // no view.
  for (const char* name : {"Editor", "editor ", "edit", ""})
    EXPECT_EQ(plug.controller()->createView(name), nullptr) << name;
  EXPECT_EQ(plug.controller()->createView(nullptr), nullptr);

  // This instance never gets the processor's handshake, so it has no engine and so no view.
  auto* isolated = static_cast<IEditController*>(PlugController::createInstance(nullptr));
  isolated->initialize(hostApp->unknownCast());
  EXPECT_EQ(isolated->createView("editor"), nullptr) << "no handshake, no engine";
  isolated->terminate();
  isolated->release();

  CadenzoVST3Editor* editor = open();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(controller()->editor(), editor);
  auto scale = IPtr<IPlugViewContentScaleSupport>::adopt(queryAs<IPlugViewContentScaleSupport>(view.get()));
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultOk);
  // The editor hands its event handling to the run loop, so querying the view for the handler
  // interface must give null.
  EXPECT_EQ(queryAs<Linux::IEventHandler>(view.get()), nullptr) << "handed to the run loop, not offered";
}

TEST_F(Editor, SupportsX11EmbeddingOnly) {
  ASSERT_TRUE(open());
  // The type string has to match exactly: one character short or one too many is refused like a
  // foreign type.
  const std::pair<const char*, tresult> table[] = {
      {"X11EmbedWindowID", kResultTrue}, {"X11EmbedWindowI", kResultFalse}, {"X11EmbedWindowIDs", kResultFalse},
      {"HWND", kResultFalse},            {"", kResultFalse},
  };
  for (const auto& [type, answer] : table) EXPECT_EQ(view->isPlatformTypeSupported(type), answer) << type;
  EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
}

TEST_F(Editor, AlwaysKeepsTheEngineViewsSize) {
  ASSERT_TRUE(open());
  // Filled with 9s so the test proves getSize writes every field.
  ViewRect size{9, 9, 9, 9};
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.left, 0);
  EXPECT_EQ(size.top, 0);
  EXPECT_EQ(size.right, 640);
  EXPECT_EQ(size.bottom, 480);
  // Every proposal, including a negative or an over-wide one, is rewritten to the script's 640 x
  // 480, so the host can never set another size.
  for (ViewRect proposed : {ViewRect{0, 0, 100, 100}, ViewRect{10, 20, 2000, 30}, ViewRect{-5, -5, 0, 0}}) {
    EXPECT_EQ(view->checkSizeConstraint(&proposed), kResultOk);
    EXPECT_EQ(proposed.left, 0);
    EXPECT_EQ(proposed.top, 0);
    EXPECT_EQ(proposed.right, 640);
    EXPECT_EQ(proposed.bottom, 480);
  }
  EXPECT_EQ(view->canResize(), kResultTrue);
  ViewRect any{0, 0, 1, 1};
  EXPECT_EQ(view->onSize(&any), kResultOk);

  // Status 1 for any selector makes the engine refuse to report a size.
  script().fail(ENGINE_OP_GET_VIEW_SIZE, 1);
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.right, 0) << "nothing from the engine reads as 0 x 0";
  EXPECT_EQ(size.bottom, 0);
}

TEST_F(Editor, EmbedsTheEngineViewInTheHostsWindow) {
  testing_support::XvfbServer server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
  XMapWindow(display, parent);
  // XSync makes sure the window exists on the server before its id goes to the engine.
  XSync(display, False);

  ASSERT_TRUE(open());
  ASSERT_TRUE(attach(parent));
  ASSERT_EQ(script().views.size(), 1u);
  EXPECT_EQ(script().views[0]->parentWindow, parent);
  EXPECT_TRUE(script().views[0]->open);
  EXPECT_TRUE(script().views[0]->attached);
  EXPECT_EQ(logCount("I:Editor attached"), 1);

  // removed() closes and destroys the engine's view, which drops it from the script's live views.
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_TRUE(script().views.empty()) << "the engine's view is closed and destroyed";
  EXPECT_EQ(logCount("I:Editor removed"), 1);

  XDestroyWindow(display, parent);
  XCloseDisplay(display);
}

TEST_F(Editor, AttachAnswersFalseWhenTheEngineCannotOpenItsView) {
  ASSERT_TRUE(open());
  // When the engine fails ENGINE_OP_ATTACH_VIEW, attached() must not answer kResultTrue.
  script().fail(ENGINE_OP_ATTACH_VIEW, 1);
  EXPECT_FALSE(attach());
}

TEST_F(Editor, TheEngineResizesTheViewThroughTheFrame) {
  CadenzoVST3Editor* editor = open();
  ASSERT_TRUE(attach());
  // An 800 x 300 request gives exactly one resizeView on the frame, is kept as requestedRect and
  // marks the state dirty through the handler.
  EXPECT_EQ(host(HOSTOP_RESIZE, 800, 300), 0);
  ASSERT_EQ(frame->resizeRequests.size(), 1u);
  EXPECT_EQ(frame->resizeRequests[0].right, 800);
  EXPECT_EQ(frame->resizeRequests[0].bottom, 300);
  EXPECT_EQ(editor->requestedRect().right, 800);
  EXPECT_EQ(handler->calls, (std::vector<std::string>{"setDirty 1"}));
}

TEST_F(Editor, EachDescriptorHasItsOwnHandler) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(attach());
  host(HOSTOP_ADD_FD, 7);
  host(HOSTOP_ADD_FD, 9);
  EXPECT_EQ(runLoop->handlerCount(), 2u);
  // Firing a descriptor sends ENGINE_OP_VIEW_FD with that descriptor as i1.
  runLoop->fireDescriptor(7);
  runLoop->fireDescriptor(9);
  host(HOSTOP_REMOVE_FD, 7);
  EXPECT_EQ(runLoop->handlerCount(), 1u) << "the engine's other descriptor stays watched";
  // Descriptor 7 is unregistered by now, so only 9 reaches the engine, giving {7, 9, 9}.
  runLoop->fireDescriptor(7);
  runLoop->fireDescriptor(9);
  EXPECT_EQ(engineArguments(ENGINE_OP_VIEW_FD), (std::vector<int32_t>{7, 9, 9}));
}

TEST_F(Editor, DescriptorsNeedARunLoop) {
  // Without a run loop on the frame, ADD_FD registers nothing, and removing the descriptor that
  // was never added is tolerated.
  ASSERT_TRUE(open(false));
  ASSERT_TRUE(attach());
  host(HOSTOP_ADD_FD, 7);
  EXPECT_EQ(runLoop->handlerCount(), 0u);
  host(HOSTOP_REMOVE_FD, 7);
}

TEST_F(Editor, TimersUseTheHostContextsRunLoop) {
  // The frame gets no run loop (open(false)), so any timer must come from this host-context run
  // loop.
  Steinberg::TimerRunLoop::set(runLoop.get());
  CadenzoVST3Editor* editor = open(false);
  ASSERT_TRUE(attach());
  host(HOSTOP_START_TIMER, 3, 25);
  ASSERT_EQ(runLoop->timerCount(), 1u);
  EXPECT_EQ(runLoop->timerInterval(0), 25u);
  // Two firings give two ENGINE_OP_VIEW_TIMER calls, each with timer id 3 as i1.
  runLoop->fireTimers();
  runLoop->fireTimers();
  EXPECT_EQ(engineArguments(ENGINE_OP_VIEW_TIMER), (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(logCount("I:No host context to create timers attempting workaround"), 0);

  host(HOSTOP_START_TIMER, 3, 50);
  EXPECT_EQ(runLoop->timerCount(), 1u) << "a second start of an id replaces its timer";
  EXPECT_EQ(editor->timerCount(), 1u);
  host(HOSTOP_STOP_TIMER, 3);
  EXPECT_EQ(runLoop->timerCount(), 0u);
  EXPECT_EQ(editor->timerCount(), 0u);
  // By now id 3 has no timer, so this stop is ignored.
  host(HOSTOP_STOP_TIMER, 3);  // unknown now: ignored
}

TEST_F(Editor, WithoutAHostContextTimersRunOnTheFramesRunLoop) {
  // With no TimerRunLoop set, starting a timer logs the workaround line once and falls back to the
  // frame's run loop.
  CadenzoVST3Editor* editor = open();
  ASSERT_TRUE(attach());
  host(HOSTOP_START_TIMER, 4, 30);
  EXPECT_EQ(logCount("I:No host context to create timers attempting workaround"), 1);
  ASSERT_EQ(runLoop->timerCount(), 1u);
  EXPECT_EQ(runLoop->timerInterval(0), 30u);
  runLoop->fireTimers();
  EXPECT_EQ(engineArguments(ENGINE_OP_VIEW_TIMER), (std::vector<int32_t>{4}));

  // A timer the editor never recorded does not reach the engine.
  editor->onTimer(nullptr);  // a timer that was never recorded
  EXPECT_EQ(engineArguments(ENGINE_OP_VIEW_TIMER).size(), 1u);

  host(HOSTOP_STOP_TIMER, 4);
  EXPECT_EQ(runLoop->timerCount(), 0u);
}

TEST_F(Editor, EveryWayTheTimerWorkaroundFailsIsLogged) {
  struct Case {
    const char* what;
    bool withFrame;
    bool frameWithRunLoop;
    bool refuse;
    int32_t period;
    const char* line;
  };
  const Case table[] = {
      {"no frame", false, true, false, 10, "E:Nor frame to create timers this won't work!!"},
      {"no run loop", true, false, false, 10, "E:Frame is not a runloop this won't work!!"},
      {"period 0", true, true, false, 0, "E:Timer init failed this won't work!!"},
      {"refused", true, true, true, 10, "E:Timer init failed this won't work!!"},
  };
  for (const Case& c : table) {
    // refuseTimers makes the run loop turn down registration, which is the "refused" case.
    runLoop->refuseTimers = c.refuse;
    CadenzoVST3Editor* editor = open(c.frameWithRunLoop, c.withFrame);
    ASSERT_TRUE(attach()) << c.what;
    // "period 0" and "refused" share one log line, so each case counts from the line's total
    // before it.
    const long before = logCount(c.line);
    host(HOSTOP_START_TIMER, 1, c.period);
    EXPECT_EQ(logCount(c.line), before + 1) << c.what;
    EXPECT_EQ(editor->timerCount(), 0u) << c.what;
    EXPECT_EQ(runLoop->timerCount(), 0u) << c.what;
    // Each case removes and releases its view, so the next case opens a fresh view on a run loop
    // with no timers.
    view->removed();
    view.reset();
  }
}

TEST_F(Editor, RemovedUnregistersEveryHandlerAndTimer) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(attach());
  host(HOSTOP_ADD_FD, 7);
  host(HOSTOP_ADD_FD, 9);
  host(HOSTOP_START_TIMER, 1, 10);
  host(HOSTOP_START_TIMER, 2, 20);
  ASSERT_EQ(runLoop->timerCount(), 2u);
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(runLoop->handlerCount(), 0u);
  EXPECT_EQ(runLoop->timerCount(), 0u);
}

TEST_F(Editor, NothingReachesADestroyedEditor) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(attach());
  host(HOSTOP_ADD_FD, 7);
  host(HOSTOP_START_TIMER, 1, 10);
  // Releasing the view is enough: even without removed(), its descriptor handler and timer are
  // gone and the controller forgets its editor.
  view.reset();  // the host lets go without calling removed
  EXPECT_EQ(controller()->editor(), nullptr);
  EXPECT_EQ(runLoop->handlerCount(), 0u);
  EXPECT_EQ(runLoop->timerCount(), 0u);
  // Every view request that comes after the editor is gone is still answered 0, and none produces
  // a resize or a timer.
  for (int32_t id : {HOSTOP_RESIZE, HOSTOP_ADD_FD, HOSTOP_REMOVE_FD, HOSTOP_START_TIMER, HOSTOP_STOP_TIMER})
    EXPECT_EQ(host(id, 7, 10), 0) << id;
  EXPECT_TRUE(frame->resizeRequests.empty());
  EXPECT_EQ(runLoop->timerCount(), 0u);
}

}  // namespace
