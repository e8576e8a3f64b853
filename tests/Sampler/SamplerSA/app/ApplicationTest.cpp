// The application shell without a display: the default menus, the commands they route to
// the delegate, Quit's checks, and the host side the engine module sees.
#include "Application.h"

#include <gtest/gtest.h>

#include "AppSandbox.h"

using namespace app_test;

namespace {

// Records each delegate call by name. allowQuit is the answer to canQuit, and answer is the reply
// to every other can* query, so one flag enables or disables all commands at once.
struct RecordingDelegate : DelegateAdapter {
  RecordingDelegate() : DelegateAdapter("name", "1", "com.example.test") {}
  std::vector<std::string> calls;
  bool allowQuit = true;
  bool answer = true;
  void onStart() override { calls.push_back("start"); }
  bool canQuit() override {
    calls.push_back("canQuit");
    return allowQuit;
  }
  void onAbout() override { calls.push_back("about"); }
  bool canAbout() override { return answer; }
  void onPreferences() override { calls.push_back("preferences"); }
  bool canPreferences() override { return answer; }
  void onOpen() override { calls.push_back("open"); }
  bool canOpen() override { return answer; }
  void onSaveAs() override { calls.push_back("saveas"); }
  bool canSaveAs() override { return answer; }
  void onSaveAsDefault() override { calls.push_back("saveasdefault"); }
  bool canSaveAsDefault() override { return answer; }
  // Records whether a real manager or null was forwarded.
  void setFileDialogManager(zelvane::PFileDialogManager* manager) override {
    calls.push_back(manager ? "manager" : "no manager");
  }
};

class ApplicationTest : public testing::Test {
 protected:
  // The delegate is handed to app; the raw pointer is kept only to read its recorded calls.
  ApplicationTest() : delegate(new RecordingDelegate) { app.setDelegate(delegate); }
  void start() {
    // The first callback counts quits and the second counts menu rebuilds.
    app.start([this] { ++quits; }, [this] { ++rebuilds; });
  }
  Application app;
  RecordingDelegate* delegate;  // owned by app
  int quits = 0;
  int rebuilds = 0;
};

TEST_F(ApplicationTest, StartAddsTheSixDefaultItemsRebuildingEachTimeThenStartsTheDelegate) {
  start();
  // Each of the six default items triggers its own rebuild, so the count is 6 rather than 1.
  EXPECT_EQ(rebuilds, 6);
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"start"});
  const std::vector<Menu>& menus = app.getMenus();
  ASSERT_EQ(menus.size(), 2u);
  std::vector<std::string> items;
  for (const Menu& menu : menus)
    for (const MenuItem& item : menu.items) items.push_back(menu.name + "/" + item.item + ":" + std::to_string(item.key));
  EXPECT_EQ(items, (std::vector<std::string>{"Application/About:0", "Application/Preferences:0", "Application/Quit:113",
                                             "File/Open:0", "File/Saveas:0", "File/Saveasdefault:0"}));
  // This menu and item pair already exists, so no rebuild follows.
  app.addMenuItem("File", "Open", 0);
  EXPECT_EQ(rebuilds, 6) << "an item added twice changes nothing";
}

TEST_F(ApplicationTest, MenuCommandsReachTheDelegateByTheirExactNames) {
  start();
  struct Case {
    const char* menu;
    const char* item;
    const char* call;  // null: unknown pair
  } cases[] = {
      {"Application", "About", "about"}, {"Application", "Preferences", "preferences"},
      {"File", "Open", "open"},           {"File", "Saveas", "saveas"},
      {"File", "Saveasdefault", "saveasdefault"},
      {"File", "open", nullptr},          {"Application", "Save", nullptr}, {"Edit", "Open", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.menu) + "/" + c.item);
    delegate->calls.clear();
    delegate->answer = true;
    // A pair is enabled only if it names a known command exactly and the delegate's can* answer is
    // true; "File/open" fails on case alone.
    EXPECT_EQ(app.isMenuCommandEnabled(c.menu, c.item), c.call != nullptr);
    delegate->answer = false;
    EXPECT_FALSE(app.isMenuCommandEnabled(c.menu, c.item));
    EXPECT_TRUE(delegate->calls.empty()) << "a query runs nothing";
    // Because the query above answered false, the IfEnabled form runs nothing and returns false.
    EXPECT_FALSE(app.executeMenuCommandIfEnabled(c.menu, c.item));
    EXPECT_TRUE(delegate->calls.empty());
    // The plain form skips the can* check: it runs any known pair and returns whether the pair was
    // known.
    EXPECT_EQ(app.executeMenuCommand(c.menu, c.item), c.call != nullptr);
    EXPECT_EQ(delegate->calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
  }
}

TEST_F(ApplicationTest, QuitAsksTheDelegateAndIgnoresAQuitFromInsideTheQuit) {
  start();
  delegate->allowQuit = false;
  // Quit counts as handled even when canQuit refuses, but the quit callback is not called.
  EXPECT_TRUE(app.executeMenuCommand("Application", "Quit"));
  EXPECT_EQ(quits, 0);

  delegate->allowQuit = true;
  int nested = 0;
  // start is called again only to install a quit callback that issues Quit once more while the
  // first Quit is still running.
  app.start([&] {
    ++quits;
    ++nested;
    app.executeMenuCommand("Application", "Quit");  // from inside the quit callback
  }, [] {});
  delegate->calls.clear();
  // The outer Quit asks canQuit once and calls the callback. The Quit issued inside that callback
  // is dropped without asking, so nested ends at 1.
  EXPECT_TRUE(app.executeMenuCommand("Application", "Quit"));
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"canQuit"}) << "the nested Quit asks nothing";
  // A later Quit runs in full again, showing that the guard lasts only for the duration of the
  // outer call.
  EXPECT_TRUE(app.executeMenuCommand("Application", "Quit"));
  EXPECT_EQ(nested, 2) << "the guard is cleared afterwards";
}

TEST_F(ApplicationTest, DefaultDelegateAnswersTrueAndRunsNothing) {
  Application bare;
  // A bare DelegateAdapter answers true to every can* query and does nothing when a command runs.
  bare.setDelegate(new DelegateAdapter("n", "v", "i"));
  EXPECT_TRUE(bare.isMenuCommandEnabled("File", "Open"));
  EXPECT_FALSE(bare.isMenuCommandEnabled("File", "open"));
  EXPECT_TRUE(bare.executeMenuCommand("File", "Saveas"));
}

TEST_F(ApplicationTest, TheFileDialogOwnerAndTheArgumentsReachTheirReceivers) {
  AppSandbox sandbox;
  struct Owner : zelvane::PFileDialogManager {
    bool canOpenDialog(int) override { return true; }
    void setDialog(zelvane::FileDialogProcess*, const zelvane::FileDialogCallback&) override {}
    void dialogFinished() override {}
  } owner;
  // The application forwards the manager to its delegate, which records it as "manager".
  app.setFileDialogManager(&owner);
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"manager"});

  zelvane::StringList arguments;
  // Without an engine command set, getAppArguments fails before any command is sent.
  EXPECT_FALSE(app.getAppArguments(arguments)) << "no host core yet";
  // The fake core answers every command with success and leaves the list alone.
  arguments = {"stale"};
  app.setEngineCommand(&fakeCommand);
  EXPECT_TRUE(app.getAppArguments(arguments));
  // Exactly one command was sent: the request for the arguments.
  EXPECT_EQ(AppSandbox::core().commands(), std::vector<int32_t>{KX_ENGINE_APP_ARGUMENTS_GET});
  // Marking the command as failing makes the fake core return that code, and getAppArguments then
  // reports false.
  AppSandbox::core().failing[KX_ENGINE_APP_ARGUMENTS_GET] = KX_ENGINE_RESULT_FAILED;
  EXPECT_FALSE(app.getAppArguments(arguments));
}

}  // namespace
