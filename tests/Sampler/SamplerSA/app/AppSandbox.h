#pragma once
// The surroundings of the application's objects under test: a temporary home folder (the
// user-level preferences and the application data folder live there), a stand-in dialog
// tool that records its command lines and prints the answer the test puts in place, the
// program log, and the scripted host core reset.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeHostCore.h"
#include "LogCapture.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVK/Dialogs.h"
#include "ZVK/Paths.h"
#include "ZVK/config.h"

namespace app_test {

inline const char* kPreferences = "Zelvane/korvix MDSA";

class AppSandbox {
 public:
  AppSandbox() : home_("HOME", dir_.file("home").c_str()), saved_(zelvane::systemLocations()) {
    std::filesystem::create_directories(dir_.file("home"));
    const std::string tool = dir_.write("zenity",
                                        "#!/bin/sh\n"
                                        "printf '%s\\036' \"$*\" >> '" + dir_.file("dialogs") + "'\n"
                                        "[ -f '" + dir_.file("answer") + "' ] && cat '" + dir_.file("answer") + "'\n"
                                        "exit 0\n");
    chmod(tool.c_str(), 0755);
    zelvane::systemLocations().zenityPath = tool;
    zelvane::systemLocations().kdialogPath = dir_.file("kdialog");
    zelvane::systemLocations().systemConfigRoot = dir_.file("opt");
    FakeHostCore::reset();
    log_ = std::make_unique<testing_support::LogCapture>();
  }
  ~AppSandbox() {
    log_.reset();
    zelvane::closeMessageBoxes();
    zelvane::systemLocations() = saved_;
  }

  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string write(const std::string& name, const std::string& bytes) const { return dir_.write(name, bytes); }
  // What the dialog tool prints for the next file dialog.
  void answer(const std::string& path) const { dir_.write("answer", path + "\n"); }
  std::string userDataFolder() const { return dir_.file("home") + "/.config/Zelvane/korvix MD"; }

  // The command lines the dialog tool was started with, one entry each (texts keep their
  // line breaks); boxes start it in the background, so the caller gives them a moment.
  std::vector<std::string> dialogs() const {
    std::vector<std::string> lines;
    std::ifstream in(dir_.file("dialogs"));
    for (std::string line; std::getline(in, line, '\036');) lines.push_back(line);
    return lines;
  }
  // "L:text" of every program log line since the sandbox was made.
  std::vector<std::string> log() const { return log_->entries(); }

  static FakeHostCore& core() { return FakeHostCore::current(); }

  // The user-level preferences; null when there is no file.
  static nlohmann::json preferences() { return zelvane::readConfigFile(kPreferences, zelvane::CONFIG_LEVEL_USER); }
  static void setPreference(const std::string& key, int32_t value) {
    zelvane::setConfigInt(kPreferences, key, value, zelvane::CONFIG_LEVEL_USER);
  }
  static void setPreference(const std::string& key, const std::string& value) {
    zelvane::setConfigString(kPreferences, key, value, zelvane::CONFIG_LEVEL_USER);
  }

 private:
  testing_support::TempDir dir_;
  testing_support::ScopedEnv home_;
  zelvane::SystemLocations saved_;
  std::unique_ptr<testing_support::LogCapture> log_;
};

}  // namespace app_test
