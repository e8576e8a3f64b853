#pragma once
// The menu definitions the application keeps, and how an item becomes an entry of the
// toolkit's menu bar: its action name and its label. No toolkit code here.
#include <cstdint>
#include <string>
#include <vector>

struct MenuItem {
  std::string menu;
  std::string item;
  int16_t key = 0;  // accelerator character, 0 for none
};

struct Menu {
  std::string name;
  std::vector<MenuItem> items;
};

// Appends the item to its menu (making the menu when it is new); false when the pair is
// already there, so that nothing needs rebuilding.
bool addMenuItem(std::vector<Menu>& menus, const std::string& menu, const std::string& item, int16_t key);

// An item named "~" stands for a separator place and gets no entry.
bool hasMenuEntry(const MenuItem& item);
// "win." + menu + "." + item, every blank made "_".
std::string menuActionName(const MenuItem& item);
// The item name, but for the three File items whose labels differ.
std::string menuLabel(const MenuItem& item);
// "<Primary>" and the key character; empty without a key.
std::string menuAccelerator(const MenuItem& item);
