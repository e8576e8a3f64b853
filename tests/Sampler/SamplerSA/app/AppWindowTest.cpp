// The program's window on a real X server: its geometry with the menu band, what it
// reports to its listener, and the X side of embedding the engine's view.
#include "AppWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "GtkDisplay.h"
#include "XEmbed.h"

// After the test headers: Xlib's macros would rename parts of them.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

using namespace app_test;

namespace {

struct RecordingListener : WindowListenerAdapter {
  std::vector<WindowSize> resized;
  std::vector<WindowPosition> moved;
  int mapped = 0;
  int closed = 0;
  void onResized(AppWindow*, WindowSize size) override { resized.push_back(size); }
  void onMoved(AppWindow*, WindowPosition position) override { moved.push_back(position); }
  void onMapped(AppWindow*) override { ++mapped; }
  void onClosed(AppWindow*) override { ++closed; }
};

// Runs the toolkit until the condition holds, two seconds at most.
template <class Condition>
bool settleUntil(Condition done) {
  for (int i = 0; i < 200 && !done(); ++i) {
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

Display* xDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

class AppWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::toolAvailable("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(openGtkDisplay()) << "no X server for GTK";
  }
  static XWindowAttributes attributes(uint64_t window) {
    XSync(xDisplay(), False);
    XWindowAttributes a{};
    XGetWindowAttributes(xDisplay(), Window(window), &a);
    return a;
  }
};

TEST_F(AppWindowTest, TheWindowIsTheContentPlusTheMenuBandAndReportsItsGeometry) {
  RecordingListener listener;
  AppWindow window(40, 30, 700, 350, &listener);
  ASSERT_NE(window.getXWindow(), 0u) << "realised at once";
  EXPECT_EQ(window.getSize(), (WindowSize{0, 0})) << "nothing remembered before it shows";
  window.present();
  ASSERT_TRUE(settleUntil([&] { return !listener.resized.empty() && !listener.moved.empty(); }));
  EXPECT_EQ(listener.resized, (std::vector<WindowSize>{{700, 375}}));
  EXPECT_EQ(listener.moved.back(), (WindowPosition{40, 30}));
  EXPECT_GE(listener.mapped, 1);

  // A move alone reports the position, never a size.
  listener.resized.clear();
  window.move(120, 80);
  ASSERT_TRUE(settleUntil([&] { return listener.moved.back() == WindowPosition{120, 80}; }));
  EXPECT_TRUE(listener.resized.empty());

  window.setContentSize(300, 200);
  ASSERT_TRUE(settleUntil([&] { return !listener.resized.empty(); }));
  EXPECT_EQ(listener.resized.back(), (WindowSize{300, 225}));
  EXPECT_EQ(attributes(window.getXWindow()).height, 225);

  // Sides below 1 change nothing.
  window.setContentSize(0, 200);
  window.setContentSize(300, -1);
  settleUntil([] { return false; });
  EXPECT_EQ(attributes(window.getXWindow()).width, 300);
  EXPECT_EQ(attributes(window.getXWindow()).height, 225);
}

TEST_F(AppWindowTest, AChildCreatedInsideIsMappedToldItIsEmbeddedAndPlacedBelowTheBand) {
  RecordingListener listener;
  AppWindow window(0, 0, 320, 240, &listener);
  window.present();
  settle();
  const Window parent = Window(window.getXWindow());
  // The "engine": its own connection, a child window of ours, unmapped.
  Display* engine = XOpenDisplay(nullptr);
  ASSERT_NE(engine, nullptr);
  // An engine that speaks XEMBED has the atom; without it the window sends nothing.
  const Atom xembed = XInternAtom(engine, "_XEMBED", False);
  const Window view = XCreateSimpleWindow(engine, parent, 0, 0, 320, 240, 0, 0, 0);
  XSelectInput(engine, view, StructureNotifyMask);
  XSync(engine, False);
  ASSERT_TRUE(settleUntil([&] {
    XWindowAttributes a{};
    return XGetWindowAttributes(engine, view, &a) && a.map_state != IsUnmapped;
  })) << "the window maps what is created inside it";

  // The XEMBED notice reaches the creator of the window.
  bool notified = false;
  for (int i = 0; i < 200 && !notified; ++i) {
    while (XPending(engine)) {
      XEvent event;
      XNextEvent(engine, &event);
      if (event.type != ClientMessage || event.xclient.message_type != xembed) continue;
      notified = true;
      EXPECT_EQ(event.xclient.format, 32);
      EXPECT_EQ(event.xclient.data.l[1], xembed::kEmbeddedNotify);
      EXPECT_EQ(Window(event.xclient.data.l[3]), parent);
      EXPECT_EQ(event.xclient.data.l[4], xembed::kProtocolVersion);
    }
    settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(notified);

  window.placeEmbeddedWindow();
  XSync(xDisplay(), False);
  XWindowAttributes placed{};
  ASSERT_TRUE(XGetWindowAttributes(engine, view, &placed));
  EXPECT_EQ(placed.x, 0);
  EXPECT_EQ(placed.y, AppWindow::kMenuBand);
  XDestroyWindow(engine, view);
  XCloseDisplay(engine);
}

TEST_F(AppWindowTest, EmbeddingLeavesTheWindowsOwnEventsAndOtherEventsAlone) {
  Display* x = xDisplay();
  const Window root = DefaultRootWindow(x);
  const Window own = XCreateSimpleWindow(x, root, 0, 0, 50, 50, 0, 0, 0);
  const Window other = XCreateSimpleWindow(x, own, 0, 0, 10, 10, 0, 0, 0);
  XEvent event{};
  event.type = CreateNotify;
  event.xcreatewindow.parent = root;
  event.xcreatewindow.window = own;
  xembed::embedCreatedWindow(x, own, &event);  // its own creation: nothing
  event.type = ConfigureNotify;
  event.xconfigure.window = other;
  xembed::embedCreatedWindow(x, own, &event);  // not a creation: nothing
  XSync(x, False);
  XWindowAttributes a{};
  XGetWindowAttributes(x, own, &a);
  EXPECT_EQ(a.map_state, IsUnmapped);
  XGetWindowAttributes(x, other, &a);
  EXPECT_EQ(a.map_state, IsUnmapped);

  // Fewer than two children: nothing to place.
  xembed::placeSecondChild(x, own, 0, 25);
  XSync(x, False);
  XGetWindowAttributes(x, other, &a);
  EXPECT_EQ(a.y, 0);
  XDestroyWindow(x, own);
}

}  // namespace
