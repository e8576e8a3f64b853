#pragma once
// The processing context of the standalone program: owns the current audio settings and
// the two idle dispatchers. One exists from engine initialisation to shut-down.
#include <cstdint>

#include "DSPInfo.h"
#include "IdleGenerators.h"

namespace zelvane {

class Context {
 public:
  virtual ~Context() = default;
  virtual void addGUIIdleListener(GUIIdleListener* listener) = 0;
  virtual void addNonGUIIdleListener(NonGUIIdleListener* listener) = 0;
  virtual bool removeGUIIdleListener(GUIIdleListener* listener) = 0;
  virtual bool removeNonGUIIdleListener(NonGUIIdleListener* listener) = 0;
  virtual DSPInfo* getDSPInfo() = 0;
  virtual void reserved() {}
};

class Instance : public Context, public GUIIdleListener {
 public:
  Instance() = default;
  ~Instance() override;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Creates the default settings (44100 Hz, 512 frames) and the idle dispatchers; once,
  // right after construction. Control thread.
  void init();
  // Replaces the settings; the caller hands the new record to the graph next, as modules
  // hold the old one until then. Control thread, while no block runs.
  void resetStaticDSP(int32_t rate, int32_t block);
  void setOffline(bool offline);  // Control thread, while no block runs.
  void willStartAudio() {}
  void didStopAudio() {}
  void tickGUIIdle();     // GUI thread.
  void tickNonGUIIdle();  // Any thread.

  void addGUIIdleListener(GUIIdleListener* listener) override;
  void addNonGUIIdleListener(NonGUIIdleListener* listener) override;
  bool removeGUIIdleListener(GUIIdleListener* listener) override;
  bool removeNonGUIIdleListener(NonGUIIdleListener* listener) override;
  DSPInfo* getDSPInfo() override { return dspInfo_; }
  void onGUIIdle(double /*ms*/) override {}

 private:
  void logEdge(const char* what, const char* edge) const;

  GUIIdleGenerator* guiIdle_ = nullptr;
  NonGUIIdleGenerator* nonGuiIdle_ = nullptr;
  DSPInfo* dspInfo_ = nullptr;
};

}  // namespace zelvane
