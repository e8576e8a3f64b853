#pragma once
// The instrument of the standalone program: loads the Cadenzo engine found through the
// configuration, drives one engine instance with the engine opcodes, shows the engine's
// editor view in a window of the application, runs the view's timers and descriptor
// watches on the GUI main loop and owns the application's asynchronous file dialogs.
// The program ends, with a failure status once the user has seen a box that says why,
// when the engine cannot be found, loaded or created.
#include <cstdint>
#include <string>

#include "DocumentFile.h"
#include "EditorHost.h"
#include "EngineProtocol.h"
#include "MainLoopListeners.h"
#include "Module.h"
#include "ZVK/Dialogs.h"

namespace zelvane {

// The events handed to the engine with ENGINE_OP_PROCESS_MIDI.
struct EngineMIDIEventList {
  static constexpr uint32_t kCapacity = 1024;
  uint64_t count = 0;
  EngineMIDIEvent events[kCapacity];
};
static_assert(sizeof(EngineMIDIEventList) == 16392);

class SMPLModule : public Module, public FDListener, public TimerListener, public PFileDialogManager {
 public:
  static constexpr size_t kDataFolderCapacity = 2048;  // the NUL included
  static constexpr size_t kVersionBufferSize = kPluginDetailsBufferSize;
  static constexpr uint64_t kMaxDocumentBytes = zelvane::kMaxDocumentBytes;
  static constexpr int kDialogPollMs = 1000;

  SMPLModule();
  ~SMPLModule() override;
  SMPLModule(const SMPLModule&) = delete;
  SMPLModule& operator=(const SMPLModule&) = delete;

  // Loads the engine and creates its instance; ends the program when that fails. GUI thread.
  bool init(Instance* instance, DSPInfo* dspInfo) override;
  void setDSPInfo(DSPInfo* dspInfo) override;  // Control thread, while no block runs.
  void start() override;                       // Control thread.
  void stop() override;                        // Control thread.
  // Opens the editor window with the engine view; answers false in every case. GUI thread.
  bool showUI(void* parent) override;
  bool saveChunk(void** data, uint32_t* size) override;  // Control thread; engine-owned bytes.
  bool loadChunk(const void* data, uint32_t size) override;  // Control thread.
  // Hands at most 1024 events and the two output channels to the engine. Audio thread.
  void processInstrument(std::span<const EngineMIDIEvent> events, void* unused, float** out,
                         uint32_t frames, int32_t unusedFlag) override;

  void onFD(int fd) override;     // GUI thread.
  void onTimer(int id) override;  // GUI thread.
  bool canOpenDialog(int context = 0) override;
  void setDialog(FileDialogProcess* dialog, const FileDialogCallback& callback) override;
  void dialogFinished() override;

  // The document named on the command line, else the user's or the data folder's
  // "default.cadenzo"; a file named on the command line that is not a document goes to
  // the engine. Whatever cannot be loaded is said. True when the engine got a file's
  // bytes or its path. GUI thread.
  bool loadStartupDocument();
  bool openFile(const std::string& path);  // GUI thread.
  void viewIdle();                         // GUI thread.

  EditorWindow* getWindow() const { return window_; }
  void* getEngineInstance() const { return engineInstance_; }
  void* getEngineView() const { return engineView_; }
  int getDialogTimer() const { return dialogTimer_; }

 private:
  int32_t call(void* handle, int32_t opcode, void* p1 = nullptr, void* p2 = nullptr, void* p3 = nullptr,
               int32_t i1 = 0, int64_t s1 = 0) const;
  void setRateAndBlock() const;
  void loadEngineLibrary();
  // Logs and tells the user when "base_dir" names no folder; start-up goes on.
  void tellIfDataFolderIsMissing() const;
  void createEngineInstance();
  // True when the bytes were read and handed to the engine.
  bool loadDocumentFile(const std::string& path, bool setAsideWhenRefused);

  void* engineInstance_ = nullptr;
  void* engineView_ = nullptr;
  CadenzoOpcodeFn entry_ = nullptr;
  EngineCreateInfo createRecord_{};
  EngineMIDIEventList eventList_{};
  std::string enginePath_;
  std::string dataFolder_;
  char dataFolderCopy_[kDataFolderCapacity] = {};
  uint8_t offline_ = 0;
  std::string configurationName_;
  void* library_ = nullptr;  // never closed
  FileDialogProcess* dialog_ = nullptr;
  FileDialogCallback dialogCallback_;
  int dialogTimer_ = -1;
  EditorWindow* window_ = nullptr;  // owned by the application
};

// The engine's host callback for the standalone instance: the editor window's size, the
// view's timers and watches, and the engine's messages for the user. Answers 0 for every id.
int32_t smplHostCallback(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3, float f,
                         void* user);

}  // namespace zelvane
