#pragma once
// The modal "Audio/MIDI Preferences" dialog: MIDI inputs, audio device, sample rate and
// buffer size, each choice acting at once through the host core's commands and reported
// to a listener, which stores it. Audio that plays goes on playing until a choice changes
// the device or its settings: it then stops, and starts again when the dialog goes, so
// that looking at the choices, or choosing what is in use, does not interrupt the sound
// (nor drop what other programs connected to it). Without audio, the devices are listed
// anew when the dialog opens, so that a sound server started since is offered, and audio
// starts when it goes. The menus show what the host core really uses: a device that does
// not offer the rate or block size in use brings its own, and a value the host core
// refused is not shown as chosen. With no MIDI input to offer, the MIDI menu says why.
// GUI thread only.
#include <gtkmm.h>

#include <cstdint>
#include <functional>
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
  // What a choice of the user was about.
  enum class Choice { MIDIInputs, AudioDevice, SampleRate, BufferSize };
  // Called after each choice the user made, once the host core has settled what it uses.
  void setChoiceListener(std::function<void(Choice)> listener) { choiceListener_ = std::move(listener); }

 private:
  int32_t command(int32_t number, void* p = nullptr, uint32_t* out = nullptr, int32_t a = 0, int32_t b = 0,
                  int32_t c = 0) const;
  // The sample rates or buffer sizes the device in use offers; none without a device.
  std::vector<int32_t> listValues(int32_t listCommand) const;
  void fillMIDIDevices();
  void sayNoMIDIInput();
  void fillAudioDevices();
  void fillSampleRates();
  void fillBufferSizes();
  // Refills one of the two value menus (sample rates or buffer sizes).
  void fillValues(Gtk::Menu& menu, std::vector<std::unique_ptr<Gtk::RadioMenuItem>>& items, bool rates);
  // Brings the host core's sample rate and block size to values the device in use offers.
  void followDevice();
  bool isPlaying() const;
  // Stops audio before a choice that changes the device or its settings.
  void stopForChange();
  void audioChanged(Choice choice);
  void onMIDIDeviceToggled(Gtk::CheckMenuItem* item, int32_t id);
  void onAudioDeviceToggled(Gtk::RadioMenuItem* item, int32_t id);
  void onSampleRateToggled(Gtk::RadioMenuItem* item, int32_t rate);
  void onBufferSizeToggled(Gtk::RadioMenuItem* item, int32_t size);

  EngineCommandFn command_;
  std::function<void(Choice)> choiceListener_;
  Gtk::Dialog dialog_;
  Gtk::MenuButton midiButton_, audioButton_, rateButton_, sizeButton_;
  Gtk::Menu midiMenu_, audioMenu_, sampleRateMenu_, bufferSizeMenu_;
  // Refilling a menu makes a new group; the earlier ones stay until the dialog goes.
  std::list<Gtk::RadioMenuItem::Group> groups_;
  // Declared after the menus, so that the items go first.
  std::vector<std::unique_ptr<Gtk::CheckMenuItem>> midiItems_;
  std::unique_ptr<Gtk::MenuItem> midiNote_;  // why there is no MIDI input to choose
  std::vector<std::unique_ptr<Gtk::RadioMenuItem>> audioItems_, sampleRateItems_, bufferSizeItems_;
  // Items replaced by a refill live on until the dialog goes: the refill may run from
  // the handler of one of them.
  std::vector<std::unique_ptr<Gtk::RadioMenuItem>> replacedItems_;
};
