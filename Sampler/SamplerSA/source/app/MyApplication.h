#pragma once
// The program's answers to the shell: it starts and stops the program's work through
// SamplerApplication, shows the About box and the preferences dialog, and destroys its
// window when the window is closed. GUI thread only.
#include <memory>

#include "DelegateAdapter.h"
#include "EngineCommandFn.h"
#include "SamplerApplication.h"

class MyApplication : public DelegateAdapter, public WindowListenerAdapter {
 public:
  explicit MyApplication(EngineCommandFn command);

  void onStart() override;
  void onQuit() override;
  void onAbout() override;
  void onPreferences() override;
  void onOpen() override;
  void onSaveAs() override;
  void onSaveAsDefault() override;
  void setFileDialogManager(zelvane::PFileDialogManager* manager) override;
  void onClosed(AppWindow* window) override;

  zelvane::samplerapp::SamplerApplication* getSamplerApplication() const { return sampler_.get(); }

 private:
  EngineCommandFn command_;
  std::unique_ptr<zelvane::samplerapp::SamplerApplication> sampler_;  // made by onStart
};
