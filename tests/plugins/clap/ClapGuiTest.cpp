// The editor extension: X11 only, and the embedded sequence inside a window of a real
// X server (Xvfb) that the test starts itself.
#include "ClapFixture.h"

// After the test headers: Xlib defines macros such as None.
#include <X11/Xlib.h>

using namespace clap_test;
using namespace zelvane;
using scripted_engine::script;

namespace {

class Gui : public ClapFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plug.init());
    gui = plug.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
  }
  const clap_plugin_gui_t* gui = nullptr;
};

}  // namespace

TEST_F(Gui, OffersEmbeddedX11Only) {
  EXPECT_TRUE(gui->is_api_supported(plug.plugin(), CLAP_WINDOW_API_X11, false));
  EXPECT_TRUE(gui->create(plug.plugin(), CLAP_WINDOW_API_X11, false));
  // No floating window would ever appear: a host must not be told there is one.
  EXPECT_FALSE(gui->is_api_supported(plug.plugin(), CLAP_WINDOW_API_X11, true));
  EXPECT_FALSE(gui->create(plug.plugin(), CLAP_WINDOW_API_X11, true));
  for (const char* api : std::vector<const char*>{CLAP_WINDOW_API_WAYLAND, CLAP_WINDOW_API_WIN32, CLAP_WINDOW_API_COCOA, "X11", "", nullptr}) {
    EXPECT_FALSE(gui->is_api_supported(plug.plugin(), api, false)) << (api ? api : "(null)");
    EXPECT_FALSE(gui->create(plug.plugin(), api, false)) << (api ? api : "(null)");
  }
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(gui->get_preferred_api(plug.plugin(), &api, &floating));
  EXPECT_STREQ(api, "x11");
  EXPECT_FALSE(floating);

  uint32_t width = 10, height = 20;
  clap_gui_resize_hints_t hints{};
  EXPECT_FALSE(gui->can_resize(plug.plugin()));
  EXPECT_FALSE(gui->get_resize_hints(plug.plugin(), &hints));
  EXPECT_FALSE(gui->adjust_size(plug.plugin(), &width, &height));
  EXPECT_FALSE(gui->set_size(plug.plugin(), 100, 100));
  const clap_window_t window{CLAP_WINDOW_API_X11, {1}};
  EXPECT_FALSE(gui->set_transient(plug.plugin(), &window));
  EXPECT_FALSE(gui->set_parent(plug.plugin(), nullptr));
}

TEST_F(Gui, SizeComesFromTheEngineView) {
  script().viewWidth = 700;
  script().viewHeight = 420;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(gui->get_size(plug.plugin(), &width, &height));
  EXPECT_EQ(width, 700u);
  EXPECT_EQ(height, 420u);
  script().fail(ENGINE_OP_GET_VIEW_SIZE, 2);
  EXPECT_FALSE(gui->get_size(plug.plugin(), &width, &height));
  gui->destroy(plug.plugin());
}

TEST_F(Gui, EmbedsTheEngineViewInTheHostWindow) {
  XvfbServer server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
  XMapWindow(display, parent);
  XSync(display, False);

  ASSERT_TRUE(gui->is_api_supported(plug.plugin(), CLAP_WINDOW_API_X11, false));
  ASSERT_TRUE(gui->create(plug.plugin(), CLAP_WINDOW_API_X11, false));
  EXPECT_TRUE(gui->set_scale(plug.plugin(), 1.0));
  EXPECT_FALSE(gui->can_resize(plug.plugin()));
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(gui->get_size(plug.plugin(), &width, &height));
  XResizeWindow(display, parent, width, height);
  XSync(display, False);
  clap_window_t window{};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = parent;
  ASSERT_TRUE(gui->set_parent(plug.plugin(), &window));
  ASSERT_EQ(script().views.size(), 1u);
  const scripted_engine::View& view = *script().views[0];
  EXPECT_TRUE(view.open);
  EXPECT_TRUE(view.attached);
  EXPECT_EQ(view.parentWindow, parent);
  EXPECT_TRUE(gui->show(plug.plugin()));
  EXPECT_TRUE(gui->hide(plug.plugin()));
  EXPECT_TRUE(gui->show(plug.plugin()));
  gui->suggest_title(plug.plugin(), "ignored");

  // The engine asks for another size through the host.
  EXPECT_EQ(callEngineHost(HOSTOP_RESIZE, 720, 500), 0);
  EXPECT_EQ(host.calls, std::vector<std::string>{"request_resize:720x500"});

  gui->destroy(plug.plugin());
  EXPECT_TRUE(script().views.empty());
  XDestroyWindow(display, parent);
  XCloseDisplay(display);
}

// The engine's view watches a descriptor and runs a timer through the host while it is
// open. When the GUI goes, or the plug-in with its GUI still open, the host must hear that
// both are gone: it would otherwise call into a view (or a plug-in) that no longer exists.
TEST_F(Gui, TheViewsTimerAndDescriptorGoWithTheGuiOrThePlugin) {
  struct Case {
    const char* name;
    bool guiGoesFirst;
  };
  for (const Case& c : {Case{"the GUI goes first", true}, Case{"the plug-in goes with its GUI open", false}}) {
    SCOPED_TRACE(c.name);
    TestHost caseHost;
    PluginUnderTest instance{clap_entry, caseHost};
    ASSERT_TRUE(instance.init());
    const auto* caseGui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_TRUE(caseGui->create(instance.plugin(), CLAP_WINDOW_API_X11, false));
    const clap_window_t window{CLAP_WINDOW_API_X11, {1}};
    ASSERT_TRUE(caseGui->set_parent(instance.plugin(), &window));
    ASSERT_EQ(callEngineHost(HOSTOP_ADD_FD, 17), 0);
    ASSERT_EQ(callEngineHost(HOSTOP_START_TIMER, 4, 33), 0);
    ASSERT_EQ(caseHost.callsStartingWith("register_timer").size(), 1u);

    if (c.guiGoesFirst) caseGui->destroy(instance.plugin());
    instance.destroy();
    EXPECT_EQ(caseHost.callsStartingWith("unregister_timer"), std::vector<std::string>{"unregister_timer:100"});
    EXPECT_EQ(caseHost.callsStartingWith("unregister_fd"), std::vector<std::string>{"unregister_fd:17"});
  }
}
