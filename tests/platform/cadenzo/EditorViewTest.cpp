// The engine's editor view under an X server of the test's own: the opcode sequences the
// hosts send, the callbacks they get back in order, the child window and what it shows.
#include <fcntl.h>
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineHost.h"
#include "XvfbServer.h"

// After the test framework: Xlib's macros (None, Bool) would rename parts of it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace zelvane;
using namespace cadenzo_test;

namespace {

// The timer id and period in milliseconds the view is expected to ask for in HOSTOP_START_TIMER;
// every ENGINE_OP_VIEW_TIMER call below passes the same id back.
constexpr int32_t kTimer = 1;
constexpr int32_t kPeriodMs = 40;

// One host callback as recorded: the opcode id and its two integer arguments, with the other
// arguments dropped.
struct Callback {
  int32_t id;
  int32_t i1;
  int32_t i2;
  // Defaulted equality compares id, i1 and i2, which the vector comparisons in the tests rely on.
  bool operator==(const Callback&) const = default;
};

// Found by googletest through argument-dependent lookup, so a failed comparison prints each
// callback as {id, i1, i2}.
void PrintTo(const Callback& c, std::ostream* out) { *out << "{" << c.id << ", " << c.i1 << ", " << c.i2 << "}"; }

// Host callback installed by ViewSession: user is the callbacks vector given alongside it, and
// each call is appended in arrival order and answered with 0.
int32_t recordCallback(int32_t id, void*, void*, int32_t i1, int32_t i2, int32_t, float, void* user) {
  static_cast<std::vector<Callback>*>(user)->push_back({id, i1, i2});
  return 0;
}

// The fake instrument's canvas colour at canvas pixel (x, y) after a note-on of `shift`.
uint32_t stripeColour(int x, int shift) {
  static constexpr uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAF0017, 0xAA00AA,
                                            0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x5C9083, 0x55FFFF,
                                            0xFF5555, 0xFF55FF, 0xFFF275, 0xFFFFFF};
  // The canvas is cut into 20-pixel stripes and a note shifts the palette index: x = 19 gives
  // entry 0 and x = 20 entry 1, while x = 100 with shift 3 gives 100 / 20 + 3 = 8; the modulo
  // wraps anything past entry 15.
  return kPalette[(x / 20 + shift) % 16];
}

// One engine instance of the fake instrument with a recorded host callback.
class ViewSession {
 public:
  // Creates the instance, installs recordCallback with callbacks_ as its user pointer, then sets
  // 48000 Hz and 256-frame blocks and starts processing. Failures are expectations, not
  // assertions, so a broken session is still constructed.
  ViewSession(const EngineLibrary& engine, const std::string& folder) : engine_(engine), session_(engine, folder) {
    EXPECT_EQ(session_.createStatus(), 0);
    EXPECT_EQ(session_.call(ENGINE_OP_SET_HOST_OPCODE, reinterpret_cast<void*>(&recordCallback), &callbacks_, 10), 0);
    EXPECT_EQ(session_.start(48000, 256), 0);
  }
  // CREATE_VIEW is a library opcode: the handle is null, the instance travels as p3 and the new
  // view is written through p2. The path names no file, yet the tests expect creation to succeed.
  int32_t createView(void*& view) {
    const std::string path = "/nonexistent/Product.xml";
    return engine_(nullptr, ENGINE_OP_CREATE_VIEW, const_cast<char*>(path.c_str()), &view, session_.handle());
  }
  // The parent window id travels by address, not by value.
  int32_t open(void* view, uint64_t parent) {
    return engine_(view, ENGINE_OP_OPEN_VIEW_WINDOW, &parent, nullptr, nullptr, 0, 0.0f, 0, 8);
  }
  // Generic view opcode with an integer in i1 and a 64-bit value in s1; the resize hook reads them
  // as width and height.
  int32_t view(void* view, int32_t opcode, int32_t i1 = 0, int64_t s1 = 0) {
    return engine_(view, opcode, nullptr, nullptr, nullptr, i1, 0.0f, s1);
  }
  EngineSession& session() { return session_; }
  std::vector<Callback>& callbacks() { return callbacks_; }
  // The descriptor of the last HOSTOP_ADD_FD, -1 without one.
  int32_t descriptor() const {
    for (auto it = callbacks_.rbegin(); it != callbacks_.rend(); ++it)
      if (it->id == HOSTOP_ADD_FD) return it->i1;
    return -1;
  }

 private:
  // The library must outlive this session.
  const EngineLibrary& engine_;
  // Declared before session_, so it exists before the instance is created and is destroyed only
  // after the instance is, keeping the user pointer valid for callbacks sent during either.
  std::vector<Callback> callbacks_;
  EngineSession session_;
};

// One Xvfb server for the whole suite; each test gets its own connection, parent window, temporary
// folder and engine library.
class EditorViewTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing_support::XvfbServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // With no display name from the server there is nothing to draw on, so the test is skipped
    // rather than failed.
    if (server_->display().empty()) GTEST_SKIP() << "Xvfb is not available";
    // DISPLAY names the test server for as long as the test runs, so anything in the process that
    // opens the default display reaches this server.
    displayVariable_ = std::make_unique<testing_support::ScopedEnv>("DISPLAY", server_->display().c_str());
    x_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(x_, nullptr);
    // A mapped 900 x 700 parent, larger than the 640 x 480 and 800 x 600 windows the view uses;
    // XSync makes it exist on the server before its id is handed to the engine.
    parent_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 900, 700, 0, 0, 0);
    XMapWindow(x_, parent_);
    XSync(x_, False);
    // Checked after the window exists, so TearDown still has a window to destroy when the engine
    // did not load.
    ASSERT_TRUE(engine_.loaded());
  }
  void TearDown() override {
    // x_ stays null when the test was skipped or the connection failed, and then there is nothing
    // to release.
    if (!x_) return;
    XDestroyWindow(x_, parent_);
    XCloseDisplay(x_);
  }

  // Lists the direct children of the parent, which is where the view puts its window; XSync first
  // so this connection's requests are done. Xlib allocates the list and XFree releases it; a
  // failed query gives an empty vector.
  std::vector<Window> children() {
    XSync(x_, False);
    Window root = 0, parent = 0, *list = nullptr;
    unsigned count = 0;
    std::vector<Window> found;
    if (XQueryTree(x_, parent_, &root, &parent, &list, &count)) found.assign(list, list + count);
    if (list) XFree(list);
    return found;
  }
  // Reads one pixel as a 1 x 1 ZPixmap and keeps its low 24 bits to match the palette's RGB
  // values. On failure it returns a value above 0xFFFFFF, which no masked pixel can equal.
  uint32_t pixelAt(Window window, int x, int y) {
    XImage* image = XGetImage(x_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  static testing_support::XvfbServer* server_;
  testing_support::TempDir dir_;
  // Set before engine_ is constructed and restored after it is destroyed, by member order, so the
  // engine sees the fake instrument for its whole life.
  testing_support::ScopedEnv library_{"CADENZO_INSTRUMENT_LIBRARY", KORVIX_FAKE_INSTRUMENT};
  std::unique_ptr<testing_support::ScopedEnv> displayVariable_;
  EngineLibrary engine_;
  Display* x_ = nullptr;
  Window parent_ = 0;
};

testing_support::XvfbServer* EditorViewTest::server_ = nullptr;

TEST_F(EditorViewTest, OpenAttachCloseSendsTheCallbacksInOrder) {
  ViewSession host(engine_, dir_.path().string());
  void* view = nullptr;
  ASSERT_EQ(host.createView(view), 0);
  ASSERT_NE(view, nullptr);
  // A view without a window has nothing to announce.
  EXPECT_TRUE(host.callbacks().empty());

  ASSERT_EQ(host.open(view, parent_), 0);
  EXPECT_EQ(host.session().call(ENGINE_OP_ATTACH_VIEW, view), 0);
  const int32_t fd = host.descriptor();
  ASSERT_GE(fd, 0);
  // F_GETFD succeeds only on an open descriptor, so the one reported is live in this process.
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(host.callbacks(), (std::vector<Callback>{{HOSTOP_ADD_FD, fd, 0}, {HOSTOP_START_TIMER, kTimer, kPeriodMs}}));

  const std::vector<Window> open = children();
  ASSERT_EQ(open.size(), 1u);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(x_, open[0], &attributes));
  EXPECT_EQ(attributes.width, 640);
  EXPECT_EQ(attributes.height, 480);
  // The view's window appears at its default 640 x 480 and is mapped.
  EXPECT_EQ(attributes.map_state, IsViewable);

  EXPECT_EQ(host.view(view, ENGINE_OP_VIEW_TIMER, kTimer), 0);
  EXPECT_EQ(host.callbacks().size(), 2u);  // nothing queued, nothing sent

  host.callbacks().clear();
  // Detaching from the instance sends nothing; the teardown callbacks come from destroying the
  // view, in the reverse order of opening.
  EXPECT_EQ(host.session().call(ENGINE_OP_DETACH_VIEW, view), 0);
  EXPECT_TRUE(host.callbacks().empty());
  EXPECT_EQ(host.view(view, ENGINE_OP_DESTROY_VIEW), 0);
  EXPECT_EQ(host.callbacks(), (std::vector<Callback>{{HOSTOP_STOP_TIMER, kTimer, 0}, {HOSTOP_REMOVE_FD, fd, 0}}));
  EXPECT_TRUE(children().empty());
  EXPECT_NE(host.view(view, ENGINE_OP_GET_VIEW_SIZE), 0) << "the handle is gone";
}

TEST_F(EditorViewTest, ASecondOpenReplacesTheFirstWindow) {
  ViewSession host(engine_, dir_.path().string());
  void* view = nullptr;
  ASSERT_EQ(host.createView(view), 0);
  ASSERT_EQ(host.open(view, parent_), 0);
  const int32_t first = host.descriptor();
  // Opening again on the same view replaces the window instead of adding a second one.
  ASSERT_EQ(host.open(view, parent_), 0);
  const int32_t second = host.descriptor();
  // The first window's timer stops and its descriptor is removed before the second window's are
  // announced, under the same timer id.
  EXPECT_EQ(host.callbacks(), (std::vector<Callback>{{HOSTOP_ADD_FD, first, 0},
                                                     {HOSTOP_START_TIMER, kTimer, kPeriodMs},
                                                     {HOSTOP_STOP_TIMER, kTimer, 0},
                                                     {HOSTOP_REMOVE_FD, first, 0},
                                                     {HOSTOP_ADD_FD, second, 0},
                                                     {HOSTOP_START_TIMER, kTimer, kPeriodMs}}));
  EXPECT_EQ(children().size(), 1u);
  EXPECT_EQ(host.view(view, ENGINE_OP_DESTROY_VIEW), 0);
}

TEST_F(EditorViewTest, TheWindowShowsTheInstrumentCanvasAndFollowsItOnTheTimer) {
  ViewSession host(engine_, dir_.path().string());
  void* view = nullptr;
  ASSERT_EQ(host.createView(view), 0);
  ASSERT_EQ(host.open(view, parent_), 0);
  ASSERT_EQ(host.session().call(ENGINE_OP_ATTACH_VIEW, view), 0);
  ASSERT_EQ(host.view(view, ENGINE_OP_VIEW_TIMER, kTimer), 0);
  const std::vector<Window> child = children();
  ASSERT_EQ(child.size(), 1u);

  // 320 x 224 doubled into 640 x 480: 16 black rows above and below.
  struct Point {
    int x, y;
  };
  // Columns 19 and 20 sit on either side of a stripe boundary; 223 is the last canvas row and 319
  // the last column.
  const Point points[] = {{0, 0}, {19, 10}, {20, 10}, {100, 50}, {299, 223}, {319, 223}};
  for (const Point& p : points) {
    SCOPED_TRACE(testing::Message() << "canvas " << p.x << "," << p.y);
    // Canvas (x, y) maps to the 2 x 2 block starting at window (2x, 16 + 2y); its top-left and
    // bottom-right pixels are both checked.
    EXPECT_EQ(pixelAt(child[0], 2 * p.x, 16 + 2 * p.y), stripeColour(p.x, 0));
    EXPECT_EQ(pixelAt(child[0], 2 * p.x + 1, 16 + 2 * p.y + 1), stripeColour(p.x, 0));
  }
  // Row 5 lies in the top band and row 470 in the bottom one, which starts at 16 + 2 * 224 = 464.
  EXPECT_EQ(pixelAt(child[0], 300, 5), 0x000000u);
  EXPECT_EQ(pixelAt(child[0], 300, 470), 0x000000u);

  // A note-on moves the stripes; the window follows at the next tick, not before.
  host.session().addEvent(ENGINE_EVENT_NOTE_ON, 3, 1.0f, 0);
  ASSERT_EQ(host.session().processBlock(256), 0);
  // Window pixel (200, 116) is canvas (100, 50); after the block it still shows shift 0, because
  // only the timer tick repaints.
  EXPECT_EQ(pixelAt(child[0], 200, 116), stripeColour(100, 0));
  ASSERT_EQ(host.view(view, ENGINE_OP_VIEW_TIMER, kTimer), 0);
  EXPECT_EQ(pixelAt(child[0], 200, 116), stripeColour(100, 3));
  EXPECT_EQ(host.view(view, ENGINE_OP_DESTROY_VIEW), 0);
}

TEST_F(EditorViewTest, AnExposeEventDrainsThroughTheDescriptorOpcodeAndRedraws) {
  ViewSession host(engine_, dir_.path().string());
  void* view = nullptr;
  ASSERT_EQ(host.createView(view), 0);
  ASSERT_EQ(host.open(view, parent_), 0);
  ASSERT_EQ(host.session().call(ENGINE_OP_ATTACH_VIEW, view), 0);
  ASSERT_EQ(host.view(view, ENGINE_OP_VIEW_TIMER, kTimer), 0);
  const Window child = children().at(0);
  const int32_t fd = host.descriptor();
  ASSERT_EQ(pixelAt(child, 200, 116), stripeColour(100, 0));

  // Clearing the window paints it black and sends the view an Expose event.
  XClearArea(x_, child, 0, 0, 0, 0, True);
  XSync(x_, False);
  ASSERT_EQ(pixelAt(child, 200, 116), 0x000000u);
  pollfd readable{fd, POLLIN, 0};
  // Waits up to five seconds for the view's descriptor to become readable with the queued event.
  ASSERT_EQ(poll(&readable, 1, 5000), 1);

  // A descriptor other than the one announced is refused.
  EXPECT_NE(host.view(view, ENGINE_OP_VIEW_FD, fd + 1), 0) << "a descriptor the view never handed out";
  // Handling the announced descriptor reads the event and repaints the stripes the clear had
  // blanked.
  EXPECT_EQ(host.view(view, ENGINE_OP_VIEW_FD, fd), 0);
  EXPECT_EQ(pixelAt(child, 200, 116), stripeColour(100, 0));
  EXPECT_EQ(host.view(view, ENGINE_OP_VIEW_IDLE), 0);
  EXPECT_EQ(host.view(view, ENGINE_OP_DESTROY_VIEW), 0);
}

TEST_F(EditorViewTest, TheResizeHookAsksTheHostFromTheNextTimerTick) {
  ViewSession host(engine_, dir_.path().string());
  void* view = nullptr;
  ASSERT_EQ(host.createView(view), 0);
  ASSERT_EQ(host.open(view, parent_), 0);
  host.callbacks().clear();

  // Widths 0, -5 and 4097 and heights 0 and 5000 are each refused.
  for (auto [width, height] : {std::pair{0, 600}, {800, 0}, {-5, 600}, {4097, 600}, {800, 5000}}) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    EXPECT_NE(host.view(view, cadenzo::CADENZO_TEST_REQUEST_RESIZE, width, height), 0);
  }
  // A valid request only records the size: no callback goes out until the next tick.
  ASSERT_EQ(host.view(view, cadenzo::CADENZO_TEST_REQUEST_RESIZE, 800, 600), 0);
  EXPECT_TRUE(host.callbacks().empty());
  ASSERT_EQ(host.view(view, ENGINE_OP_VIEW_TIMER, kTimer), 0);
  EXPECT_EQ(host.callbacks(), (std::vector<Callback>{{HOSTOP_RESIZE, 800, 600}}));

  uint32_t height = 0, width = 0;
  // GET_VIEW_SIZE takes the height pointer first and the width pointer second.
  ASSERT_EQ(engine_(view, ENGINE_OP_GET_VIEW_SIZE, &height, &width), 0);
  EXPECT_EQ(width, 800u);
  EXPECT_EQ(height, 600u);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(x_, children().at(0), &attributes));
  // The child window itself now has the new size.
  EXPECT_EQ(attributes.width, 800);
  EXPECT_EQ(attributes.height, 600);

  host.callbacks().clear();
  ASSERT_EQ(host.view(view, ENGINE_OP_VIEW_TIMER, kTimer), 0);
  EXPECT_TRUE(host.callbacks().empty()) << "one request, one callback";
  EXPECT_EQ(host.view(view, ENGINE_OP_DESTROY_VIEW), 0);
}

TEST_F(EditorViewTest, TheTimerTickSendsQueuedNotifications) {
  ViewSession host(engine_, dir_.path().string());
  void* view = nullptr;
  ASSERT_EQ(host.createView(view), 0);
  ASSERT_EQ(host.open(view, parent_), 0);
  host.callbacks().clear();

  // The fake reports every instrument parameter changed when parameter 0 reaches 1.
  host.session().addEvent(ENGINE_EVENT_PARAM_VALUE, 0, 1.0f, 0);
  ASSERT_EQ(host.session().processBlock(64), 0);
  EXPECT_TRUE(host.callbacks().empty()) << "never from the audio thread";
  ASSERT_EQ(host.view(view, ENGINE_OP_VIEW_TIMER, kTimer), 0);
  // The queued notification goes out on the timer tick, with zero arguments.
  EXPECT_EQ(host.callbacks(), (std::vector<Callback>{{HOSTOP_PARAMS_CHANGED, 0, 0}}));
  EXPECT_NE(host.view(view, ENGINE_OP_VIEW_TIMER, kTimer + 1), 0) << "a timer the view never started";
  EXPECT_EQ(host.view(view, ENGINE_OP_DESTROY_VIEW), 0);
}

TEST_F(EditorViewTest, AParentThatDoesNotExistFailsTheOpenAndLeavesTheHostRunning) {
  ViewSession host(engine_, dir_.path().string());
  void* view = nullptr;
  ASSERT_EQ(host.createView(view), 0);
  // A window id the test never created.
  EXPECT_NE(host.open(view, 0x7FFFFFF0), 0);
  EXPECT_TRUE(host.callbacks().empty());
  // With no window open, idle is refused.
  EXPECT_NE(host.view(view, ENGINE_OP_VIEW_IDLE), 0);
  // The host's own windows survive: the parent still answers.
  XWindowAttributes attributes{};
  // XGetWindowAttributes returns nonzero only while the window exists.
  EXPECT_TRUE(XGetWindowAttributes(x_, parent_, &attributes));
  EXPECT_EQ(host.view(view, ENGINE_OP_DESTROY_VIEW), 0);
  // Destroying a view whose open failed has no timer or descriptor to take back.
  EXPECT_TRUE(host.callbacks().empty());
}

TEST_F(EditorViewTest, AViewOutlivingItsInstanceIsDestroyedQuietly) {
  void* view = nullptr;
  std::vector<Callback> seen;
  {
    ViewSession host(engine_, dir_.path().string());
    ASSERT_EQ(host.createView(view), 0);
    ASSERT_EQ(host.open(view, parent_), 0);
    ASSERT_EQ(host.session().call(ENGINE_OP_ATTACH_VIEW, view), 0);
    seen = host.callbacks();
  }
  // The view still answers its timer and can be destroyed after its instance is gone.
  EXPECT_EQ(engine_(view, ENGINE_OP_VIEW_TIMER, nullptr, nullptr, nullptr, kTimer), 0);
  EXPECT_EQ(engine_(view, ENGINE_OP_DESTROY_VIEW), 0);
  // Only the open's ADD_FD and START_TIMER were recorded while the instance lived.
  EXPECT_EQ(seen.size(), 2u);
}

// No X server at all: the view still answers its size, and opening fails cleanly.
class HeadlessViewTest : public EngineTest {};

TEST_P(HeadlessViewTest, OpeningWithoutADisplayFailsAndCallsNothing) {
  testing_support::ScopedEnv noDisplay("DISPLAY", nullptr);
  ViewSession host(engine_, dir_.path().string());
  void* view = nullptr;
  ASSERT_EQ(host.createView(view), 0);

  // Exactly 32 bits each, before any window: the high halves of 64-bit words stay.
  uint64_t height = 0xAAAAAAAA00000000ull, width = 0xBBBBBBBB00000000ull;
  ASSERT_EQ(engine_(view, ENGINE_OP_GET_VIEW_SIZE, &height, &width), 0);
  // Only the low halves change, to the default 480 high and 640 wide.
  EXPECT_EQ(height, 0xAAAAAAAA00000000ull | 480u);
  EXPECT_EQ(width, 0xBBBBBBBB00000000ull | 640u);
  uint32_t one = 0;
  // Both pointers are required.
  EXPECT_NE(engine_(view, ENGINE_OP_GET_VIEW_SIZE, &one, nullptr), 0);

  // Without a display even a parent id fails to open.
  EXPECT_NE(host.open(view, 0x200001), 0);
  EXPECT_NE(engine_(view, ENGINE_OP_OPEN_VIEW_WINDOW), 0) << "no parent address";
  EXPECT_NE(host.view(view, ENGINE_OP_VIEW_IDLE), 0);
  EXPECT_NE(host.view(view, ENGINE_OP_VIEW_FD, 3), 0);
  // Attaching and detaching need no window; the second detach finds nothing attached.
  EXPECT_EQ(host.session().call(ENGINE_OP_ATTACH_VIEW, view), 0);
  EXPECT_EQ(host.session().call(ENGINE_OP_DETACH_VIEW, view), 0);
  EXPECT_NE(host.session().call(ENGINE_OP_DETACH_VIEW, view), 0) << "not attached";
  EXPECT_EQ(host.view(view, ENGINE_OP_DESTROY_VIEW), 0);
  // None of the refusals called the host.
  EXPECT_TRUE(host.callbacks().empty());
}

TEST_P(HeadlessViewTest, ViewOpcodesCheckTheirHandlesAndArguments) {
  ViewSession host(engine_, dir_.path().string());
  void* instance = host.session().handle();
  void* view = nullptr;
  char path[] = "/data/Product.xml";
  // Path, out pointer and instance must all be present, p3 must be a real instance and the handle
  // must be null; every refusal leaves view untouched.
  EXPECT_NE(engine_(nullptr, ENGINE_OP_CREATE_VIEW, nullptr, &view, instance), 0);
  EXPECT_NE(engine_(nullptr, ENGINE_OP_CREATE_VIEW, path, nullptr, instance), 0);
  EXPECT_NE(engine_(nullptr, ENGINE_OP_CREATE_VIEW, path, &view, nullptr), 0);
  EXPECT_NE(engine_(nullptr, ENGINE_OP_CREATE_VIEW, path, &view, &view), 0) << "not an instance";
  EXPECT_NE(engine_(instance, ENGINE_OP_CREATE_VIEW, path, &view, instance), 0) << "a library opcode";
  EXPECT_EQ(view, nullptr);

  ASSERT_EQ(engine_(nullptr, ENGINE_OP_CREATE_VIEW, path, &view, instance), 0);
  uint32_t height = 0, width = 0;
  for (int32_t opcode : {ENGINE_OP_DESTROY_VIEW, ENGINE_OP_OPEN_VIEW_WINDOW, ENGINE_OP_VIEW_IDLE,
                         ENGINE_OP_GET_VIEW_SIZE, ENGINE_OP_VIEW_FD, ENGINE_OP_VIEW_TIMER}) {
    SCOPED_TRACE(opcode);
    // Every view opcode refuses an instance as its handle, and a null handle.
    EXPECT_NE(engine_(instance, opcode, &height, &width), 0) << "an instance is no view";
    EXPECT_NE(engine_(nullptr, opcode, &height, &width), 0);
  }
  EXPECT_NE(host.session().call(ENGINE_OP_ATTACH_VIEW, instance), 0) << "an instance is no view";
  EXPECT_NE(host.session().call(ENGINE_OP_ATTACH_VIEW, nullptr), 0);
  // ATTACH_VIEW is an instance opcode, so a view as the handle is refused.
  EXPECT_NE(engine_(view, ENGINE_OP_ATTACH_VIEW, view), 0) << "a view is no instance";
  EXPECT_NE(engine_(view, ENGINE_OP_VIEW_TIMER, nullptr, nullptr, nullptr, kTimer), 0) << "no timer before open";
  EXPECT_EQ(engine_(view, ENGINE_OP_DESTROY_VIEW), 0);
}

// Runs the headless tests once per library, each named after its library.
INSTANTIATE_TEST_SUITE_P(Libraries, HeadlessViewTest, testing::ValuesIn(instrumentLibraries()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
