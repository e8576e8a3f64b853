#pragma once
// The program's answers to the shell: it starts and stops the program's work through
// SamplerApplication, shows the About box and the preferences dialog, and destroys its
// window when the window is closed. While the program runs it gives the host core its
// idle turn, in which a vanished audio device is noticed. GUI thread only.
#include <memory>

#include "DelegateAdapter.h"
#include "EngineCommandFn.h"
#include "MainLoopListeners.h"
#include "SamplerApplication.h"

class MyApplication : public DelegateAdapter, public WindowListenerAdapter, public TimerListener {
 public:
  static constexpr int kIdleIntervalMs = 500;

  explicit MyApplication(EngineCommandFn command);

  void onStart() override;
  void onQuit() override;
  void onAbout() override;
  void onPreferences() override;
  void onOpen() override;
  void onSaveAs() override;
  void onSaveAsDefault() override;
  void setFileDialogManager(zelvane::PFileDialogManager* manager) override;
  void tellUser(const std::string& title, const std::string& text) override;
  void onClosed(AppWindow* window) override;
  void onTimer(int id) override;  // the host core's idle turn

  zelvane::samplerapp::SamplerApplication* getSamplerApplication() const { return sampler_.get(); }

 private:
  EngineCommandFn command_;
  std::unique_ptr<zelvane::samplerapp::SamplerApplication> sampler_;  // made by onStart
  int idleTimer_ = -1;
};
