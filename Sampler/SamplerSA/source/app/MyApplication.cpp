/*
 * Answers the shell's requests mostly by forwarding them to the SamplerApplication it makes in
 * onStart, and each forwarding call checks that this object exists first. It also runs a repeating
 * timer that gives the host core its idle turn, and deletes a window once the window is closed.
 */
#include "MyApplication.h"

#include "AppWindow.h"
#include "Application.h"
#include "AudioMIDIPreferencesDialog.h"
#include "EngineCommand.h"
#include "EngineProtocol.h"
#include "GTKApplication.h"

MyApplication::MyApplication(EngineCommandFn command)
    : DelegateAdapter("simple_standalone", "1.0.0", "com.zelvane.korvix.MD"), command_(command) {}

void MyApplication::onStart() {
  Application::instance().setWindowListener(this);
  sampler_ = std::make_unique<zelvane::samplerapp::SamplerApplication>(command_);
  // Restores the stored devices and starts the host core's audio; the start-up messages for the
  // user appear as one box before this returns.
  sampler_->restoreDevices();
  // The id is kept so that onTimer can tell this timer from others and onQuit can stop it.
  idleTimer_ = Application::instance().startTimer(this, kIdleIntervalMs);
}

void MyApplication::onQuit() {
  if (idleTimer_ != -1) Application::instance().stopTimer(this, idleTimer_);
  idleTimer_ = -1;
  // saveDevices also stops audio and shuts the host core down, so the host core gets no command
  // after this.
  if (sampler_) sampler_->saveDevices();
}

void MyApplication::onTimer(int id) {
  // Only the timer started in onStart gives the host core its idle turn.
  if (id == idleTimer_) command_(KX_ENGINE_IDLE, nullptr, nullptr, 0, 0, 0, 0.0f);
}

void MyApplication::onAbout() {
  Gtk::AboutDialog about;
  about.set_version("2124");
  about.set_program_name(zelvane::fieldText(zelvane::kProductDescriptor.productName));
  about.set_comments(
      "This version number is for the standalone application,\nnot the product!\nSee settings tab for specific "
      "details.");
  about.set_modal(true);
  // run blocks in a nested loop until the box is closed.
  about.run();
}

void MyApplication::onPreferences() {
  {
    // The inner block destroys the dialog before tellIfAudioIsOff checks whether audio plays
    // again.
    AudioMIDIPreferencesDialog dialog(command_);
    // Each choice made in the dialog is stored at once, and only while the sampler exists.
    dialog.setChoiceListener([this](AudioMIDIPreferencesDialog::Choice choice) {
      if (!sampler_) return;
      switch (choice) {
        case AudioMIDIPreferencesDialog::Choice::MIDIInputs: sampler_->storeMIDIChoice(); break;
        case AudioMIDIPreferencesDialog::Choice::AudioDevice: sampler_->storeAudioChoice(); break;
        case AudioMIDIPreferencesDialog::Choice::SampleRate: sampler_->storeSampleRateChoice(); break;
        case AudioMIDIPreferencesDialog::Choice::BufferSize: sampler_->storeBufferSizeChoice(); break;
      }
    });
    dialog.run();
  }  // audio starts again as the dialog goes
  if (sampler_) sampler_->tellIfAudioIsOff();
}

void MyApplication::onOpen() {
  if (sampler_) sampler_->onLoadChunk();
}

void MyApplication::onSaveAs() {
  if (sampler_) sampler_->onSaveChunk();
}

void MyApplication::onSaveAsDefault() {
  if (sampler_) sampler_->saveDefaultDocument();
}

void MyApplication::setFileDialogManager(zelvane::PFileDialogManager* manager) {
  if (sampler_) sampler_->setFileDialogManager(manager);
}

void MyApplication::tellUser(const std::string& title, const std::string& text) {
  if (sampler_) {
    sampler_->tell(title, text);
    return;
  }
  // Before onStart has made the sampler, the message goes to the default box.
  DelegateAdapter::tellUser(title, text);
}

// Removing the last window from the toolkit application ends its run loop.
void MyApplication::onClosed(AppWindow* window) {
  // Forgotten first, so the Application holds no pointer to the window deleted below; the pointer
  // must not be used after the delete.
  Application::instance().forgetWindow(window);
  if (toolkitApplication()) toolkitApplication()->remove_window(window->widget());
  delete window;
}
