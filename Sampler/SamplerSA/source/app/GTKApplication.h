#pragma once
// The toolkit application that main runs: created with the delegate's application id,
// started through its startup signal, which builds the menu bar and lets the
// Application start the program. GUI thread only.
#include <gtkmm.h>

class GTKApplication {
 public:
  // Creates the toolkit application and connects the start-up handler. True.
  bool init(int argc, char** argv);
  // Runs the toolkit's main loop until the application quits; its exit status.
  int run();
  bool isStarted() const { return started_; }

 private:
  void onStartup();
  bool started_ = false;
};

// The process's toolkit application; null before GTKApplication::init.
Glib::RefPtr<Gtk::Application>& toolkitApplication();
// Rebuilds the application's menu bar from the Application's menus.
void buildMenuBar();
