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

// With audio stopped, the devices are listed anew, so that a sound server started since
// the program is offered.
TEST_F(PreferencesDialogTest, AudioStopsWhileTheDialogIsOpenAndStartsWhenItGoes) {
  for (const bool playing : {true, false}) {
    SCOPED_TRACE(playing ? "playing" : "stopped");
    core().calls.clear();
    core().playing = playing;
    {
      AudioMIDIPreferencesDialog dialog(&fakeCommand);
      const std::vector<int32_t> opening =
          playing ? std::vector<int32_t>{KX_ENGINE_AUDIO_ISPLAYING, KX_ENGINE_AUDIO_STOP, KX_ENGINE_AUDIODEVICE_RESCAN}
                  : std::vector<int32_t>{KX_ENGINE_AUDIO_ISPLAYING, KX_ENGINE_AUDIODEVICE_RESCAN};
      EXPECT_EQ(core().commands(), opening);
      EXPECT_FALSE(core().playing);
    }
    EXPECT_EQ(core().commands().back(), KX_ENGINE_AUDIO_START);
    EXPECT_TRUE(core().playing);
  }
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

TEST_F(PreferencesDialogTest, EveryChoiceActsAtOnce) {
  AudioMIDIPreferencesDialog dialog(&fakeCommand);
  dialog.build();
  const std::vector<Gtk::MenuButton*> menus = buttons(dialog);
  ASSERT_EQ(menus.size(), 4u);
  core().calls.clear();
  EXPECT_FALSE(dialog.audioChosen());
  EXPECT_FALSE(dialog.midiChosen());

  item(menus[0], "USB Keys")->set_active(false);
  item(menus[0], "Midi Through Port-0")->set_active(true);
  EXPECT_EQ(core().callsOf(KX_ENGINE_MIDIDEVICE_ENABLE),
            (std::vector<Call>{{KX_ENGINE_MIDIDEVICE_ENABLE, 2, -1, 1}, {KX_ENGINE_MIDIDEVICE_ENABLE, 0, 1, 1}}));
  EXPECT_TRUE(dialog.midiChosen()) << "what is in use now is what the user wants stored";
  EXPECT_FALSE(dialog.audioChosen());

  // Another device: its rates and sizes replace the earlier ones.
  item(menus[1], "ALSA hw:0")->set_active(true);
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SET), (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SET, 3, 0, 0}}));
  EXPECT_TRUE(dialog.audioChosen());
  std::vector<std::string> rates, sizes;
  for (const Entry& e : entries(menus[2])) rates.push_back(e.label);
  for (const Entry& e : entries(menus[3])) sizes.push_back(e.label);
  EXPECT_EQ(rates, (std::vector<std::string>{"44100 Hz", "96000 Hz"}));
  EXPECT_EQ(sizes, std::vector<std::string>{"256"});

  item(menus[2], "96000 Hz")->set_active(true);
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SETTINGS),
            (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SETTINGS, 96000, 1024, 0}}));
  core().failing[KX_ENGINE_AUDIODEVICE_SETTINGS] = KX_ENGINE_RESULT_FAILED;  // refused: nothing shown
  item(menus[2], "44100 Hz")->set_active(true);
  EXPECT_TRUE(item(menus[2], "44100 Hz")->get_active()) << "the item stays as the user set it";
  core().failing.clear();
  core().rate = 44100;
  item(menus[1], "JACK system")->set_active(true);
  item(menus[3], "128")->set_active(true);
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SETTINGS).back(), (Call{KX_ENGINE_AUDIODEVICE_SETTINGS, 44100, 128, 0}));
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
  core().calls.clear();
  first->activate();  // what a click does
  EXPECT_EQ(core().callsOf(KX_ENGINE_AUDIODEVICE_SET), (std::vector<Call>{{KX_ENGINE_AUDIODEVICE_SET, 3, 0, 0}}));
  EXPECT_TRUE(dialog.audioChosen());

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
  }
}

}  // namespace
