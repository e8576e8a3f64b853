// The signals that ask the program to end arrive through the main loop, and modal
// dialogs can be closed so that the main loop the program ends through is reached.
#include "EndSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include <string>
#include <vector>

#include "GtkDisplay.h"
#include "MainLoopRunner.h"
#include "RunTool.h"

using namespace app_test;

namespace {

TEST(EndSignals, EachSignalArrivesThroughTheMainLoopByName) {
  // As a program started from a desktop has them, whatever the test runner ignores.
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) ASSERT_NE(signal(number, SIG_DFL), SIG_ERR);
  std::vector<std::string> received;
  watchEndSignals([&](const char* name) { received.emplace_back(name); });
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) raise(signal);
  // Nothing happens inside the signal handler itself: only the main loop delivers.
  EXPECT_TRUE(received.empty());
  EXPECT_TRUE(main_loop_test::runUntil([&] { return received.size() == 3; }));
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{"SIGHUP", "SIGINT", "SIGTERM"}));
  stopWatchingEndSignals();

  // Afterwards the signals act as without the watch again.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction action {};
    ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
  }
}

// A signal ignored when the program started (a hang-up under nohup) stays ignored; the
// others are watched all the same.
TEST(EndSignals, ASignalIgnoredAtStartStaysIgnored) {
  ASSERT_NE(signal(SIGTERM, SIG_DFL), SIG_ERR);
  ASSERT_NE(signal(SIGHUP, SIG_IGN), SIG_ERR);
  std::vector<std::string> received;
  watchEndSignals([&](const char* name) { received.emplace_back(name); });
  struct sigaction action {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
  raise(SIGHUP);
  raise(SIGTERM);
  EXPECT_TRUE(main_loop_test::runUntil([&] { return !received.empty(); }));
  EXPECT_EQ(received, (std::vector<std::string>{"SIGTERM"}));
  stopWatchingEndSignals();
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_IGN) << "still ignored once the watch is over";
  signal(SIGHUP, SIG_DFL);
}

TEST(EndSignals, ModalDialogsAreClosedAsIfTheUserHadClosedThem) {
  if (!testing_support::toolAvailable("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(openGtkDisplay()) << "no X server for GTK";
  Gtk::Dialog modal("Audio/MIDI Preferences", true);
  Gtk::Window plain;
  plain.show();
  // The dialog runs its own loop, as the preferences do; the signal comes while it runs.
  Glib::signal_timeout().connect_once([] { closeModalDialogs(); }, 10);
  EXPECT_EQ(modal.run(), Gtk::RESPONSE_DELETE_EVENT);
  EXPECT_TRUE(plain.get_visible()) << "other windows stay";
}

}  // namespace
