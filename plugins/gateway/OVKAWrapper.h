#pragma once
// The plug-in modules' gateway to the Cadenzo engine: one wrapper per plug-in instance
// finds the product's data folder and the engine library through the system-level
// configuration, loads the library, creates one engine instance and keeps every handle
// the engine hands out; each operation turns into one or two engine opcodes.
// Every operation that needs the library, the instance or the view and finds it missing
// returns its failure value without calling the engine. The wrapper takes no lock: the
// value cache is the only member written from two threads, one relaxed atomic per entry.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "AudioThreadReport.h"
#include "EngineProtocol.h"
#include "ZVK/ParameterInfo.h"
#include "ZVK/zvnstring.h"

namespace zelvane {

// The audio thread writes cache entries: they must never take a lock.
static_assert(std::atomic<float>::is_always_lock_free);

class OVKAWrapper {
 public:
  static constexpr uint64_t kDefaultParameterCount = 300;

  explicit OVKAWrapper(uint64_t parameterCount = kDefaultParameterCount);
  // Frees the lists and caches, destroys the engine instance and unloads the library;
  // neither closes an open view nor removes a host callback. Control thread.
  virtual ~OVKAWrapper();
  OVKAWrapper(const OVKAWrapper&) = delete;
  OVKAWrapper& operator=(const OVKAWrapper&) = delete;

  // Written by the front end right after construction. Control thread.
  void setHostKind(int32_t code) { hostKind_ = code; }
  int32_t hostKind() const { return hostKind_; }

  // ---- Loading and lifecycle. Control thread. ----

  // Reads the data folder, opens the module log once per process, loads the engine and
  // starts the instance; on failure logs and shows the reason. `secondPair` picks the
  // descriptor's second pair of kind values.
  bool init_internal(int32_t sampleRate, int64_t blockSize, const ProductDescriptor* product,
                     bool secondPair);
  // Loads the library (a null path: the configured one), creates and starts the instance.
  // On failure `error` holds the reason, "" when an engine call failed (already logged).
  // A null second data path keeps the stored one.
  bool loadEngine(int32_t sampleRate, int64_t blockSize, uint64_t kindValueA, uint64_t kindValueB,
                  zvnstring& error, const char* enginePath, const zvnstring& dataFolder,
                  const char* secondDataPath);
  // Destroys the instance (opcode 10) and drops this wrapper's reference to the library.
  void destroyEngine();

  // ---- Host callback. Control thread. ----

  // Stores the callback for start-up to register; no engine call.
  void setHostCallback(HostCallbackFn callback, void* user, int32_t capabilities);
  bool registerHostCallback(HostCallbackFn callback, void* user, int32_t capabilities);
  bool unregisterHostCallback(HostCallbackFn callback, void* user);

  // ---- Audio configuration and processing. ----
  // The operations that may run on the audio thread write no log: their engine errors
  // are counted in audioReport() and written by logAudioThreadErrors().

  bool setIOConfiguration(uint64_t sampleRate, uint64_t maxBlockSize, uint64_t inputs,
                          uint64_t outputs);  // Control thread.
  // Control thread (the CLAP module: audio thread).
  bool startProcessing(int32_t sampleRate, int64_t maxBlockSize, bool offline,
                       ProcessSetupRecord* setup);
  bool stopProcessing();                       // Control thread (the CLAP module: audio thread).
  bool getLatency(ProcessSetupRecord* setup);  // Control thread.
  void processBlock(ProcessBlockRecord* block);  // Audio thread.

  // What the audio thread counted for this instance. Any thread.
  AudioThreadReport& audioReport() { return audioReport_; }
  // Writes the engine errors counted on the audio thread. Control thread.
  void logAudioThreadErrors() { audioReport_.logEngineErrors(); }

  // ---- Parameters. ----

  // The engine's own descriptor (engine memory, read only). Any thread.
  bool getParameterInfo(uint16_t index, ParameterInfo** info);
  // Sends a value (0..1 when `normalized`, else plain) and caches its plain value; an
  // index at or above the parameter count is ignored. Any thread (the VST 3 module: the
  // audio thread).
  void setParameterNormalized(uint16_t index, bool normalized, float value);
  // The engine's value, 0..1 when `normalized`; `changed` tells whether the plain value
  // differs from the cached one, which it then replaces. Control thread.
  float getParameterNormalized(uint16_t index, bool normalized, bool* changed);
  // Reads every value into the cache (0.0 where the engine fails). Control thread.
  void refreshParameterValues();
  // The cached plain value; 0.0 outside the cache. Any thread.
  float cachedParameterValue(uint64_t index) const;
  uint64_t parameterCount() const { return parameterCount_; }

  // ---- State. Control thread. ----

  // The own chunk copy when there is one, else the engine's bytes (engine memory);
  // returns the size, 0 when the engine fails.
  uint32_t getChunk(void** data);
  // Hands the bytes to the engine, then re-reads every value whatever the answer.
  bool setChunk(void* data, uint32_t size);

  // ---- Editor view. Control thread. ----

  bool ensureView();
  // Creates the view when needed, opens it inside the parent window and attaches it;
  // the owner is the front-end object behind `owner`. True when attached.
  bool openEditor(void** owner, uint64_t* parentWindow, bool flag);
  // Detaches and destroys the view; view and owner are cleared whatever the engine says.
  bool closeEditor();
  bool getEditorSize(int32_t* width, int32_t* height);
  void onEditorFd(int32_t fd);
  void onEditorTimer(int32_t timerId);

  // Type 1: an "I:" line, 2: an "E:" line, anything else nothing. Any thread but audio.
  static void logLine(const char* text, int32_t type);

  // ---- Operations no module uses yet. Control thread. ----

  bool probeEngine();
  bool callOpcode20(void* pointer);
  void processMidiBlock(void* events, float** outputs, int32_t frames);
  void callOpcode31(uint64_t first, uint64_t second, uint64_t third, uint64_t fourth,
                    uint64_t fifth);
  void setParameterValue(int32_t index, float value, int16_t s1, int16_t s2);
  float getParameterValue(int32_t index, int16_t s1, int16_t s2);
  void getProgramName(int32_t index, char* buffer, size_t size);
  void getProgramNameEx(int32_t index, char* buffer, size_t size, int16_t s1, int16_t s2);
  bool queryProperty1000F(uint32_t index);
  bool queryProperty10010(uint32_t index, int32_t* value);
  uint32_t copyChunk();
  EngineListHeader* fetchList10008();
  EngineListHeader* fetchList1000C();
  ListItemRecord* findListItem(const zvnstring& name);
  SubListRecord* fetchSubList10009(int32_t id);
  bool setProperty1000E(int32_t first, int32_t second, const char* firstText,
                        const char* secondText, uint64_t value);
  void* queryProperty10002();
  bool loadPatch(int32_t value, const char* path, int32_t bank);
  bool loadPatchFile(int32_t value, const char* path);
  bool setProperty10006(int32_t value);
  bool queryProperty10004(int32_t index, zvnstring& text, int32_t& number);
  bool queryProperty10004Text(int32_t index, zvnstring& text);
  bool openFile(const char* path);
  bool copyOpcode39Block(uint8_t* buffer);  // kOpcode39BlockSize bytes
  bool attachView(void* view);
  bool detachView(void* view);
  void idleView();
  int32_t callOpcode36();

  // ---- What the engine handed out. Any thread. ----

  void* engineLibrary() const { return m_hEngineSO; }
  void* engineInstance() const { return instance_; }
  void* engineView() const { return view_; }
  void* editorOwner() const { return editorOwner_; }
  const char* detailsText() const { return details_; }
  const zvnstring& dataFolder() const { return dataFolder_; }
  const EngineCreateInfo& createInfo() const { return createInfo_; }
  const EngineVersionInfo& versionInfo() const { return versionInfo_; }
  const CurrentProductInfo& currentProduct() const { return currentProduct_; }
  const HostCallbackRecord& hostCallback() const { return hostCallback_; }

 private:
  // One engine call; the arguments an opcode does not use are 0.
  int32_t call(void* handle, int32_t opcode, void* p1 = nullptr, void* p2 = nullptr,
               void* p3 = nullptr, int32_t i1 = 0, float f = 0.0f, int64_t s1 = 0,
               int64_t s2 = 0) const;
  int32_t property(int32_t id, void* record) const;
  bool hasInstance() const { return entry_ && instance_; }
  bool hasView() const { return entry_ && view_; }
  bool fetchList(int32_t id, size_t entrySize, int32_t secondWord, EngineListHeader& header,
                 std::vector<uint8_t>& entries);
  void freeLists();

  void* m_hEngineSO = nullptr;
  void* instance_ = nullptr;
  void* view_ = nullptr;
  void* editorOwner_ = nullptr;
  CadenzoOpcodeFn entry_ = nullptr;
  char details_[kPluginDetailsBufferSize] = {};
  zvnstring dataFolder_;
  zvnstring secondDataPath_;
  EngineCreateInfo createInfo_;
  CurrentProductInfo currentProduct_;
  EngineVersionInfo versionInfo_;
  HostCallbackRecord hostCallback_;

  EngineListHeader list10008_;
  std::vector<uint8_t> list10008Entries_;
  EngineListHeader list1000C_;
  std::vector<uint8_t> list1000CEntries_;
  struct CachedItem {
    ListItemRecord record;
    std::vector<uint8_t> entries;
  };
  struct CachedSubList {
    SubListRecord record;
    std::vector<uint8_t> entries;
  };
  std::map<zvnstring, std::unique_ptr<CachedItem>> itemCache_;
  std::map<int32_t, std::unique_ptr<CachedSubList>> subListCache_;

  uint64_t parameterCount_;
  std::unique_ptr<std::atomic<float>[]> valueCache_;
  int32_t hostKind_ = 0;
  std::unique_ptr<uint8_t[]> chunkCopy_;
  uint32_t chunkCopySize_ = 0;
  bool destroying_ = false;
  AudioThreadReport audioReport_;
};

// The host callback start-up registers when the front end stored none: it tells the
// engine's message boxes (tellEngineMessage) and answers the ids a plug-in module may
// ignore. Any thread.
int32_t KTX_HostOpcode(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3,
                       float f, void* user);
int32_t KTX_HostOpcodeWithUser(void* user, int32_t id, void* p1, void* p2, int32_t i1,
                               int32_t i2, int32_t i3, float f);

}  // namespace zelvane
