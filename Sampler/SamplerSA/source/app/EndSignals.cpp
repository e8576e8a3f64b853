/*
 * Routes the three end signals through the GLib main loop to one stored callback, which gets the
 * signal's name. A fixed table pairs each signal with its attached source id, which
 * watchEndSignals fills and stopWatchingEndSignals clears.
 */
#include "EndSignals.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <vector>

#include "ZVK/PlatformTools.h"

namespace {

struct Watch {
  int signal;
  const char* name;
  // 0 while the signal is not attached; stopWatchingEndSignals removes only sources that are not
  // 0.
  guint source = 0;
};

Watch g_watches[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
std::function<void(const char*)> g_onSignal;

// The table entry arrives as callback data; staying attached lets a later signal reach the
// callback again.
gboolean onEndSignal(gpointer data) {
  const auto* watch = static_cast<const Watch*>(data);
  if (g_onSignal) g_onSignal(watch->name);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watchEndSignals(std::function<void(const char* name)> onSignal) {
  // Clears any earlier watch first, so a second call never attaches a signal twice.
  stopWatchingEndSignals();
  g_onSignal = std::move(onSignal);
  for (Watch& watch : g_watches) {
    // One ignored when the program started (nohup) stays ignored.
    if (zelvane::signalIgnored(watch.signal)) continue;
    watch.source = g_unix_signal_add(watch.signal, &onEndSignal, &watch);
  }
}

void stopWatchingEndSignals() {
  for (Watch& watch : g_watches) {
    if (watch.source != 0) g_source_remove(watch.source);
    watch.source = 0;
  }
  g_onSignal = nullptr;
}

void closeModalDialogs() {
  GList* windows = gtk_window_list_toplevels();
  std::vector<GtkDialog*> dialogs;
  for (GList* each = windows; each; each = each->next)
    if (GTK_IS_DIALOG(each->data) && gtk_window_get_modal(GTK_WINDOW(each->data)))
      dialogs.push_back(GTK_DIALOG(each->data));
  g_list_free(windows);
  // Answered only after the list is freed, since answering a dialog may close windows.
  for (GtkDialog* dialog : dialogs) gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
}
