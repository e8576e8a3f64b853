#pragma once
// The modal "Audio/MIDI Preferences" dialog: MIDI inputs, audio device, sample rate and
// buffer size, each choice acting at once through the host core's commands. Audio is
// stopped while the dialog exists and started again when it goes; the audio devices are
// listed anew when it opens, so that a sound server started since is offered. The dialog
// keeps and writes no settings of its own. GUI thread only.
#include <gtkmm.h>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "EngineCommandFn.h"

class AudioMIDIPreferencesDialog {
 public:
  static constexpr int kOKResponse = 32;

  explicit AudioMIDIPreferencesDialog(EngineCommandFn engineCommand);
  ~AudioMIDIPreferencesDialog();
  AudioMIDIPreferencesDialog(const AudioMIDIPreferencesDialog&) = delete;
  AudioMIDIPreferencesDialog& operator=(const AudioMIDIPreferencesDialog&) = delete;

  // Builds the dialog and runs it until it is closed or OK is pressed.
  int run();
  // The building step of run alone, for a caller that runs the dialog itself.
  void build();
  Gtk::Dialog& dialog() { return dialog_; }
  // The user picked an audio device, sample rate or buffer size; MIDI inputs.
  bool audioChosen() const { return audioChosen_; }
  bool midiChosen() const { return midiChosen_; }

 private:
  int32_t command(int32_t number, void* p = nullptr, uint32_t* out = nullptr, int32_t a = 0, int32_t b = 0,
                  int32_t c = 0) const;
  void fillMIDIDevices();
  void fillAudioDevices();
  void fillSampleRates();
  void fillBufferSizes();
  // Refills one of the two value menus (sample rates or buffer sizes).
  void fillValues(Gtk::Menu& menu, std::vector<std::unique_ptr<Gtk::RadioMenuItem>>& items, bool rates);
  void onMIDIDeviceToggled(Gtk::CheckMenuItem* item, int32_t id);
  void onAudioDeviceToggled(Gtk::RadioMenuItem* item, int32_t id);
  void onSampleRateToggled(Gtk::RadioMenuItem* item, int32_t rate);
  void onBufferSizeToggled(Gtk::RadioMenuItem* item, int32_t size);

  EngineCommandFn command_;
  bool audioChosen_ = false;
  bool midiChosen_ = false;
  Gtk::Dialog dialog_;
  Gtk::MenuButton midiButton_, audioButton_, rateButton_, sizeButton_;
  Gtk::Menu midiMenu_, audioMenu_, sampleRateMenu_, bufferSizeMenu_;
  // Refilling a menu makes a new group; the earlier ones stay until the dialog goes.
  std::list<Gtk::RadioMenuItem::Group> groups_;
  // Declared after the menus, so that the items go first.
  std::vector<std::unique_ptr<Gtk::CheckMenuItem>> midiItems_;
  std::vector<std::unique_ptr<Gtk::RadioMenuItem>> audioItems_, sampleRateItems_, bufferSizeItems_;
};
