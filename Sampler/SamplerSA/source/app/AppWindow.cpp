/*
 * Wraps one toolkit application window for the editor host. The constructor sets the window up,
 * forwards its configure, map, delete and focus signals to the listener, realises it and hooks an
 * X event filter that hands every raw event to xembed::embedCreatedWindow. The listener hears of a
 * new size only once after each size request, which sets sizePending_, but hears of every change
 * of position. While hidden, size and position come from the values last remembered rather than
 * from the toolkit.
 */
#include "AppWindow.h"

#include <gdk/gdkx.h>

#include "Application.h"
#include "GTKApplication.h"
#include "XEmbed.h"
#include "ZVK/ConsoleLogger.h"

namespace {

// Runs on every X event of the window before the toolkit translates it.
GdkFilterReturn xembedFilter(GdkXEvent* xevent, GdkEvent* /*event*/, gpointer data) {
  // data is the AppWindow given when the filter was added; the destructor removes the filter
  // before the object goes.
  auto* window = static_cast<AppWindow*>(data);
  GdkWindow* gdkWindow = window->widget().get_window() ? window->widget().get_window()->gobj() : nullptr;
  if (gdkWindow)
    xembed::embedCreatedWindow(GDK_WINDOW_XDISPLAY(gdkWindow), window->getXWindow(), xevent);
  // Continuing lets the toolkit still translate and deliver the event.
  return GDK_FILTER_CONTINUE;
}

}  // namespace

AppWindow::AppWindow(int x, int y, int width, int height, WindowListenerAdapter* listener)
    : window_(std::make_unique<Gtk::ApplicationWindow>()) {
  Gtk::ApplicationWindow& w = *window_;
  // All events: the substructure events among them bring the engine view's CreateNotify.
  w.set_events(Gdk::ALL_EVENTS_MASK);
  w.set_decorated(true);
  w.set_deletable(true);
  w.set_type_hint(Gdk::WINDOW_TYPE_HINT_NORMAL);
  w.set_skip_taskbar_hint(false);
  w.set_show_menubar(true);
  w.set_can_focus(true);
  w.set_title("title");

  // Connected before the default handler; onConfigure returns false, so the default still runs.
  w.signal_configure_event().connect(sigc::mem_fun(*this, &AppWindow::onConfigure), false);
  w.signal_map().connect([this] {
    if (listener_) listener_->onMapped(this);
  }, true);
  w.signal_delete_event().connect(sigc::mem_fun(*this, &AppWindow::onDelete), true);
  w.signal_focus_in_event().connect([this](GdkEventFocus*) {
    if (listener_) listener_->onFocusIn(this);
    return true;
  }, true);
  w.signal_focus_out_event().connect([this](GdkEventFocus*) {
    if (listener_) listener_->onFocusOut(this);
    return true;
  }, true);

  // Marks the size requested just below as pending, so that the first configure event reports it.
  sizePending_ = true;
  const double scale = getScaleFactor();
  // The band is added below the content height: 800 x 600 asks for 800 x 625.
  w.resize(int(width * scale), int((height + kMenuBand) * scale));
  w.move(int(x * scale), int(y * scale));

  if (toolkitApplication()) toolkitApplication()->add_window(w);
  // Signals emitted before this line find no listener and reach nobody.
  listener_ = listener;
  // Realising creates the X window now, so the filter can be added and getXWindow returns a
  // nonzero id.
  gtk_widget_realize(GTK_WIDGET(w.gobj()));
  if (w.get_window()) gdk_window_add_filter(w.get_window()->gobj(), &xembedFilter, this);
  addMenuActions();
}

AppWindow::~AppWindow() {
  // Removed with the same function and data pair that added it.
  if (window_->get_window()) gdk_window_remove_filter(window_->get_window()->gobj(), &xembedFilter, this);
}

void AppWindow::addMenuActions() {
  static const char* const kActions[][2] = {
      {"Application", "About"}, {"Application", "Preferences"}, {"Application", "Quit"},
      {"File", "Open"},         {"File", "Saveas"},             {"File", "Saveasdefault"},
  };
  for (const auto& action : kActions) {
    const std::string menu = action[0];
    const std::string item = action[1];
    // Each action is named "menu.item", such as "File.Open", and runs the command on the
    // application singleton without first asking whether it is enabled.
    window_->add_action(menu + "." + item, [menu, item] { Application::instance().executeMenuCommand(menu, item); });
  }
}

double AppWindow::getScaleFactor() {
  // Read only to be logged.
  const int factor = window_->get_scale_factor();
  zelvane::logInfo("GTK Reported scale factor:" + std::to_string(factor) + " disregarding...");
  return 1.0;
}

void AppWindow::present() {
  // Zeroing the remembered values makes the next configure event at any other place report a move.
  position_ = {0, 0};
  size_ = {0, 0};
  shown_ = true;
  window_->show_all();
  window_->present();
}

void AppWindow::setContentSize(int width, int height) {
  sizePending_ = true;
  const double scale = getScaleFactor();
  width = int(width * scale);
  height = int(height * scale);
  // A size below one pixel is ignored, but sizePending_ stays set, so the next configure event
  // still reports its size.
  if (width < 1 || height < 1) return;
  window_->resize(width, height + int(kMenuBand * scale));
  // size_ keeps the content size without the band, while the configure event that follows gives
  // the whole window, such as 800 x 625 for 800 x 600, and that differing size is passed on.
  size_ = {width, height};
}

uint64_t AppWindow::getXWindow() {
  Glib::RefPtr<Gdk::Window> gdkWindow = window_->get_window();
  return gdkWindow ? uint64_t(GDK_WINDOW_XID(gdkWindow->gobj())) : 0;
}

void AppWindow::placeEmbeddedWindow() {
  Glib::RefPtr<Gdk::Window> gdkWindow = window_->get_window();
  if (!gdkWindow) return;
  const double scale = getScaleFactor();
  // The child goes at (0, 25), just under the menu band.
  xembed::placeSecondChild(GDK_WINDOW_XDISPLAY(gdkWindow->gobj()), getXWindow(), 0, int(kMenuBand * scale));
}

bool AppWindow::onConfigure(GdkEventConfigure* event) {
  // Outside a pending request a new size reaches neither size_ nor the listener.
  if (sizePending_) {
    const WindowSize size{event->width, event->height};
    if (size != size_) {
      size_ = size;
      if (listener_) listener_->onResized(this, size);
    }
    sizePending_ = false;
  }
  const WindowPosition position{event->x, event->y};
  if (position != position_) {
    position_ = position;
    if (listener_) listener_->onMoved(this, position);
  }
  return false;  // the toolkit's own handler runs too
}

// Handled here, so that the toolkit does not destroy the window itself: the listener
// decides what becomes of it.
bool AppWindow::onDelete(GdkEventAny* /*event*/) {
  close();
  return true;
}

void AppWindow::close() {
  window_->close();
  if (listener_) listener_->onClosed(this);
}

void AppWindow::move(int x, int y) {
  const double scale = getScaleFactor();
  window_->move(int(x * scale), int(y * scale));
}

WindowSize AppWindow::getSize() {
  // While shown, the toolkit's size is the whole window, band included.
  if (!shown_) return size_;
  int width = 0, height = 0;
  window_->get_size(width, height);
  return {width, height};
}

WindowPosition AppWindow::getPosition() {
  if (!shown_) return position_;
  int x = 0, y = 0;
  window_->get_position(x, y);
  return {x, y};
}

void AppWindow::hide() {
  // From now on the getters return the values remembered at the last configure event or size
  // request.
  shown_ = false;
  window_->hide();
}

void AppWindow::setTitle(const std::string& title) { window_->set_title(title); }
