#include "GTKApplication.h"

#include <unistd.h>

#include <cstdlib>

#include "Application.h"
#include "Menus.h"

Glib::RefPtr<Gtk::Application>& toolkitApplication() {
  static Glib::RefPtr<Gtk::Application> application;
  return application;
}

bool GTKApplication::init(int /*argc*/, char** /*argv*/) {
  DelegateAdapter* delegate = Application::instance().getDelegate();
  toolkitApplication() =
      Gtk::Application::create(delegate ? delegate->getId() : std::string(), Gio::APPLICATION_FLAGS_NONE);
  if (delegate) Glib::set_application_name(delegate->getName());
  toolkitApplication()->signal_startup().connect(sigc::mem_fun(*this, &GTKApplication::onStartup), true);
  // The window is opened at start-up; activation has nothing left to do, and a handler
  // keeps the toolkit from warning that there is none.
  toolkitApplication()->signal_activate().connect([] {});
  return true;
}

// The arguments went to the host core already; handing them to the toolkit as well would
// make it refuse a document named on the command line.
int GTKApplication::run() { return g_application_run(G_APPLICATION(toolkitApplication()->gobj()), 0, nullptr); }

void GTKApplication::onStartup() {
  char self[4096];
  if (readlink("/proc/self/exe", self, sizeof self) < 0) std::exit(-1);
  buildMenuBar();
  Application::instance().start([] { toolkitApplication()->quit(); }, [] { buildMenuBar(); });
  started_ = true;
  Application::instance().startDescriptorPoll();
}

void buildMenuBar() {
  Glib::RefPtr<Gtk::Application>& application = toolkitApplication();
  if (!application) return;
  auto bar = Gio::Menu::create();
  const std::vector<Menu> menus = Application::instance().getMenus();
  for (const Menu& menu : menus) {
    auto submenu = Gio::Menu::create();
    for (const MenuItem& item : menu.items) {
      if (!hasMenuEntry(item)) continue;
      auto entry = Gio::MenuItem::create(menuLabel(item), menuActionName(item));
      const std::string accelerator = menuAccelerator(item);
      if (!accelerator.empty()) {
        entry->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(accelerator));
        application->set_accel_for_action(menuActionName(item), accelerator);
      }
      submenu->append_item(entry);
    }
    bar->append_submenu(menu.name, submenu);
  }
  application->set_menubar(bar);
}
