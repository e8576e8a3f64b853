// The engine's editor view, embedded in the host's X11 window.
#include <cstring>

#include "BoundaryGuard.h"
#include "ClapPlugin.h"

namespace zelvane {

namespace {

bool isX11(const char* api) { return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }

// The engine's view lives inside the host's window only: no floating window ever shows.
bool gui_is_api_supported(const clap_plugin_t*, const char* api, bool isFloating) {
  return isX11(api) && !isFloating;
}

bool gui_get_preferred_api(const clap_plugin_t*, const char** api, bool* isFloating) {
  // Both out-pointers must be present; the answer is always an embedded X11 view.
  if (!api || !isFloating) return false;
  *api = CLAP_WINDOW_API_X11;
  *isFloating = false;
  return true;
}

// Creation only checks the window API; the view itself opens later in gui_set_parent, once the
// host's window is known.
bool gui_create(const clap_plugin_t*, const char* api, bool isFloating) { return isX11(api) && !isFloating; }

void gui_destroy(const clap_plugin_t* plugin) {
  // Destroy shares the close path with my_plug_close_editor, which also drops the host timers and
  // watched descriptors the editor registered.
  if (my_plug_t* plug = plugOf(plugin)) my_plug_close_editor(plug);
}

// Any scale is accepted and ignored; the view keeps the size the engine reports.
bool gui_set_scale(const clap_plugin_t*, double) { return true; }

bool gui_get_size(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !plug->wrapper || !width || !height) return false;
  int32_t viewWidth = 0;
  int32_t viewHeight = 0;
  // The size is asked of the engine on every call, with no cached copy kept here.
  if (!plug->wrapper->getEditorSize(&viewWidth, &viewHeight)) return false;
  *width = static_cast<uint32_t>(viewWidth);
  *height = static_cast<uint32_t>(viewHeight);
  return true;
}

// The view has a fixed size: every resize query is refused, and size changes start only from the
// engine, through the host's request_resize.
bool gui_can_resize(const clap_plugin_t*) { return false; }
bool gui_get_resize_hints(const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; }
bool gui_adjust_size(const clap_plugin_t*, uint32_t*, uint32_t*) { return false; }
bool gui_set_size(const clap_plugin_t*, uint32_t, uint32_t) { return false; }

bool gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !plug->wrapper || !window) return false;
  // The parent is remembered before opening and cleared again by my_plug_close_editor.
  plug->editorParent = window;
  // openEditor takes its arguments by address: the instance as owner and the host's X11 window id
  // as a 64-bit value.
  void* owner = plug;
  uint64_t parent = window->x11;
  return plug->wrapper->openEditor(&owner, &parent, false);
}

bool gui_set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }
void gui_suggest_title(const clap_plugin_t*, const char*) {}
// Show and hide report success without acting on the view.
bool gui_show(const clap_plugin_t*) { return true; }
bool gui_hide(const clap_plugin_t*) { return true; }

}  // namespace

void my_plug_close_editor(my_plug_t* plug) {
  // The view hands its timers and descriptors back through the engine's callback as it
  // closes; whatever it kept goes all the same.
  if (plug->wrapper) plug->wrapper->closeEditor();
  plug->editorParent = nullptr;
  const ClapHostExtensions& ext = plug->hostExtensions;
  // Each host timer id in the map is unregistered, and then the map is cleared; without the timer
  // extension the ids are only dropped.
  if (ext.timer)
    for (const auto& [hostTimer, engineTimer] : plug->timerMap) ext.timer->unregister_timer(plug->host, hostTimer);
  plug->timerMap.clear();
  // The watched descriptors follow the same rule: they are unregistered only when the host offers
  // the descriptor extension, and the set is cleared either way.
  if (ext.posixFd)
    for (const int32_t fd : plug->watchedFds) ext.posixFd->unregister_fd(plug->host, fd);
  plug->watchedFds.clear();
}

// Every entry is wrapped in guarded, in the order of the clap_plugin_gui_t fields.
const clap_plugin_gui_t kClapGui = {
    guarded<gui_is_api_supported>, guarded<gui_get_preferred_api>, guarded<gui_create>,
    guarded<gui_destroy>,          guarded<gui_set_scale>,         guarded<gui_get_size>,
    guarded<gui_can_resize>,       guarded<gui_get_resize_hints>,  guarded<gui_adjust_size>,
    guarded<gui_set_size>,         guarded<gui_set_parent>,        guarded<gui_set_transient>,
    guarded<gui_suggest_title>,    guarded<gui_show>,              guarded<gui_hide>,
};

}  // namespace zelvane
