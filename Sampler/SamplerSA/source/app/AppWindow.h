#pragma once
// One top-level window of the program. It keeps a 25-pixel band at its top for the menu
// bar and places the embedded engine view below it; every X child window created inside
// it is mapped and told it is embedded (XEMBED). Sizes and positions are X pixels: the
// toolkit's scale factor is read and disregarded. GUI thread only.
#include <gtkmm.h>

#include <cstdint>
#include <memory>
#include <string>

#include "DelegateAdapter.h"
#include "EditorHost.h"

class AppWindow final : public zelvane::EditorWindow {
 public:
  static constexpr int kMenuBand = 25;

  // Sets the window up at (x, y) with room for content of width x height, adds it to the
  // toolkit application and realises it.
  AppWindow(int x, int y, int width, int height, WindowListenerAdapter* listener);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // zelvane::EditorWindow
  void present() override;
  void setContentSize(int width, int height) override;
  uint64_t getXWindow() override;  // 0 without a toolkit window
  void placeEmbeddedWindow() override;

  void move(int x, int y);
  // The remembered values while the window is not shown, else the toolkit's.
  WindowSize getSize();
  WindowPosition getPosition();
  void hide();
  // Closes the toolkit window, then tells the listener.
  void close();
  void setTitle(const std::string& title);
  void addListener(WindowListenerAdapter* listener) { listener_ = listener; }
  void removeListener(WindowListenerAdapter* listener) {
    if (listener_ == listener) listener_ = nullptr;
  }

  Gtk::ApplicationWindow& widget() { return *window_; }
  bool isShown() const { return shown_; }

 private:
  double getScaleFactor();
  void addMenuActions();
  bool onConfigure(GdkEventConfigure* event);
  bool onDelete(GdkEventAny* event);

  WindowPosition position_{0, 0};
  WindowSize size_{0, 0};
  bool shown_ = false;
  bool sizePending_ = false;
  WindowListenerAdapter* listener_ = nullptr;
  std::unique_ptr<Gtk::ApplicationWindow> window_;
};
