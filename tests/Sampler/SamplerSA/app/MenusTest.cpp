// The menu definitions and how their items become menu-bar entries.
#include "Menus.h"

#include <gtest/gtest.h>

namespace {

TEST(Menus, ItemsJoinTheirMenuInOrderAndAPairIsAddedOnce) {
  std::vector<Menu> menus;
  // Menus keep the order in which their first item came, and items keep theirs: Quit joins
  // Application after About, although File was made in between.
  EXPECT_TRUE(addMenuItem(menus, "Application", "About", 0));
  EXPECT_TRUE(addMenuItem(menus, "File", "Open", 0));
  EXPECT_TRUE(addMenuItem(menus, "Application", "Quit", 'q'));
  // The same menu and item again is refused, and the key 'x' is not taken.
  EXPECT_FALSE(addMenuItem(menus, "Application", "Quit", 'x'));
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0].name, "Application");
  ASSERT_EQ(menus[0].items.size(), 2u);
  EXPECT_EQ(menus[0].items[1].item, "Quit");
  EXPECT_EQ(menus[0].items[1].key, 'q') << "the first definition stays";
  EXPECT_EQ(menus[1].name, "File");
}

// The action is "win." followed by the menu and the item joined by a dot, with spaces turned into
// underscores; a nonzero key gives "<Primary>" and that key, zero gives no accelerator; three File
// items get labels of their own.
TEST(Menus, EntriesTakeTheirActionLabelAndAcceleratorFromTheItem) {
  struct Case {
    MenuItem item;
    std::string action, label, accelerator;
  } cases[] = {
      {{"Application", "About", 0}, "win.Application.About", "About", ""},
      {{"Application", "Quit", 'q'}, "win.Application.Quit", "Quit", "<Primary>q"},
      {{"File", "Open", 0}, "win.File.Open", "Open...", ""},
      {{"File", "Saveas", 0}, "win.File.Saveas", "Save as...", ""},
      {{"File", "Saveasdefault", 0}, "win.File.Saveasdefault", "Save as default", ""},
      {{"My Menu", "Do it now", 'd'}, "win.My_Menu.Do_it_now", "Do it now", "<Primary>d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.item);
    EXPECT_TRUE(hasMenuEntry(c.item));
    EXPECT_EQ(menuActionName(c.item), c.action);
    EXPECT_EQ(menuLabel(c.item), c.label);
    EXPECT_EQ(menuAccelerator(c.item), c.accelerator);
  }
  // An item named "~" yields no menu-bar entry.
  EXPECT_FALSE(hasMenuEntry(MenuItem{"File", "~", 0}));
}

}  // namespace
