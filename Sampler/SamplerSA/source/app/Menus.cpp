/*
 * Keeps the menu list the application builds and turns each item into the action name, label and
 * accelerator the toolkit's menu bar needs.
 */
#include "Menus.h"

#include <algorithm>

bool addMenuItem(std::vector<Menu>& menus, const std::string& menu, const std::string& item, int16_t key) {
  auto found = std::find_if(menus.begin(), menus.end(), [&](const Menu& m) { return m.name == menu; });
  if (found == menus.end()) {
    // A menu seen for the first time is appended with this item as its first entry, so menus keep
    // the order in which they were first named.
    menus.push_back(Menu{menu, {MenuItem{menu, item, key}}});
    return true;
  }
  for (const MenuItem& existing : found->items)
    if (existing.menu == menu && existing.item == item) return false;
  found->items.push_back(MenuItem{menu, item, key});
  return true;
}

bool hasMenuEntry(const MenuItem& item) { return item.item != "~"; }

std::string menuActionName(const MenuItem& item) {
  // Menu "File" with item "Save as" gives "win.File.Save_as"; only blanks are replaced.
  std::string name = "win." + item.menu + "." + item.item;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

std::string menuLabel(const MenuItem& item) {
  if (item.item == "Open") return "Open...";
  if (item.item == "Saveas") return "Save as...";
  if (item.item == "Saveasdefault") return "Save as default";
  return item.item;
}

std::string menuAccelerator(const MenuItem& item) {
  if (item.key == 0) return {};
  // Key 'O' gives "<Primary>O"; the key is cast to a single char.
  return "<Primary>" + std::string(1, static_cast<char>(item.key));
}
