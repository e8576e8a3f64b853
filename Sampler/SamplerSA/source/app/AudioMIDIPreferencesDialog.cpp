/*
 * Builds a dialog of four menu buttons whose menus are filled from the host core through
 * count-then-fill command pairs. Each handler reads what is in use, ignores a choice that changes
 * nothing, stops audio, sends the new setting, refills both value menus from what the host core
 * then reports and tells the listener. Rescanning and following the device happen on construction
 * only when audio is silent; the destructor starts audio whenever it is silent.
 */
#include "AudioMIDIPreferencesDialog.h"

#include <algorithm>
#include <string>

#include "EngineCommand.h"
#include "HostApiName.h"

namespace {

constexpr int kPadding = 10;

std::string hostApiPrefix(int32_t code) {
  const std::string name = hostApiName(code);
  // A host API code with no name gives the prefix "something ".
  return (name.empty() ? "something" : name) + " ";
}

template <size_t N>
std::string nameOf(const char (&field)[N]) {
  // Copies up to the first NUL, or all N characters when the field has none.
  return std::string(field, std::find(field, field + N, '\0'));
}

}  // namespace

AudioMIDIPreferencesDialog::AudioMIDIPreferencesDialog(EngineCommandFn engineCommand)
    : command_(engineCommand), dialog_("Audio/MIDI Preferences", true) {
  if (isPlaying()) return;
  // Listing anew needs PortAudio restarted, which a playing stream forbids; without audio
  // the user may well have started a sound server since.
  command(KX_ENGINE_AUDIODEVICE_RESCAN);
  // A sound server started again since may run at another rate.
  followDevice();
}

// Audio starts again when a choice stopped it, or when it did not play before the dialog
// opened; audio that plays on untouched is left alone.
AudioMIDIPreferencesDialog::~AudioMIDIPreferencesDialog() {
  // A stop from stopForChange leaves audio silent here, so it starts again.
  if (!isPlaying()) command(KX_ENGINE_AUDIO_START);
}

bool AudioMIDIPreferencesDialog::isPlaying() const {
  uint8_t playing = 0;
  // A failed query counts as not playing.
  return command(KX_ENGINE_AUDIO_ISPLAYING, &playing) == KX_ENGINE_RESULT_OK && playing != 0;
}

void AudioMIDIPreferencesDialog::stopForChange() {
  if (isPlaying()) command(KX_ENGINE_AUDIO_STOP);
}

int32_t AudioMIDIPreferencesDialog::command(int32_t number, void* p, uint32_t* out, int32_t a, int32_t b,
                                            int32_t c) const {
  // The last argument is always 0.0f here.
  return command_(number, p, out, a, b, c, 0.0f);
}

int AudioMIDIPreferencesDialog::run() {
  build();
  // Returns the response id, kOKResponse when OK was pressed.
  return dialog_.run();
}

void AudioMIDIPreferencesDialog::build() {
  Gtk::Box* content = dialog_.get_content_area();
  content->set_margin_top(kPadding);
  content->set_margin_bottom(kPadding);
  content->set_margin_start(kPadding);
  content->set_margin_end(kPadding);
  // Each button is paired with its menu, label and fill method, so the loop below treats all four
  // alike.
  const struct {
    Gtk::MenuButton& button;
    Gtk::Menu& menu;
    const char* label;
    void (AudioMIDIPreferencesDialog::*fill)();
  } buttons[] = {
      {midiButton_, midiMenu_, "MIDI Devices", &AudioMIDIPreferencesDialog::fillMIDIDevices},
      {audioButton_, audioMenu_, "Audio Device", &AudioMIDIPreferencesDialog::fillAudioDevices},
      {rateButton_, sampleRateMenu_, "Sample Rate", &AudioMIDIPreferencesDialog::fillSampleRates},
      {sizeButton_, bufferSizeMenu_, "Buffer Size", &AudioMIDIPreferencesDialog::fillBufferSizes},
  };
  for (const auto& entry : buttons) {
    entry.button.set_label(entry.label);
    entry.button.set_popup(entry.menu);
    content->pack_start(entry.button, Gtk::PACK_EXPAND_PADDING, kPadding);
    (this->*entry.fill)();
    entry.button.show();
  }
  dialog_.add_button("OK", kOKResponse);
}

void AudioMIDIPreferencesDialog::fillMIDIDevices() {
  uint32_t count = 0;
  // The first call, with no buffer, only gives the count; a failure or a zero count shows the note
  // instead.
  if (command(KX_ENGINE_MIDIDEVICE_LIST, nullptr, &count) != KX_ENGINE_RESULT_OK || count == 0) {
    sayNoMIDIInput();
    return;
  }
  std::vector<UsedMIDIDeviceEntry> used;
  // If this fails, used stays empty and no device shows as checked.
  command(KX_ENGINE_MIDIDEVICE_GETUSED, &used, nullptr, 0);
  std::vector<MIDIDeviceListEntry> devices(count, MIDIDeviceListEntry{});
  uint32_t filled = 0;
  if (command(KX_ENGINE_MIDIDEVICE_LIST, devices.data(), &filled, int32_t(count)) != KX_ENGINE_RESULT_OK) {
    sayNoMIDIInput();
    return;
  }
  // Keeps at most count entries: count 3 with 2 filled leaves 2.
  devices.resize(std::min(filled, count));
  for (const MIDIDeviceListEntry& device : devices) {
    auto item = std::make_unique<Gtk::CheckMenuItem>(nameOf(device.name));
    const bool inUse = std::any_of(used.begin(), used.end(), [&](const UsedMIDIDeviceEntry& u) { return u.id == device.id; });
    item->set_active(inUse);
    // The raw pointer stays valid because the item is held in midiItems_ for the dialog's life.
    Gtk::CheckMenuItem* raw = item.get();
    const int32_t id = device.id;
    item->signal_toggled().connect([this, raw, id] { onMIDIDeviceToggled(raw, id); });
    midiMenu_.append(*item);
    item->show();
    midiItems_.push_back(std::move(item));
  }
}

// An empty menu would pop up as a bare strip: it says why there is nothing to choose.
void AudioMIDIPreferencesDialog::sayNoMIDIInput() {
  std::string problem;
  command(KX_ENGINE_MIDIDEVICE_PROBLEM_GET, &problem);
  const std::string text = "No MIDI input is available" + (problem.empty() ? "." : ": " + problem + ".");
  midiNote_ = std::make_unique<Gtk::MenuItem>(text);
  midiNote_->set_sensitive(false);
  midiMenu_.append(*midiNote_);
  midiNote_->show();
}

void AudioMIDIPreferencesDialog::onMIDIDeviceToggled(Gtk::CheckMenuItem* item, int32_t id) {
  // The second number is 1 when the item is checked and -1 when it is unchecked.
  command(KX_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, id, item->get_active() ? 1 : -1, 1);
  if (choiceListener_) choiceListener_(Choice::MIDIInputs);
}

void AudioMIDIPreferencesDialog::fillAudioDevices() {
  uint32_t count = 0;
  if (command(KX_ENGINE_AUDIODEVICE_LIST, nullptr, &count) != KX_ENGINE_RESULT_OK || count == 0) return;
  // A std::list keeps this group's address valid as later fills add more groups.
  Gtk::RadioMenuItem::Group& group = groups_.emplace_back();
  int32_t current = -1;
  // If the query fails, current stays -1 and no item is set active by it.
  command(KX_ENGINE_AUDIODEVICE_GET, &current);
  std::vector<AudioDeviceListEntry> devices(count, AudioDeviceListEntry{});
  uint32_t filled = 0;
  command(KX_ENGINE_AUDIODEVICE_LIST, devices.data(), &filled, int32_t(count));
  devices.resize(std::min(filled, count));
  for (const AudioDeviceListEntry& device : devices) {
    auto item = std::make_unique<Gtk::RadioMenuItem>(group, hostApiPrefix(device.hostApi) + nameOf(device.name));
    if (device.id == current) item->set_active(true);
    Gtk::RadioMenuItem* raw = item.get();
    const int32_t id = device.id;
    // Activation, not toggling: the first item of a group shows as chosen even when no
    // device is in use, and choosing it must still act.
    item->signal_activate().connect([this, raw, id] { onAudioDeviceToggled(raw, id); });
    audioMenu_.append(*item);
    item->show();
    audioItems_.push_back(std::move(item));
  }
}

void AudioMIDIPreferencesDialog::onAudioDeviceToggled(Gtk::RadioMenuItem* item, int32_t id) {
  int32_t current = -1;
  command(KX_ENGINE_AUDIODEVICE_GET, &current);
  // Choosing the device in use again does nothing, so audio keeps playing.
  if (!item->get_active() || id == current) return;
  stopForChange();
  command(KX_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, id);
  // Runs before the menus are refilled, so they show the rate and size adjusted to the new device.
  followDevice();
  audioChanged(Choice::AudioDevice);
}

std::vector<int32_t> AudioMIDIPreferencesDialog::listValues(int32_t listCommand) const {
  uint32_t count = 0;
  // A failed query or a zero count gives an empty list.
  if (command(listCommand, nullptr, &count) != KX_ENGINE_RESULT_OK || count == 0) return {};
  std::vector<int32_t> values(count, 0);
  uint32_t filled = 0;
  command(listCommand, values.data(), &filled, int32_t(count));
  values.resize(std::min(filled, count));
  return values;
}

// A device opens only at a rate and block size it offers: what it does not offer of the
// settings in use is replaced by its first value.
void AudioMIDIPreferencesDialog::followDevice() {
  const std::vector<int32_t> rates = listValues(KX_ENGINE_AUDIODEVICE_SAMPLERATE_LIST);
  const std::vector<int32_t> sizes = listValues(KX_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST);
  int32_t rate = 0;
  uint32_t size = 0;
  // With no rates offered or the settings unreadable, nothing is changed.
  if (rates.empty() || command(KX_ENGINE_AUDIODEVICE_SETTINGS_GET, &rate, &size) != KX_ENGINE_RESULT_OK) return;
  const auto offered = [](const std::vector<int32_t>& values, int32_t value) {
    // An empty list accepts any value, so sizes.front() below is reached only when sizes has
    // entries.
    return values.empty() || std::find(values.begin(), values.end(), value) != values.end();
  };
  // With 44100 and 48000 offered and 96000 in use, 44100 is taken; a size of 256 among 128 and 256
  // stays, and the settings are sent because the rate changed.
  const int32_t newRate = offered(rates, rate) ? rate : rates.front();
  const int32_t newSize = offered(sizes, int32_t(size)) ? int32_t(size) : sizes.front();
  if (newRate != rate || newSize != int32_t(size))
    command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, newRate, newSize);
}

// The menus show what the host core uses now, which the listener then stores.
void AudioMIDIPreferencesDialog::audioChanged(Choice choice) {
  // Both are refilled, since a device change alters both lists and the host core may have kept a
  // value other than the one chosen.
  fillSampleRates();
  fillBufferSizes();
  if (choiceListener_) choiceListener_(choice);
}

void AudioMIDIPreferencesDialog::fillSampleRates() { fillValues(sampleRateMenu_, sampleRateItems_, true); }

void AudioMIDIPreferencesDialog::fillBufferSizes() { fillValues(bufferSizeMenu_, bufferSizeItems_, false); }

void AudioMIDIPreferencesDialog::fillValues(Gtk::Menu& menu, std::vector<std::unique_ptr<Gtk::RadioMenuItem>>& items,
                                            bool rates) {
  // Emptying the menu first keeps old and new items from showing together.
  for (Gtk::Widget* child : menu.get_children()) menu.remove(*child);
  // Moved rather than destroyed, since the handler running this may belong to one of them.
  for (auto& item : items) replacedItems_.push_back(std::move(item));
  items.clear();
  // A new group keeps the new items apart from the removed ones.
  Gtk::RadioMenuItem::Group& group = groups_.emplace_back();

  const std::vector<int32_t> values =
      listValues(rates ? KX_ENGINE_AUDIODEVICE_SAMPLERATE_LIST : KX_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST);
  if (values.empty()) return;
  int32_t currentRate = 0;
  uint32_t currentSize = 0;
  command(KX_ENGINE_AUDIODEVICE_SETTINGS_GET, &currentRate, &currentSize);
  const int32_t current = rates ? currentRate : int32_t(currentSize);
  for (const int32_t value : values) {
    // Rates read like "48000 Hz"; buffer sizes are bare numbers.
    auto item = std::make_unique<Gtk::RadioMenuItem>(group, std::to_string(value) + (rates ? " Hz" : ""));
    // When the value in use is not among those listed, no item is set active here.
    if (value == current) item->set_active(true);
    Gtk::RadioMenuItem* raw = item.get();
    if (rates)
      item->signal_activate().connect([this, raw, value] { onSampleRateToggled(raw, value); });
    else
      item->signal_activate().connect([this, raw, value] { onBufferSizeToggled(raw, value); });
    menu.append(*item);
    item->show();
    items.push_back(std::move(item));
  }
  // Showing the popup menu itself here would keep its button from ever popping it up:
  // the items are shown one by one instead.
}

void AudioMIDIPreferencesDialog::onSampleRateToggled(Gtk::RadioMenuItem* item, int32_t rate) {
  int32_t currentRate = 0;
  uint32_t currentSize = 0;
  command(KX_ENGINE_AUDIODEVICE_SETTINGS_GET, &currentRate, &currentSize);
  // A choice equal to the rate in use stops nothing.
  if (!item->get_active() || rate == currentRate) return;
  stopForChange();
  // The buffer size in use is kept; only the rate changes.
  command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, rate, int32_t(currentSize));
  audioChanged(Choice::SampleRate);
}

void AudioMIDIPreferencesDialog::onBufferSizeToggled(Gtk::RadioMenuItem* item, int32_t size) {
  int32_t currentRate = 0;
  uint32_t currentSize = 0;
  command(KX_ENGINE_AUDIODEVICE_SETTINGS_GET, &currentRate, &currentSize);
  if (!item->get_active() || size == int32_t(currentSize)) return;
  stopForChange();
  // The sample rate in use is kept; only the size changes.
  command(KX_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, currentRate, size);
  // The refill shows the size the host core kept, which may differ from the one chosen.
  audioChanged(Choice::BufferSize);
}
