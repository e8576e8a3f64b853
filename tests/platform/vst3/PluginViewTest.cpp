/*
 * Checks CPluginView's interface answers, its default replies to host events, and its bookkeeping
 * of size and window. It also checks the reference the view keeps on its frame, and how EditorView
 * holds its EditController and tells it of attach, remove and destruction. WatchedController
 * records those three notifications in arrival order so the test can compare the sequence.
 */
#include "vst3/PluginView.h"

#include <gtest/gtest.h>

#include "HostObjects.h"
#include "QueryExpectations.h"
#include "vst3/EditController.h"

namespace {

using namespace vst3test;
using vst3host::PlugFrame;

class WatchedController : public EditController {
 public:
  void editorAttached(EditorView*) override { events.emplace_back("attached"); }
  void editorRemoved(EditorView*) override { events.emplace_back("removed"); }
  void editorDestroyed(EditorView*) override { events.emplace_back("destroyed"); }
  std::vector<std::string> events;
};

TEST(PluginViewTest, AnswersPlugViewAndTheObjectSet) {
  // adopt takes over the creation reference, so the view's count is 1 when expectAnswers checks
  // it.
  IPtr<CPluginView> view = IPtr<CPluginView>::adopt(new CPluginView);
  CPluginView* v = view.get();
  expectAnswers(static_cast<IPlugView*>(v),
                {{"IPlugView", IPlugView::iid, static_cast<IPlugView*>(v)},
                 {"FUnknown", FUnknown::iid, v->unknownCast()},
                 {"IDependent", IDependent::iid, static_cast<IDependent*>(v)}},
                1);
}

TEST(PluginViewTest, BaseAnswersOfTheView) {
  // ViewRect fields run left, top, right, bottom, so getSize later reports right 300 and top 2.
  const ViewRect initial{1, 2, 300, 200};
  IPtr<CPluginView> view = IPtr<CPluginView>::adopt(new CPluginView(&initial));
  IPlugView* v = view.get();
  // A plain view reports no platform type as implemented and answers false to input events,
  // resizing and size constraints.
  EXPECT_EQ(v->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kNotImplemented);
  EXPECT_EQ(v->onWheel(1.0f), kResultFalse);
  EXPECT_EQ(v->onKeyDown(u'a', 0, 0), kResultFalse);
  EXPECT_EQ(v->onKeyUp(u'a', 0, 0), kResultFalse);
  EXPECT_EQ(v->onFocus(true), kResultFalse);
  EXPECT_EQ(v->canResize(), kResultFalse);
  ViewRect r{};
  EXPECT_EQ(v->checkSizeConstraint(&r), kResultFalse);
  EXPECT_EQ(v->getSize(nullptr), kInvalidArgument);
  EXPECT_EQ(v->getSize(&r), kResultTrue);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.top, 2);
  ViewRect bigger{0, 0, 640, 480};
  // onSize replaces the stored rect, so getSize then gives 640 by 480.
  EXPECT_EQ(v->onSize(&bigger), kResultTrue);
  v->getSize(&r);
  EXPECT_EQ(r.getWidth(), 640);
  EXPECT_EQ(r.getHeight(), 480);

  auto* window = reinterpret_cast<void*>(uintptr_t{0x4a00007});  // the X11 id itself
  EXPECT_EQ(v->attached(window, kPlatformTypeX11EmbedWindowID), kResultOk);
  EXPECT_EQ(view->getSystemWindow(), window);
  // removed forgets the window pointer given to attached.
  EXPECT_EQ(v->removed(), kResultOk);
  EXPECT_EQ(view->getSystemWindow(), nullptr);
}

TEST(PluginViewTest, FrameIsKeptWithAReference) {
  IPtr<PlugFrame> frame = IPtr<PlugFrame>::adopt(new PlugFrame);
  {
    IPtr<CPluginView> view = IPtr<CPluginView>::adopt(new CPluginView);
    // setFrame adds a reference to the frame and setFrame(nullptr) drops it, as the counts 2 and 1
    // show.
    EXPECT_EQ(view->setFrame(frame.get()), kResultTrue);
    EXPECT_EQ(frame->getRefCount(), 2u);
    EXPECT_EQ(view->getFrame(), frame.get());
    view->setFrame(nullptr);
    EXPECT_EQ(frame->getRefCount(), 1u);
    // The frame set here is released when the view is destroyed at the end of the block.
    view->setFrame(frame.get());
  }
  EXPECT_EQ(frame->getRefCount(), 1u);  // released with the view
}

TEST(PluginViewTest, EditorViewTellsAndHoldsItsController) {
  IPtr<WatchedController> controller = IPtr<WatchedController>::adopt(new WatchedController);
  // The view takes a reference on its controller, raising its count to 2.
  auto* view = new EditorView(controller.get());
  EXPECT_EQ(controller->getRefCount(), 2u);
  EXPECT_EQ(view->getController(), controller.get());
  view->attached(nullptr, kPlatformTypeX11EmbedWindowID);
  view->removed();
  // The last release destroys the view, which tells the controller and gives back its reference.
  view->release();
  EXPECT_EQ(controller->events, (std::vector<std::string>{"attached", "removed", "destroyed"}));
  EXPECT_EQ(controller->getRefCount(), 1u);
}

}  // namespace
