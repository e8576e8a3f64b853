#pragma once
// The surroundings of a gateway under test: the configuration roots of ConfigurationRoots.h
// and the module log closed before and after. Message boxes are read back from the command
// lines the common library prints for them.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigurationRoots.h"
#include "LogCapture.h"
#include "ModuleLog.h"
#include "OVKAWrapper.h"
#include "ScopedEnv.h"
#include "ScriptedEngine.h"
#include "TempDir.h"
#include "ZVK/Dialogs.h"
#include "ZVK/Paths.h"
#include "ZVK/config.h"

namespace gateway_test {

// An engine library the gateway tests run against. The scripted one records and takes
// failures; any other engine runs only the tests that need neither.
struct EngineLibrary {
  std::string name;
  std::string path;
  bool scripted;
};

inline std::vector<EngineLibrary> enginesUnderTest() {
  std::vector<EngineLibrary> engines{{"Scripted", KORVIX_SCRIPTED_ENGINE, true}};
#ifdef KORVIX_CADENZO_ENGINE
  engines.push_back({"Cadenzo", KORVIX_CADENZO_ENGINE, false});
#endif
  return engines;
}

struct MessageBox {
  std::string title;
  std::string text;
  bool operator==(const MessageBox&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const MessageBox& box) {
  return out << "{" << box.title << " | " << box.text << "}";
}

using testing_support::kEngineConfiguration;
using testing_support::kProductConfiguration;
inline const char* kBoxTitle = "Zelvane Audio korvix MD";

class GatewaySandbox {
 public:
  explicit GatewaySandbox(const std::string& enginePath = KORVIX_SCRIPTED_ENGINE) : roots_(enginePath) {
    zelvane::closeModuleLog();
    scripted_engine::reset();
  }
  ~GatewaySandbox() {
    zelvane::g_messageBoxProcess.reset();
    zelvane::closeModuleLog();
  }

  std::string dataFolder() const { return roots_.dataFolder(); }
  std::string file(const std::string& name) const { return roots_.file(name); }
  const testing_support::TempDir& dir() const { return roots_.dir(); }

  void setBaseDir(const std::string& value) { roots_.setBaseDir(value); }
  void setEnginePath(const std::string& value) { roots_.setEnginePath(value); }
  void removeConfiguration(const char* name) { roots_.removeConfiguration(name); }

  // Where the module log of the test program lands for a host kind.
  std::string moduleLogPath(int32_t hostKind = zelvane::HOST_KIND_VST3) const {
    return zelvane::moduleLogPath(zelvane::kProductDescriptor, zelvane::wrapperTypeOf(hostKind),
                                  zelvane::getExecutablePath(),
                                  roots_.homeFolder() + "/.config/Zelvane/korvix MD");
  }
  // "L:text" of every module log line after the header.
  std::vector<std::string> logEntries(int32_t hostKind = zelvane::HOST_KIND_VST3) const {
    return testing_support::readLogEntries(moduleLogPath(hostKind), 3);
  }

 private:
  testing_support::ConfigurationRoots roots_;
#ifdef KORVIX_CADENZO_INSTRUMENT
  // The instrument library the Cadenzo engine loads.
  testing_support::ScopedEnv instrument_{"CADENZO_INSTRUMENT_LIBRARY", KORVIX_CADENZO_INSTRUMENT};
#endif
};

// Collects the message boxes shown while it lives.
class BoxCapture {
 public:
  BoxCapture() { testing::internal::CaptureStdout(); }
  ~BoxCapture() {
    if (!done_) testing::internal::GetCapturedStdout();
  }
  std::vector<MessageBox> boxes() {
    done_ = true;
    std::vector<MessageBox> list;
    std::istringstream out(testing::internal::GetCapturedStdout());
    for (std::string line; std::getline(out, line);) {
      if (line == zelvane::systemLocations().zenityPath) list.emplace_back();
      if (list.empty()) continue;
      if (line.rfind("--title=", 0) == 0) list.back().title = line.substr(8);
      if (line.rfind("--text=", 0) == 0) list.back().text = line.substr(7);
    }
    return list;
  }

 private:
  bool done_ = false;
};

// The module log lines of an engine message box of kind 1 or 2 (a warning or an error).
inline std::vector<std::string> engineMessageLines(int32_t kind, const std::string& title, const std::string& text) {
  return {kind == 2 ? "I:ENGINE ERROR: Title:" : "I:ENGINE WARNING: Title:", "I:" + title + " Content:" + text};
}

// True when `lines` follow each other somewhere in `log`.
inline bool logHolds(const std::vector<std::string>& log, const std::vector<std::string>& lines) {
  return std::search(log.begin(), log.end(), lines.begin(), lines.end()) != log.end();
}

// A started VST 3 wrapper, as the processor makes it.
inline std::unique_ptr<zelvane::OVKAWrapper> startWrapper(int32_t hostKind = zelvane::HOST_KIND_VST3,
                                                          bool* started = nullptr) {
  auto wrapper = std::make_unique<zelvane::OVKAWrapper>();
  wrapper->setHostKind(hostKind);
  const bool ok = wrapper->init_internal(44100, 1024, &zelvane::kProductDescriptor, false);
  if (started) *started = ok;
  return wrapper;
}

}  // namespace gateway_test
