// The preferences dialog against a scripted host core: what its menus list and mark, and
// the command each choice issues at once.
#include "AudioMIDIPreferencesDialog.h"

#include <gtest/gtest.h>

#include "AppSandbox.h"
#include "GtkDisplay.h"

using namespace app_test;

namespace {

struct Entry {
  std::string label;
  bool active;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* out) { *out << "{" << e.label << (e.active ? ", on}" : ", off}"); }

class PreferencesDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::toolAvailable("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(openGtkDisplay()) << "no X server for GTK";
    core().audio = {{3, 20, "hw:0", {44100, 96000}, {256}},
                    {5, 22, "system", {44100, 48000}, {128, 1024}},
                    {6, 21, "pulse", {48000}, {512}},
                    {8, 2, "Odd Card", {48000}, {64}}};
    core().device = 5;
    core().rate = 48000;
    core().blockSize = 1024;
    core().midi = {{0, "Midi Through Port-0"}, {2, "USB Keys"}};
    core().used = {{2, 1}};
  }
  static FakeHostCore& core() { return AppSandbox::core(); }

  // The dialog's menu buttons, in their order.
  static std::vector<Gtk::MenuButton*> buttons(AudioMIDIPreferencesDialog& dialog) {
    std::vector<Gtk::MenuButton*> found;
    for (Gtk::Widget* child : dialog.dialog().get_content_area()->get_children())
      if (auto* button = dynamic_cast<Gtk::MenuButton*>(child)) found.push_back(button);
    return found;
  }
  static std::vector<Gtk::CheckMenuItem*> items(Gtk::MenuButton* button) {
    std::vector<Gtk::CheckMenuItem*> found;
    for (Gtk::Widget* child : button->get_popup()->get_children())
      if (auto* item = dynamic_cast<Gtk::CheckMenuItem*>(child)) found.push_back(item);
    return found;
  }
  static std::vector<Entry> entries(Gtk::MenuButton* button) {
    std::vector<Entry> found;
    for (Gtk::CheckMenuItem* item : items(button)) found.push_back({item->get_label(), item->get_active()});
    return found;
  }
  static Gtk::CheckMenuItem* item(Gtk::MenuButton* button, const std::string& label) {
    for (Gtk::CheckMenuItem* each : items(button))
      if (each->get_label() == label) return each;
    return nullptr;
  }

  AppSandbox sandbox;
};

// Audio that plays is stopped only by a choice that changes the device or its settings,
// and is then started again when the dialog goes: looking, choosing MIDI inputs or
// choosing what is in use leave the stream (and what other programs connected to it)
// alone. Without audio, the devices are listed anew, so that a sound server started since
// the program is offered, and audio starts when the dialog goes.
TEST_F(PreferencesDialogTest, PlayingAudioIsStoppedOnlyByAChangeAndStartedAgainWhenTheDialogGoes) {
  struct Case {
    const char* name;
    bool playing;
    std::function<void(const std::vector<Gtk::MenuButton*>&)> choose;
    bool restarted;
  } cases[] = {
      {"playing, nothing chosen", true, [](const auto&) {}, false},
      {"playing, a MIDI input chosen", true,
       [](const auto& menus) { item(menus[0], "Midi Through Port-0")->set_active(true); }, false},
      {"playing, what is in use chosen", true,
       [](const auto& menus) {
         item(menus[1], "JACK system")->activate();
         item(menus[2], "48000 Hz")->activate();
         item(menus[3], "1024")->activate();
       },
       false},
      {"playing, another buffer size", true, [](const auto& menus) { item(menus[3], "128")->activate(); }, true},
      {"playing, another sample rate", true, [](const auto& menus) { item(menus[2], "44100 Hz")->activate(); }, true},
      {"playing, another device", true, [](const auto& menus) { item(menus[1], "PulseAudio pulse")->activate(); },
       true},
      {"stopped", false, [](const auto&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHostCore::reset();
    SetUp();
    core().playing = c.playing;
    const int32_t rateBefore = core().rate, sizeBefore = core().blockSize, deviceBefore = core().device;
    {
      AudioMIDIPreferencesDialog dialog(&fakeCommand);
      dialog.build();
      EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_RESCAN).size(), c.playing ? 0u : 1u);
      c.choose(buttons(dialog));
      EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIO_STOP).size(), c.playing && c.restarted ? 1u : 0u);
      const bool changed = core().rate != rateBefore || core().blockSize != sizeBefore || core().device != deviceBefore;
      EXPECT_EQ(changed, c.playing && c.restarted) << "a change is made, and only then";
    }
    EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIO_START).size(), c.restarted ? 1u : 0u);
    EXPECT_TRUE(core().playing);
  }
}

// With no MIDI input to offer, the menu says so and why, rather than popping up empty.
TEST_F(PreferencesDialogTest, WithoutAMIDIInputTheMenuSaysWhy) {
  core().midi.clear();
  core().used.clear();
  core().midiProblem = "the ALSA MIDI sequencer (/dev/snd/seq) could not be opened: No such file or directory";
  AudioMIDIPreferencesDialog dialog(&fakeCommand);
  dialog.build();
  const std::vector<Gtk::MenuButton*> menus = buttons(dialog);
  ASSERT_EQ(menus.size(), 4u);
  const std::vector<Gtk::Widget*> children = menus[0]->get_popup()->get_children();
  ASSERT_EQ(children.size(), 1u);
  auto* note = dynamic_cast<Gtk::MenuItem*>(children[0]);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->get_label(),
            "No MIDI input is available: the ALSA MIDI sequencer (/dev/snd/seq) could not be opened: No such file or "
            "directory.");
  EXPECT_FALSE(note->get_sensitive()) << "nothing to choose";
  EXPECT_TRUE(note->get_visible());
  EXPECT_TRUE(core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE).empty());
}

TEST_F(PreferencesDialogTest, TheMenusListEveryChoiceAndMarkTheCurrentOnes) {
  AudioMIDIPreferencesDialog dialog(&fakeCommand);
  dialog.build();
  EXPECT_EQ(dialog.dialog().get_title(), "Audio/MIDI Preferences");
  EXPECT_TRUE(dialog.dialog().get_modal());
  const std::vector<Gtk::MenuButton*> menus = buttons(dialog);
  ASSERT_EQ(menus.size(), 4u);
  std::vector<std::string> labels;
  for (Gtk::MenuButton* button : menus) labels.push_back(button->get_label());
  EXPECT_EQ(labels, (std::vector<std::string>{"MIDI Devices", "Audio Device", "Sample Rate", "Buffer Size"}));
  auto* ok = dynamic_cast<Gtk::Button*>(dialog.dialog().get_widget_for_response(AudioMIDIPreferencesDialog::kOKResponse));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->get_label(), "OK");

  EXPECT_EQ(entries(menus[0]), (std::vector<Entry>{{"Midi Through Port-0", false}, {"USB Keys", true}}));
  EXPECT_EQ(entries(menus[1]), (std::vector<Entry>{{"ALSA hw:0", false},
                                                   {"JACK system", true},
                                                   {"PulseAudio pulse", false},
                                                   {"something Odd Card", false}}));
  EXPECT_EQ(entries(menus[2]), (std::vector<Entry>{{"44100 Hz", false}, {"48000 Hz", true}}));
  EXPECT_EQ(entries(menus[3]), (std::vector<Entry>{{"128", false}, {"1024", true}}));
  // Building issues no change.
  for (int32_t change : {KX_ENGINE_AUDIODEVICE_SET, KX_ENGINE_AUDIODEVICE_SETTINGS, KX_ENGINE_MIDIDEVICE_ENABLE})
    EXPECT_TRUE(core().callsOf(change).empty()) << change;
}

TEST_F(PreferencesDialogTest, EveryChoiceActsAtOnceAndTheMenusShowWhatIsInUse) {
  AudioMIDIPreferencesDialog dialog(&fakeCommand);
  using Choice = AudioMIDIPreferencesDialog::Choice;
  std::vector<Choice> choices;
  dialog.setChoiceListener([&](Choice choice) { choices.push_back(choice); });
  dialog.build();
  const std::vector<Gtk::MenuButton*> menus = buttons(dialog);
  ASSERT_EQ(menus.size(), 4u);
  core().calls.clear();

  item(menus[0], "USB Keys")->set_active(false);
  item(menus[0], "Midi Through Port-0")->set_active(true);
  EXPECT_EQ(core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE),
            (std::vector<Call>{{KX_ENGINE_MIDIDEVICE_ENABLE, 2, -1, 1}, {KX_ENGINE_MIDIDEVICE_ENABLE, 0, 1, 1}}));
  EXPECT_EQ(choices, (std::vector<Choice>{Choice::MIDIInputs, Choice::MIDIInputs}))
      << "each one reported, to be stored at once";

  // Another device: it offers neither the rate nor the block size in use, so it brings
  // its own, and its rates and sizes replace the earlier ones.
  item(menus[1], "ALSA hw:0")->activate();
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SET), (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SET, 3, 0, 0}}));
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SETTINGS),
            (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SETTINGS, 44100, 256, 0}}));
  EXPECT_EQ(entries(menus[2]), (std::vector<Entry>{{"44100 Hz", true}, {"96000 Hz", false}}));
  EXPECT_EQ(entries(menus[3]), (std::vector<Entry>{{"256", true}}));
  EXPECT_EQ(choices.back(), Choice::AudioDevice);

  item(menus[2], "96000 Hz")->activate();
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SETTINGS).back(), (Call{KX_ENGINE_AUDIODEVICE_SETTINGS, 96000, 256, 0}));
  EXPECT_EQ(entries(menus[2]), (std::vector<Entry>{{"44100 Hz", false}, {"96000 Hz", true}}));
  // Refused: the menu goes on showing the rate in use, not the one the user picked.
  core().failing[KX_ENGINE_AUDIODEVICE_SETTINGS] = KX_ENGINE_RESULT_FAILED;
  item(menus[2], "44100 Hz")->activate();
  EXPECT_EQ(core().rate, 96000);
  EXPECT_EQ(entries(menus[2]), (std::vector<Entry>{{"44100 Hz", false}, {"96000 Hz", true}}));
  core().failing.clear();

  item(menus[1], "JACK system")->activate();
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SETTINGS).back(), (Call{KX_ENGINE_AUDIODEVICE_SETTINGS, 44100, 128, 0}));
  item(menus[3], "1024")->activate();
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SETTINGS).back(), (Call{KX_ENGINE_AUDIODEVICE_SETTINGS, 44100, 1024, 0}));
  EXPECT_EQ(entries(menus[3]), (std::vector<Entry>{{"128", false}, {"1024", true}}));
  // Each reported for what it was about: a device is stored with its settings, a rate or
  // a size alone.
  EXPECT_EQ(choices, (std::vector<Choice>{Choice::MIDIInputs, Choice::MIDIInputs, Choice::AudioDevice,
                                          Choice::SampleRate, Choice::SampleRate, Choice::AudioDevice,
                                          Choice::BufferSize}));
}

// A device chosen after the program started without one (a sound server started late),
// or a server that came back at another rate, opens at a rate it offers: the one its
// menu shows. The block size in use (the stored one) stays where the device offers it.
TEST_F(PreferencesDialogTest, TheDeviceOpensAtTheRateItsMenuShows) {
  struct Case {
    const char* name;
    int32_t deviceAtOpening;
    bool choose;
  } cases[] = {
      {"chosen after a start without audio", -1, true},
      {"in use, its server back at another rate", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    core().audio = {{3, 20, "hw:0", {44100, 96000}, {256}}, {5, 22, "system", {48000}, {128, 256, 512, 1024}}};
    core().device = c.deviceAtOpening;
    core().rate = 44100;  // the host core's own until a device was set
    core().blockSize = 256;
    core().playing = false;  // it could not play at a rate its server does not run at
    core().calls.clear();
    bool stored = false;
    {
      AudioMIDIPreferencesDialog dialog(&fakeCommand);
      dialog.setChoiceListener([&](AudioMIDIPreferencesDialog::Choice choice) {
        stored = choice == AudioMIDIPreferencesDialog::Choice::AudioDevice;
      });
      dialog.build();
      const std::vector<Gtk::MenuButton*> menus = buttons(dialog);
      ASSERT_EQ(menus.size(), 4u);
      if (c.choose) item(menus[1], "JACK system")->activate();
      EXPECT_EQ(core().device, 5);
      EXPECT_EQ(core().rate, 48000);
      EXPECT_EQ(core().blockSize, 256);
      EXPECT_EQ(entries(menus[2]), (std::vector<Entry>{{"48000 Hz", true}}));
      EXPECT_EQ(entries(menus[3]),
                (std::vector<Entry>{{"128", false}, {"256", true}, {"512", false}, {"1024", false}}));
      EXPECT_EQ(stored, c.choose);
    }
    EXPECT_TRUE(core().playing);
  }
}

// With no device in use the toolkit still shows the first device of the group as chosen;
// choosing it acts all the same, and choosing what is in use already sends nothing.
TEST_F(PreferencesDialogTest, ChoosingTheItemShownAsChosenActsWhenNothingIsInUse) {
  core().device = -1;
  AudioMIDIPreferencesDialog dialog(&fakeCommand);
  dialog.build();
  const std::vector<Gtk::MenuButton*> menus = buttons(dialog);
  ASSERT_EQ(menus.size(), 4u);
  Gtk::CheckMenuItem* first = item(menus[1], "ALSA hw:0");
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->get_active());
  bool chosen = false;
  dialog.setChoiceListener(
      [&](AudioMIDIPreferencesDialog::Choice choice) { chosen = choice == AudioMIDIPreferencesDialog::Choice::AudioDevice; });
  core().calls.clear();
  first->activate();  // what a click does
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SET), (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SET, 3, 0, 0}}));
  EXPECT_TRUE(chosen);

  core().calls.clear();
  core().rate = 44100;
  first->activate();
  Gtk::CheckMenuItem* rate = item(menus[2], "44100 Hz");  // the rate in use
  ASSERT_NE(rate, nullptr);
  rate->activate();
  EXPECT_TRUE(core().callsOf(KX_ENGINE_AUDIODEVICE_SET).empty());
  EXPECT_TRUE(core().callsOf(KX_ENGINE_AUDIODEVICE_SETTINGS).empty());
}

TEST_F(PreferencesDialogTest, MenusStayEmptyWhenThereIsNothingToList) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"no devices", [] {
         core().audio.clear();
         core().midi.clear();
         core().device = -1;
       }},
      {"listing refused", [] {
         for (int32_t list : {KX_ENGINE_AUDIODEVICE_LIST, KX_ENGINE_MIDIDEVICE_LIST, KX_ENGINE_AUDIODEVICE_SAMPLERATE_LIST,
                              KX_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST})
           core().failing[list] = KX_ENGINE_RESULT_FAILED;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    core().failing.clear();
    c.arrange();
    AudioMIDIPreferencesDialog dialog(&fakeCommand);
    dialog.build();
    for (Gtk::MenuButton* button : buttons(dialog)) EXPECT_TRUE(items(button).empty()) << button->get_label();
    EXPECT_EQ(buttons(dialog)[0]->get_popup()->get_children().size(), 1u) << "the MIDI menu says why it is empty";
  }
}

}  // namespace
