#pragma once
// What the engine instrument module needs of the application around it: a window for the
// engine's editor view, the GUI main loop's timers and descriptor watches, the owner of
// the file dialogs, the program's arguments and the user's message box. The GTK
// application implements it; tests put their own in its place. Every operation runs on
// the GUI thread.
#include <cstdint>
#include <string>

#include "MainLoopListeners.h"
#include "ZVK/Dialogs.h"

namespace zelvane {

class EditorWindow {
 public:
  virtual void present() = 0;
  virtual void setContentSize(int width, int height) = 0;
  virtual uint64_t getXWindow() = 0;  // the X11 id the engine view is embedded in
  virtual void placeEmbeddedWindow() = 0;

 protected:
  ~EditorWindow() = default;
};

class EditorHost {
 public:
  // The host keeps ownership of the window.
  virtual EditorWindow* openWindow(int x, int y, int width, int height, const std::string& title) = 0;
  virtual int startTimer(TimerListener* listener, int ms) = 0;
  virtual void stopTimer(TimerListener* listener, int id) = 0;
  virtual void watchFD(FDListener* listener, int fd) = 0;
  virtual void unwatchFD(FDListener* listener, int fd) = 0;
  virtual void setFileDialogManager(PFileDialogManager* manager) = 0;
  // The command-line arguments, the program name first; false when none were handed over.
  virtual bool getAppArguments(StringList& arguments) = 0;
  // A message for the user in the information box, which stays until dismissed. The
  // application keeps one that comes while it starts for its one start-up box.
  virtual void tellUser(const std::string& title, const std::string& text);
  // Waits until the user has closed every message box, for the last word of a program
  // that cannot go on. False when the program was asked to end first (a signal to end,
  // which the application hears through its main loop).
  virtual bool waitForMessageBoxes();

 protected:
  ~EditorHost() = default;
};

// The process's host; null until the application sets it.
EditorHost* editorHost();
void setEditorHost(EditorHost* host);

}  // namespace zelvane
