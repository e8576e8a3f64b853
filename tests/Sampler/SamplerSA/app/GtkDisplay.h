#pragma once
// GTK on an X server of the test's own, for the units that make widgets: the server is
// started once per test program and the toolkit opened on it once.
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <optional>

#include "ScopedEnv.h"
#include "XvfbServer.h"

namespace app_test {

// True when GTK is ready on a display; false when no X server could be started (tests
// skip only when Xvfb is not installed at all).
inline bool openGtkDisplay() {
  static testing_support::XvfbServer server;
  static std::optional<testing_support::ScopedEnv> display;
  static bool ready = false;
  if (ready || server.display().empty()) return ready;
  display.emplace("DISPLAY", server.display().c_str());
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  ready = gtk_init_check(nullptr, nullptr);
  if (ready) Gtk::Main::init_gtkmm_internals();
  return ready;
}

// Lets the toolkit handle what is pending.
inline void settle() {
  for (int i = 0; i < 50 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

}  // namespace app_test
