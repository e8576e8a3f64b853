/*
 * Keeps the process's one application shell: it owns the windows it opens, which are deleted with
 * it unless forgotten first, and the delegate, to which each menu command is dispatched by its
 * menu and item names as a query or an action. setDelegate and the callbacks must come before
 * start, since adding the default menus calls the menus-changed callback and start then calls the
 * delegate.
 */
#include "Application.h"

#include <glib.h>

#include <algorithm>

#include "AppWindow.h"
#include "EngineCommand.h"

Application& Application::instance() {
  // Built on the first call and destroyed at exit, which deletes the windows still held.
  static Application application;
  return application;
}

Application::~Application() {
  for (AppWindow* window : windows_) delete window;
}

// reset deletes any delegate set before.
void Application::setDelegate(DelegateAdapter* delegate) { delegate_.reset(delegate); }

void Application::start(std::function<void()> quitCallback, std::function<void()> menusChangedCallback) {
  quitCallback_ = std::move(quitCallback);
  menusChangedCallback_ = std::move(menusChangedCallback);
  addDefaultMenus();
  if (delegate_) delegate_->onStart();
}

void Application::addMenuItem(const std::string& menu, const std::string& item, int16_t key) {
  // When the shared ::addMenuItem returns false, nothing is announced.
  if (!::addMenuItem(menus_, menu, item, key)) return;
  if (menusChangedCallback_) menusChangedCallback_();
}

void Application::addDefaultMenus() {
  addMenuItem("Application", "About", 0);
  addMenuItem("Application", "Preferences", 0);
  addMenuItem("Application", "Quit", 'q');
  addMenuItem("File", "Open", 0);
  addMenuItem("File", "Saveas", 0);
  addMenuItem("File", "Saveasdefault", 0);
}

bool Application::menuCommand(const std::string& menu, const std::string& item, bool query) {
  // Without a delegate every query keeps the base class's answer and nothing runs.
  DelegateAdapter fallback("", "", "");
  DelegateAdapter& delegate = delegate_ ? *delegate_ : fallback;
  // Both names must match exactly, letter case included.
  const auto is = [&](const char* m, const char* i) { return menu == m && item == i; };
  if (is("Application", "Quit")) {
    if (query) return delegate.canQuit();
    // quit asks the delegate's canQuit again before it acts.
    quit();
  } else if (is("Application", "About")) {
    if (query) return delegate.canAbout();
    delegate.onAbout();
  } else if (is("Application", "Preferences")) {
    if (query) return delegate.canPreferences();
    delegate.onPreferences();
  } else if (is("File", "Open")) {
    if (query) return delegate.canOpen();
    delegate.onOpen();
  } else if (is("File", "Saveas")) {
    if (query) return delegate.canSaveAs();
    delegate.onSaveAs();
  } else if (is("File", "Saveasdefault")) {
    if (query) return delegate.canSaveAsDefault();
    delegate.onSaveAsDefault();
  } else {
    // An unknown pair gives false, whether queried or run.
    return false;
  }
  return true;
}

// A Quit issued again while the callback runs (from a nested loop) does nothing.
void Application::quit() {
  if (quitting_) return;
  // Without a delegate nothing vetoes the quit.
  if (delegate_ && !delegate_->canQuit()) return;
  quitting_ = true;
  // Stays set after the callback returns; waitForMessageBoxes reads it to end its wait.
  quitAsked_ = true;
  if (quitCallback_) quitCallback_();
  quitting_ = false;
}

bool Application::forgetWindow(AppWindow* window) {
  const auto found = std::find(windows_.begin(), windows_.end(), window);
  if (found == windows_.end()) return false;
  // Only the pointer is dropped; the caller now owns the window.
  windows_.erase(found);
  return true;
}

zelvane::EditorWindow* Application::openWindow(int x, int y, int width, int height, const std::string& title) {
  // Windows take the listener set at this moment; a later setWindowListener does not reach them.
  auto* window = new AppWindow(x, y, width, height, windowListener_);
  windows_.push_back(window);
  window->setTitle(title);
  return window;
}

void Application::setFileDialogManager(zelvane::PFileDialogManager* manager) {
  if (delegate_) delegate_->setFileDialogManager(manager);
}

void Application::tellUser(const std::string& title, const std::string& text) {
  if (delegate_) {
    delegate_->tellUser(title, text);
    return;
  }
  EditorHost::tellUser(title, text);
}

bool Application::waitForMessageBoxes() {
  return zelvane::waitForMessageBox([this] {
    // What is ready now, a signal to end among it; bounded, so that a source that is
    // always ready cannot keep the box from being looked at again.
    constexpr int kMostDispatchesPerLook = 64;
    // The call does not block and returns false when nothing was ready, which ends the loop early;
    // with 100 events ready, 64 are served before quitAsked_ is looked at.
    for (int dispatched = 0; dispatched < kMostDispatchesPerLook && g_main_context_iteration(nullptr, FALSE);
         ++dispatched) {
    }
    return quitAsked_;
  });
}

bool Application::getAppArguments(zelvane::StringList& arguments) {
  // False without an engine command or when it does not answer OK.
  return command_ && command_(KX_ENGINE_APP_ARGUMENTS_GET, &arguments, nullptr, 0, 0, 0, 0.0f) == KX_ENGINE_RESULT_OK;
}
