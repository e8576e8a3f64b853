#include "SMPLModule.h"

#include <dlfcn.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <thread>

#include "DSPInfo.h"
#include "DocumentFile.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/FileDialogs.h"
#include "ZVK/Paths.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/ShownText.h"
#include "ZVK/config.h"

namespace zelvane {

namespace {

constexpr const char* kEngineConfiguration = "Zelvane/Cadenzo";
constexpr const char* kDocumentExtension = "cadenzo";
constexpr const char* kDefaultDocument = "default.cadenzo";
constexpr int32_t kStandaloneHostOpcodeValue = 128;

// What the engine's host callback acts on: the module that showed its editor last, and
// the engine timers it runs, by the main loop's timer id.
struct HostSide {
  SMPLModule* module = nullptr;
  std::map<int32_t, int32_t> engineTimers;  // host timer id -> engine timer id
  std::set<int> watchedFDs;
  std::thread::id guiThread;  // the thread that showed the editor
};

HostSide& hostSide() {
  static HostSide side;
  return side;
}

std::string vendorName() { return fieldText(kProductDescriptor.vendor); }
std::string productName() { return fieldText(kProductDescriptor.productName); }
std::string windowTitle() { return vendorName() + " " + productName(); }

// The standalone program cannot run without its engine; a failed start ends it with a
// failure status after its log lines, once the user has read why: the box stays until
// it is closed (the exit would close it unseen), or until the program is asked to end
// (a logout or a shutdown does not wait for the user).
[[noreturn]] void endProgram(const std::string& why) {
  showInfoMessage(nullptr, windowTitle(), why, false);
  if (EditorHost* host = editorHost())
    host->waitForMessageBoxes();
  else
    waitForMessageBox();
  std::exit(EXIT_FAILURE);
}

constexpr const char* kReinstallEngine = "Cannot find Cadenzo engine component, please re-install";

// A message for the user through the application, which gathers what start-up says.
void tell(const std::string& text) {
  if (EditorHost* host = editorHost())
    host->tellUser(productName(), text);
  else
    showInfoMessage(nullptr, productName(), text, false);
}

// The engine's texts name files (the title a music file as the user gave it): they are
// shown as text read from a file is, so that no name acts on a terminal or forges a line.
std::string shownTextOf(const void* text) { return shownText(text ? static_cast<const char*>(text) : ""); }

// An engine message box (a file the instrument refused, chips it leaves silent): logged
// as the plug-in modules log it, and a warning (1) or an error (2) told to the user. Only
// a call on the GUI thread shows it: the engine sends these from control calls such as
// opening a file, and no box may be started from the audio thread.
void tellEngineMessage(const void* title, const void* content, int32_t kind) {
  static const char* const kKindLines[] = {"ENGINE INFO: Title:", "ENGINE WARNING: Title:", "ENGINE ERROR: Title:"};
  const std::string titleText = shownTextOf(title);
  const std::string contentText = shownTextOf(content);
  if (kind >= 0 && kind <= 2) logInfo(kKindLines[kind]);
  logInfo(titleText + " Content:" + contentText);
  EditorHost* host = editorHost();
  if ((kind == 1 || kind == 2) && host && std::this_thread::get_id() == hostSide().guiThread)
    host->tellUser(titleText, contentText);
}

}  // namespace

SMPLModule::SMPLModule() : configurationName_(std::string(kMakerWord) + "/" + productName()) {}

SMPLModule::~SMPLModule() {
  // The main loop must not call a module that is gone.
  HostSide& side = hostSide();
  EditorHost* host = editorHost();
  if (host && dialogTimer_ != -1) host->stopTimer(this, dialogTimer_);
  if (side.module == this) {
    if (host) {
      for (const auto& [hostId, engineId] : side.engineTimers) host->stopTimer(this, hostId);
      for (int fd : side.watchedFDs) host->unwatchFD(this, fd);
    }
    side.engineTimers.clear();
    side.watchedFDs.clear();
    side.module = nullptr;
  }
  if (entry_) {
    if (engineView_) {
      call(engineInstance_, ENGINE_OP_DETACH_VIEW, engineView_);
      call(engineView_, ENGINE_OP_DESTROY_VIEW);
      engineView_ = nullptr;
    }
    if (engineInstance_) {
      call(engineInstance_, ENGINE_OP_DESTROY);
      engineInstance_ = nullptr;
      entry_ = nullptr;
    }
  }
  delete dialog_;
}

int32_t SMPLModule::call(void* handle, int32_t opcode, void* p1, void* p2, void* p3, int32_t i1,
                         int64_t s1) const {
  return entry_(handle, opcode, p1, p2, p3, i1, 0.0f, s1, 0);
}

void SMPLModule::setRateAndBlock() const {
  call(engineInstance_, ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, nullptr, dspInfo_->sampleRateInt,
       dspInfo_->blockSize);
}

bool SMPLModule::init(Instance* instance, DSPInfo* dspInfo) {
  setContext(instance);
  dspInfo_ = dspInfo;
  dataFolder_.clear();
  logInfo("SMPLModule::init()");
  if (!getConfigString(configurationName_, "base_dir", dataFolder_, CONFIG_LEVEL_SYSTEM)) {
    logError("Can't get base_dir from registry");
    endProgram("Cannot find the " + productName() + " data folder, please re-install.\nIts configuration is missing, "
               "damaged or names no folder:\n" + getJSONPath(configurationName_, CONFIG_LEVEL_SYSTEM));
  }
  if (!getConfigString(kEngineConfiguration, "path", enginePath_, CONFIG_LEVEL_SYSTEM)) {
    logError(std::string("Can't get engine ") + "path" + " from registry");
    endProgram(std::string(kReinstallEngine) + ".\nIts configuration is missing, damaged or names no engine:\n" +
               getJSONPath(kEngineConfiguration, CONFIG_LEVEL_SYSTEM));
  }
  loadEngineLibrary();

  // The engine is told no size: give it room to spare and end the text ourselves.
  char version[kVersionBufferSize] = {};
  call(nullptr, ENGINE_OP_GET_VERSION, version);
  version[kVersionBufferSize - 1] = '\0';
  logInfo(std::string("fetched Version:") + version);

  if (dataFolder_.size() >= kDataFolderCapacity) {
    logError("base_dir is longer than " + std::to_string(kDataFolderCapacity - 1) + " characters");
    endProgram("The " + productName() + " data folder's path is longer than " +
               std::to_string(kDataFolderCapacity - 1) + " characters, please re-install in a shorter one.\n" +
               "Its configuration names it:\n" + getJSONPath(configurationName_, CONFIG_LEVEL_SYSTEM));
  }
  std::memcpy(dataFolderCopy_, dataFolder_.c_str(), dataFolder_.size() + 1);

  if (!entry_) return true;
  if (engineInstance_) {
    setRateAndBlock();
    return true;
  }
  tellIfDataFolderIsMissing();
  createEngineInstance();
  setRateAndBlock();
  return true;
}

// The engine starts without its data folder too, but the instrument then lacks what it
// keeps there: the user learns why.
void SMPLModule::tellIfDataFolderIsMissing() const {
  std::error_code error;
  if (std::filesystem::is_directory(dataFolder_, error)) return;
  logError("base_dir names no folder: " + dataFolder_);
  tell("The " + productName() + " data folder is missing, please re-install.\nIts configuration names a folder "
       "that is not there:\n" + dataFolder_ + "\nConfiguration:\n" +
       getJSONPath(configurationName_, CONFIG_LEVEL_SYSTEM));
}

void SMPLModule::loadEngineLibrary() {
  // A missing engine gets the loader's own words below.
  if (const std::string refusal = pathExists(enginePath_) ? libraryPathRefusal(enginePath_) : "";
      !refusal.empty()) {
    logError("Can't load engine from : " + enginePath_ + ": " + refusal);
    endProgram(std::string(kReinstallEngine) + ".\nThe engine could not be loaded from:\n" + enginePath_ + "\n" + refusal);
  }
  logInfo("Trying to dlopen: *" + enginePath_ + "*");
  library_ = dlopen(enginePath_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library_) {
    logWarning(enginePath_ + " WAS STILL IN MEMORY?");
  } else {
    logInfo(enginePath_ + " Was not yet in memory");
    library_ = dlopen(enginePath_.c_str(), RTLD_NOW);
  }
  if (library_) {
    entry_ = reinterpret_cast<CadenzoOpcodeFn>(dlsym(library_, kCadenzoEntryName));
    if (entry_) return;
    logError(std::string("Can't find ") + kCadenzoEntryName + " in engine: " + enginePath_);
    endProgram(std::string(kReinstallEngine) + ".\nThis file is no Cadenzo engine:\n" + enginePath_);
  }
  const char* reason = dlerror();
  const std::string error = reason ? reason : "";
  std::fprintf(stderr, "Can't load engine from : %sdlerror():%s\n", enginePath_.c_str(), error.c_str());
  logError("Can't load engine from : " + enginePath_ + " dlerror():" + error);
  endProgram(std::string(kReinstallEngine) + ".\nThe engine could not be loaded from:\n" + enginePath_);
}

void SMPLModule::createEngineInstance() {
  createRecord_ = EngineCreateInfo{};
  createRecord_.kindValueA = 0;
  createRecord_.kindValueB = 2;
  createRecord_.hostKind = HOST_KIND_STANDALONE;
  createRecord_.dataFolder = dataFolderCopy_;
  call(nullptr, ENGINE_OP_CREATE, &createRecord_, &engineInstance_);
  if (engineInstance_) return;
  logError("Engine creation failed!");
  call(nullptr, ENGINE_OP_CREATE, &createRecord_, &engineInstance_);
  if (!engineInstance_) {
    logError("no engine ticket!");
    endProgram("The Cadenzo engine could not start the " + productName() +
               " instrument (is the instrument library installed?), please re-install.\nEngine:\n" + enginePath_ +
               "\nData folder:\n" + dataFolder_);
  }
  logInfo(std::string("found the file in the current directory : ") + dataFolderCopy_);
}

void SMPLModule::setDSPInfo(DSPInfo* dspInfo) {
  dspInfo_ = dspInfo;
  if (entry_ && engineInstance_) setRateAndBlock();
  offline_ = dspInfo_->offline;
}

void SMPLModule::start() {
  if (entry_) call(engineInstance_, ENGINE_OP_START_PROCESSING, nullptr, nullptr, nullptr, dspInfo_->offline);
}

void SMPLModule::stop() {
  if (entry_) call(engineInstance_, ENGINE_OP_STOP_PROCESSING);
}

bool SMPLModule::showUI(void* /*parent*/) {
  const std::string description = std::string(dataFolderCopy_) + "/" + "Product.xml";
  EditorHost* host = editorHost();
  if (!entry_ || !host) return false;
  call(nullptr, ENGINE_OP_CREATE_VIEW, const_cast<char*>(description.c_str()), &engineView_, engineInstance_);
  hostSide().module = this;
  hostSide().guiThread = std::this_thread::get_id();

  int64_t height = 0;
  int64_t width = 0;
  call(engineView_, ENGINE_OP_GET_VIEW_SIZE, &height, &width);
  window_ = host->openWindow(50, 50, width ? int(width) : 700, height ? int(height) : 350, windowTitle());
  window_->present();
  call(engineInstance_, ENGINE_OP_SET_HOST_OPCODE, reinterpret_cast<void*>(&smplHostCallback), this, nullptr,
       kStandaloneHostOpcodeValue);
  uint64_t parent = window_->getXWindow();
  call(engineView_, ENGINE_OP_OPEN_VIEW_WINDOW, &parent);
  window_->placeEmbeddedWindow();
  call(engineInstance_, ENGINE_OP_ATTACH_VIEW, engineView_);

  int64_t newHeight = 0;
  int64_t newWidth = 0;
  call(engineView_, ENGINE_OP_GET_VIEW_SIZE, &newHeight, &newWidth);
  if (newHeight != height || newWidth != width) window_->setContentSize(int(newWidth), int(newHeight));
  window_->present();

  dialogTimer_ = host->startTimer(this, kDialogPollMs);
  host->setFileDialogManager(this);
  loadStartupDocument();
  return false;
}

bool SMPLModule::saveChunk(void** data, uint32_t* size) {
  return entry_ && call(engineInstance_, ENGINE_OP_GET_CHUNK, data, size) == 0;
}

bool SMPLModule::loadChunk(const void* data, uint32_t size) {
  return entry_ && call(engineInstance_, ENGINE_OP_SET_CHUNK, const_cast<void*>(data), nullptr, nullptr,
                        static_cast<int32_t>(size)) == 0;
}

void SMPLModule::processInstrument(std::span<const EngineMIDIEvent> events, void* /*unused*/, float** out,
                                   uint32_t frames, int32_t /*unusedFlag*/) {
  const size_t count = std::min<size_t>(events.size(), EngineMIDIEventList::kCapacity);
  std::copy_n(events.begin(), count, eventList_.events);
  eventList_.count = count;
  if (entry_ && engineInstance_)
    call(engineInstance_, ENGINE_OP_PROCESS_MIDI, &eventList_, out, nullptr, static_cast<int32_t>(frames));
}

void SMPLModule::onFD(int fd) {
  if (entry_ && engineView_) call(engineView_, ENGINE_OP_VIEW_FD, nullptr, nullptr, nullptr, fd);
}

void SMPLModule::onTimer(int id) {
  if (id == dialogTimer_) {
    if (!dialog_) return;
    StringList paths;
    if (dialog_->poll(paths) != 0) return;
    dialog_ = nullptr;  // the poll deleted it
    FileDialogCallback callback = std::move(dialogCallback_);
    dialogCallback_ = nullptr;
    if (callback) callback(paths);
    return;
  }
  const auto& timers = hostSide().engineTimers;
  const auto found = timers.find(id);
  if (found != timers.end() && entry_ && engineView_)
    call(engineView_, ENGINE_OP_VIEW_TIMER, nullptr, nullptr, nullptr, found->second);
}

bool SMPLModule::canOpenDialog(int /*context*/) { return dialog_ == nullptr; }

void SMPLModule::setDialog(FileDialogProcess* dialog, const FileDialogCallback& callback) {
  dialog_ = dialog;
  dialogCallback_ = callback;
}

void SMPLModule::dialogFinished() {
  dialog_ = nullptr;
  dialogCallback_ = nullptr;
}

bool SMPLModule::openFile(const std::string& path) {
  return entry_ && call(engineInstance_, ENGINE_OP_OPEN_FILE, const_cast<char*>(path.c_str())) == 0;
}

void SMPLModule::viewIdle() {
  if (entry_ && engineView_) call(engineView_, ENGINE_OP_VIEW_IDLE);
}

bool SMPLModule::loadStartupDocument() {
  const std::string userFolder = getAppDataDirectory(vendorName(), productName());
  const std::string userDefault = userFolder.empty() ? std::string() : userFolder + "/" + kDefaultDocument;
  StringList arguments;
  EditorHost* host = editorHost();
  if (host && host->getAppArguments(arguments) && arguments.size() >= 2 && !arguments[1].empty()) {
    const std::string& named = arguments[1];
    if (!pathExists(named)) {
      // Said, and the default document is loaded as if none had been named.
      const std::string shownName = shownText(named);
      logError("the file named on the command line does not exist : " + shownName);
      tell("The file \"" + shownName + "\" named on the command line could not be opened: it does not exist.");
    } else if (getFileExtension(named) != kDocumentExtension) {
      openFile(named);
      return true;
    } else {
      return loadDocumentFile(named, false);
    }
  }
  if (pathExists(userDefault)) {
    const bool read = loadDocumentFile(userDefault, true);
    if (pathExists(userDefault)) return read;  // not set aside
  } else {
    logInfo(std::string("no user default.") + kDocumentExtension + " found, check in app dataPath");
  }
  const std::string dataDefault = dataFolder_ + "/" + kDefaultDocument;
  return pathExists(dataDefault) && loadDocumentFile(dataDefault, false);
}

// Reads a document whole and hands it to the engine; what goes wrong is logged and said
// as File > Open says it. A user's default that can never load is set aside, so that it
// is said once and not at every start.
bool SMPLModule::loadDocumentFile(const std::string& path, bool setAsideWhenRefused) {
  const DocumentLoad load =
      zelvane::loadDocumentFile(path, [this](uint8_t* bytes, uint32_t size) { return loadChunk(bytes, size); });
  if (load.problem.empty()) return true;
  std::string text = load.problem;
  if (load.refused && setAsideWhenRefused) {
    const std::string kept = setFileAside(path);
    if (kept.empty()) {
      const std::string reason = std::strerror(errno);
      logError("cannot set aside " + path + ": " + reason);
      text += "\nIt could not be set aside (" + reason + "), so this is said at every start until it is removed.";
    } else {
      logWarning(path + " set aside as " + kept);
      text += "\nIt was set aside as:\n" + kept;
    }
  }
  tell(text);
  return load.read;
}

int32_t smplHostCallback(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t /*i3*/, float /*f*/,
                         void* user) {
  HostSide& side = hostSide();
  EditorHost* host = editorHost();
  switch (id) {
    case HOSTOP_MESSAGE_BOX: tellEngineMessage(p1, p2, i1); break;
    case HOSTOP_RESIZE: {
      auto* module = static_cast<SMPLModule*>(user);
      if (module && module->getWindow()) module->getWindow()->setContentSize(i1, i2);
      break;
    }
    case HOSTOP_ADD_FD:
      if (host && side.module) {
        host->watchFD(side.module, i1);
        side.watchedFDs.insert(i1);
      }
      break;
    case HOSTOP_REMOVE_FD:
      if (host && side.module) {
        host->unwatchFD(side.module, i1);
        side.watchedFDs.erase(i1);
      }
      break;
    case HOSTOP_START_TIMER:
      if (host && side.module) side.engineTimers.emplace(host->startTimer(side.module, i2), i1);
      break;
    case HOSTOP_STOP_TIMER:
      for (auto entry = side.engineTimers.begin(); entry != side.engineTimers.end(); ++entry) {
        if (entry->second != i1) continue;
        if (host && side.module) host->stopTimer(side.module, entry->first);
        side.engineTimers.erase(entry);
        break;
      }
      break;
  }
  return kHostAnswerHandled;
}

}  // namespace zelvane
