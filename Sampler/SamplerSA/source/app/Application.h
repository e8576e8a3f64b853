#pragma once
// The process's application shell: the windows it opened, its delegate, the menu
// definitions with their commands, and what the engine instrument module needs of its
// surroundings (a window, main-loop timers and watches, the file-dialog owner and the
// program's arguments). It knows nothing of audio. GUI thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ApplicationSources.h"
#include "DelegateAdapter.h"
#include "EditorHost.h"
#include "EngineCommandFn.h"
#include "Menus.h"

class AppWindow;

class Application : public ApplicationSources, public zelvane::EditorHost {
 public:
  static Application& instance();

  void setDelegate(DelegateAdapter* delegate);  // takes ownership
  DelegateAdapter* getDelegate() const { return delegate_.get(); }
  // The listener of windows opened from now on (the delegate's window side).
  void setWindowListener(WindowListenerAdapter* listener) { windowListener_ = listener; }
  // The host core's entry, through which the program's arguments are read back.
  void setEngineCommand(EngineCommandFn command) { command_ = command; }

  // Adds the default menus, then lets the delegate start the program.
  void start(std::function<void()> quitCallback, std::function<void()> menusChangedCallback);

  void addMenuItem(const std::string& menu, const std::string& item, int16_t key);
  void addDefaultMenus();
  const std::vector<Menu>& getMenus() const { return menus_; }

  // Runs (query false) or asks about (query true) the command of a menu item.
  bool menuCommand(const std::string& menu, const std::string& item, bool query);
  bool executeMenuCommand(const std::string& menu, const std::string& item) { return menuCommand(menu, item, false); }
  bool isMenuCommandEnabled(const std::string& menu, const std::string& item) { return menuCommand(menu, item, true); }
  bool executeMenuCommandIfEnabled(const std::string& menu, const std::string& item) {
    return isMenuCommandEnabled(menu, item) && executeMenuCommand(menu, item);
  }

  // Forgets the window (it stays alive); false when it is not one of ours.
  bool forgetWindow(AppWindow* window);
  const std::vector<AppWindow*>& getWindows() const { return windows_; }

  // zelvane::EditorHost
  zelvane::EditorWindow* openWindow(int x, int y, int width, int height, const std::string& title) override;
  int startTimer(TimerListener* listener, int ms) override { return ApplicationSources::startTimer(listener, ms); }
  void stopTimer(TimerListener* listener, int id) override { ApplicationSources::stopTimer(listener, id); }
  void watchFD(FDListener* listener, int fd) override { ApplicationSources::watchFD(listener, fd); }
  void unwatchFD(FDListener* listener, int fd) override { ApplicationSources::unwatchFD(listener, fd); }
  void setFileDialogManager(zelvane::PFileDialogManager* manager) override;
  bool getAppArguments(zelvane::StringList& arguments) override;
  void tellUser(const std::string& title, const std::string& text) override;
  // Serves the main loop meanwhile, so that a signal to end is heard; it asks to quit,
  // which ends the wait.
  bool waitForMessageBoxes() override;

  // The program uses instance(); tests make their own.
  Application() = default;
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

 private:
  void quit();

  std::vector<AppWindow*> windows_;  // owned
  std::unique_ptr<DelegateAdapter> delegate_;
  WindowListenerAdapter* windowListener_ = nullptr;
  EngineCommandFn command_ = nullptr;
  std::function<void()> quitCallback_;
  std::function<void()> menusChangedCallback_;
  std::vector<Menu> menus_;
  bool quitting_ = false;
  bool quitAsked_ = false;  // a Quit went through
};
