/*
 * Gives one test a temporary home folder, "home" and "data" folders, and system configuration
 * stored under the test's own folder, then puts the program's locations back when it goes. The
 * constructor copies the program's locations first and then points the configuration root and
 * dialog tools into the temporary folder. It writes "base_dir" as the data folder and the engine's
 * "path" as given, at system level. The zenity script exits 0 without printing anything.
 */
#pragma once
// A temporary home folder and system configuration root for one test, holding the
// product's "base_dir" (a "data" folder inside) and the engine's "path", with a stand-in
// dialog tool that answers nothing. The program's locations come back afterwards.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ScopedEnv.h"
#include "TempDir.h"
#include "ZVK/Paths.h"
#include "ZVK/config.h"

namespace testing_support {

inline const char* kProductConfiguration = "Zelvane/korvix MD";
inline const char* kEngineConfiguration = "Zelvane/Cadenzo";

class ConfigurationRoots {
 public:
  explicit ConfigurationRoots(const std::string& enginePath)
      : home_("HOME", dir_.file("home").c_str()), saved_(zelvane::systemLocations()) {
    std::filesystem::create_directories(dir_.file("home"));
    std::filesystem::create_directories(dir_.file("data"));
    zelvane::systemLocations().systemConfigRoot = dir_.file("opt");
    zelvane::systemLocations().zenityPath = dir_.write("zenity", "#!/bin/sh\nexit 0\n");
    zelvane::systemLocations().kdialogPath = dir_.file("kdialog");
    // Makes the written zenity script executable, so it can be run as a tool.
    chmod(zelvane::systemLocations().zenityPath.c_str(), 0755);
    setBaseDir(dataFolder());
    setEnginePath(enginePath);
  }
  // Puts back every location the constructor changed, since saved_ was copied before any of them.
  ~ConfigurationRoots() { zelvane::systemLocations() = saved_; }
  ConfigurationRoots(const ConfigurationRoots&) = delete;
  ConfigurationRoots& operator=(const ConfigurationRoots&) = delete;

  std::string dataFolder() const { return dir_.file("data"); }
  std::string homeFolder() const { return dir_.file("home"); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string write(const std::string& name, const std::string& bytes) const { return dir_.write(name, bytes); }
  const TempDir& dir() const { return dir_; }

  void setBaseDir(const std::string& value) { setSystemString(kProductConfiguration, "base_dir", value); }
  void setEnginePath(const std::string& value) { setSystemString(kEngineConfiguration, "path", value); }
  void removeConfiguration(const char* name) {
    std::filesystem::remove(zelvane::getJSONPath(name, zelvane::CONFIG_LEVEL_SYSTEM));
  }

 private:
  // Creates the folder that the configuration's JSON file goes in before writing the key.
  static void setSystemString(const char* configuration, const char* key, const std::string& value) {
    std::filesystem::create_directories(
        std::filesystem::path(zelvane::getJSONPath(configuration, zelvane::CONFIG_LEVEL_SYSTEM)).parent_path());
    zelvane::setConfigString(configuration, key, value, zelvane::CONFIG_LEVEL_SYSTEM);
  }

  // Declared before home_, whose initializer calls dir_.file, because members are initialized in
  // declaration order.
  TempDir dir_;
  ScopedEnv home_;
  zelvane::SystemLocations saved_;
};

}  // namespace testing_support
