#pragma once
// The surroundings of the standalone host core under test: a temporary home folder and
// system configuration root holding the product's "base_dir" and the engine's "path"
// (the scripted engine by default), a stand-in dialog tool, the program log in the
// temporary folder, and an editor host whose timers and watches are the real main-loop
// sources while it records what the module asks of it.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ApplicationSources.h"
#include "ConfigurationRoots.h"
#include "EditorHost.h"
#include "LogCapture.h"
#include "SMPLModule.h"
#include "ScopedEnv.h"
#include "ScriptedEngine.h"
#include "TempDir.h"
#include "ZVK/Paths.h"
#include "ZVK/config.h"

namespace sampler_test {

using testing_support::kEngineConfiguration;
using testing_support::kProductConfiguration;
inline const char* kWindowTitle = "Zelvane Audio korvix MD";

struct FakeWindow : zelvane::EditorWindow {
  int x = 0, y = 0, width = 0, height = 0;
  std::string title;
  int presents = 0;
  int placements = 0;
  std::vector<std::pair<int, int>> contentSizes;
  void present() override { ++presents; }
  void setContentSize(int w, int h) override { contentSizes.emplace_back(w, h); }
  uint64_t getXWindow() override { return 0x4A00007; }
  void placeEmbeddedWindow() override { ++placements; }
};

struct TimerRequest {
  TimerListener* listener;
  int ms;
  int id;
};

class TestEditorHost : public zelvane::EditorHost, public ApplicationSources {
 public:
  FakeWindow window;
  int windowsOpened = 0;
  std::vector<TimerRequest> started;
  std::vector<int> stopped;
  std::vector<int> watched;
  std::vector<int> unwatched;
  zelvane::PFileDialogManager* dialogManager = nullptr;
  bool haveArguments = false;
  zelvane::StringList arguments;

  zelvane::EditorWindow* openWindow(int x, int y, int width, int height, const std::string& title) override {
    ++windowsOpened;
    window.x = x;
    window.y = y;
    window.width = width;
    window.height = height;
    window.title = title;
    return &window;
  }
  int startTimer(TimerListener* listener, int ms) override {
    const int id = ApplicationSources::startTimer(listener, ms);
    started.push_back({listener, ms, id});
    return id;
  }
  void stopTimer(TimerListener* listener, int id) override {
    stopped.push_back(id);
    ApplicationSources::stopTimer(listener, id);
  }
  void watchFD(FDListener* listener, int fd) override {
    watched.push_back(fd);
    ApplicationSources::watchFD(listener, fd);
  }
  void unwatchFD(FDListener* listener, int fd) override {
    unwatched.push_back(fd);
    ApplicationSources::unwatchFD(listener, fd);
  }
  void setFileDialogManager(zelvane::PFileDialogManager* manager) override { dialogManager = manager; }
  bool getAppArguments(zelvane::StringList& list) override {
    list = arguments;
    return haveArguments;
  }
  // Recorded, then shown as the application would show them.
  std::vector<std::pair<std::string, std::string>> told;  // title, text
  void tellUser(const std::string& title, const std::string& text) override {
    told.emplace_back(title, text);
    EditorHost::tellUser(title, text);
  }
};

class SamplerSandbox {
 public:
  SamplerSandbox() : roots_(KORVIX_SCRIPTED_ENGINE) {
    scripted_engine::reset();
    zelvane::setEditorHost(&host);
    log_ = std::make_unique<testing_support::LogCapture>();
  }
  ~SamplerSandbox() {
    zelvane::setEditorHost(nullptr);
    log_.reset();
    zelvane::g_messageBoxProcess.reset();
  }

  std::string dataFolder() const { return roots_.dataFolder(); }
  std::string file(const std::string& name) const { return roots_.file(name); }
  std::string write(const std::string& name, const std::string& bytes) const { return roots_.write(name, bytes); }
  // The user's application data folder, where the user's "default.cadenzo" lives.
  std::string userDataFolder() const { return roots_.homeFolder() + "/.config/Zelvane/korvix MD"; }

  void setBaseDir(const std::string& value) { roots_.setBaseDir(value); }
  void setEnginePath(const std::string& value) { roots_.setEnginePath(value); }
  void removeConfiguration(const char* name) { roots_.removeConfiguration(name); }

  // "L:text" of every program log line since the sandbox was made.
  std::vector<std::string> log() const { return log_->entries(); }

  TestEditorHost host;

 private:
  testing_support::ConfigurationRoots roots_;
  std::unique_ptr<testing_support::LogCapture> log_;
};

// The same argument list the engine got with each call of one opcode.
inline std::vector<scripted_engine::Call> callsOf(int32_t opcode) { return scripted_engine::script().callsOf(opcode); }

}  // namespace sampler_test
