#pragma once
// The two interfaces through which the GTK shell hands decisions to the program: the
// application delegate (start, quit, menu commands) and the listener of a window's
// events. Every operation has a safe default and runs on the GUI thread.
#include <cstdint>
#include <string>
#include <utility>

#include "ZVK/Dialogs.h"

class AppWindow;

class DelegateAdapter {
 public:
  DelegateAdapter(std::string name, std::string version, std::string id)
      : name_(std::move(name)), version_(std::move(version)), id_(std::move(id)) {}
  virtual ~DelegateAdapter() = default;
  DelegateAdapter(const DelegateAdapter&) = delete;
  DelegateAdapter& operator=(const DelegateAdapter&) = delete;

  const std::string& getName() const { return name_; }
  const std::string& getVersion() const { return version_; }
  const std::string& getId() const { return id_; }

  virtual void onStart() {}
  virtual void onQuit() {}
  virtual bool canQuit() { return true; }
  virtual void onAbout() {}
  virtual bool canAbout() { return true; }
  virtual void onPreferences() {}
  virtual bool canPreferences() { return true; }
  virtual bool canOpen() { return true; }
  virtual void onOpen() {}
  virtual bool canSaveAs() { return true; }
  virtual void onSaveAs() {}
  virtual bool canSaveAsDefault() { return true; }
  virtual void onSaveAsDefault() {}
  virtual void setFileDialogManager(zelvane::PFileDialogManager* /*manager*/) {}
  // A message for the user; by default at once, in a box that stays until dismissed.
  virtual void tellUser(const std::string& title, const std::string& text) {
    zelvane::launchInfoMessage(nullptr, title.c_str(), text.c_str(), false);
  }

 private:
  std::string name_;
  std::string version_;
  std::string id_;
};

using WindowSize = std::pair<int32_t, int32_t>;      // width, height
using WindowPosition = std::pair<int32_t, int32_t>;  // x, y

class WindowListenerAdapter {
 public:
  virtual void onResized(AppWindow* /*window*/, WindowSize /*size*/) {}
  virtual void onMoved(AppWindow* /*window*/, WindowPosition /*position*/) {}
  virtual void onMapped(AppWindow* /*window*/) {}
  virtual void onClosed(AppWindow* /*window*/) {}
  virtual void onFocusIn(AppWindow* /*window*/) {}
  virtual void onFocusOut(AppWindow* /*window*/) {}

 protected:
  ~WindowListenerAdapter() = default;
};
