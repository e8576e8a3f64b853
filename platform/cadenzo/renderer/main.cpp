// cadenzo-render: plays a note script or a music file through the Cadenzo engine, loaded
// the way a host loads it, and writes the output to a 32-bit float stereo WAV file.
//   cadenzo-render [--engine LIB] [--data FOLDER] [--rate HZ] [--block FRAMES]
//                  (--script FILE | --demo | --music FILE [--seconds S]) --out FILE.wav
// A music file plays for --seconds, or by default for its own length, however long: once
// through and, when it loops, one more pass of the loop, then 10 ms for its last sound to
// come out of the chain, with the music stopped where the song ends so that nothing that
// would follow it (the song again, an archive's next song) is heard. Why the engine
// refuses a file, or what of a file it leaves silent, is printed as the engine says it.
// The output is a regular file (its header is written last) and never a file the render
// reads; a render that a WAV file cannot hold is refused before it starts. Interrupted
// (SIGINT, SIGTERM, SIGHUP, each unless it was ignored at start), the render finishes the
// file's header for what it wrote; so it does after a failed write (a full disk, a
// file-size limit), and removes a file that not even the header reached. On a terminal it
// shows how far it got on one line of standard error.
// The engine plays the instrument library that CADENZO_INSTRUMENT_LIBRARY names, else
// the one beside it; run from the build folder with neither, the build's own is taken.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CadenzoProtocol.h"
#include "DataFolder.h"
#include "NoteScript.h"
#include "Options.h"
#include "OutputCheck.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/ShownText.h"
#include "ZVK/wave_writer.h"
#include "media/FileBytes.h"
#include "media/SongLength.h"

using namespace zelvane;
using cadenzo::Options;

namespace {

constexpr const char* kInstrumentVariable = "CADENZO_INSTRUMENT_LIBRARY";
constexpr const char* kInstrumentFileName = "libZelvaneMDEmu.so";
// The engine's answer when it has no instrument library to load.
constexpr int32_t kStatusNoInstrument = 3;

constexpr double kTailSeconds = 1.0;
// After a music file's own length: the chain gives a song's last sound out a little late
// (its converter and filters, under 3 ms at every rate), and this carries it whole. The
// music stops where the song ends, so these frames hold only that sound ringing out.
constexpr double kSoundTailSeconds = 0.01;
// i1 of ENGINE_OP_SET_HOST_OPCODE from a standalone host.
constexpr int32_t kHostOpcodeValueStandalone = 128;
// A note script is text written by hand; anything larger is not one.
constexpr uint64_t kMaxScriptBytes = uint64_t{1} << 20;
// A WAV file's header before the data is 44 bytes and its RIFF size (the file's length
// less 8) is 32 bits; each frame is two 32-bit floats.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;
constexpr uint64_t kFrameBytes = 2 * sizeof(float);
// How often the progress line is rewritten.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// Whether the engine has told why it refused something (an error message box).
bool g_refusalTold = false;
// The signal that asked the render to stop, or 0. Set only by the handler.
volatile std::sig_atomic_t g_stopSignal = 0;

void onStopSignal(int signal) { g_stopSignal = signal; }

// From here on an interrupt ends the render at the next block, with the file finished.
// A signal ignored when the program started (nohup, a background job of a script) stays
// ignored: whoever started the render asked for that.
void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // SIGHUP: the terminal closed under a long render.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    if (!signalIgnored(signal)) sigaction(signal, &action, nullptr);
}

// Prints what the engine tells its host: a refused file's reason, or a warning. The title
// names the music file as the user gave it, and is shown as text read from a file is.
int32_t hostCallback(int32_t id, void* p1, void* p2, int32_t i1, int32_t, int32_t, float, void*) {
  if (id != HOSTOP_MESSAGE_BOX) return 2;
  const std::string title = shownText(p1 ? static_cast<const char*>(p1) : "");
  const std::string content = shownText(p2 ? static_cast<const char*>(p2) : "");
  if (i1 == 2) g_refusalTold = true;
  std::fprintf(stderr, "%s%s: %s\n", i1 == 2 ? "" : "note: ", title.c_str(), content.c_str());
  return 0;
}

std::string besideSelf(const char* name) {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return name;
  std::string self(path, static_cast<size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + name;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// "4:05" or "1:02:03": a length as a musician reads it, in whole seconds.
std::string clockText(double seconds) {
  const auto whole = static_cast<long long>(std::max(0.0, seconds));
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// How much of a render a file holds, so that a file with frames never reads as empty:
// "4:05" from a minute on, "0:09.60" under it, "3 frames" under a hundredth of a second.
std::string heldText(uint64_t frames, int32_t rate) {
  const uint64_t hundredths = frames * 100 / static_cast<uint64_t>(rate);
  if (hundredths >= 6000) return clockText(static_cast<double>(frames) / rate);
  if (hundredths == 0 && frames > 0) return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
  char text[32];
  std::snprintf(text, sizeof text, "0:%02llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
                static_cast<unsigned long long>(hundredths % 100));
  return text;
}

// The instrument library the engine will take, by its rule: the one the variable names,
// else the one beside the engine library. When neither is there and this renderer runs
// where it was built, the build's own library is named through the variable. Empty when
// there is none.
std::string findInstrumentLibrary(const std::string& engineFolder) {
  if (const char* named = std::getenv(kInstrumentVariable); named && *named) return named;
  const std::string beside = engineFolder + kInstrumentFileName;
  if (access(beside.c_str(), F_OK) == 0) return beside;
#ifdef KORVIX_BUILD_INSTRUMENT_LIBRARY
  if (access(KORVIX_BUILD_INSTRUMENT_LIBRARY, F_OK) == 0) {
    setenv(kInstrumentVariable, KORVIX_BUILD_INSTRUMENT_LIBRARY, 1);
    return KORVIX_BUILD_INSTRUMENT_LIBRARY;
  }
#endif
  return {};
}

// The file a loaded library was mapped from, however its name was found; else the name.
std::string mappedFile(void* handle, const std::string& name) {
  struct link_map* map = nullptr;
  if (handle && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) return map->l_name;
  return name;
}

std::string loadedFile(const std::string& name) {
  void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return name;
  const std::string file = mappedFile(handle, name);
  dlclose(handle);
  return file;
}

// The loader looks for a name without a slash in the system's folders alone, never in
// the working folder: what its "No such file" leaves unsaid.
std::string searchedNameNote(const std::string& name) {
  if (name.find('/') != std::string::npos) return {};
  return "; a name without a slash is looked for only in the system's library folders: name a file in the "
         "working folder ./" + shownText(name);
}

// The loader's words on why it cannot load a library, which quote the path it was given.
std::string loaderFailure(const std::string& library) {
  const char* reason = dlerror();
  return shownText(reason ? reason : library);
}

// Why the engine did not load the instrument library: the loader's own words when it
// cannot load the file at all. The engine passes over a path that names no regular file,
// and so does this: the loader would wait for ever on a FIFO.
std::string instrumentLoadFailure(const std::string& library) {
  const std::string failure = "cannot load the instrument library: ";
  // A missing file is left to the loader, whose words name what it looked for.
  if (pathExists(library))
    if (const std::string refusal = libraryPathRefusal(library); !refusal.empty())
      return failure + shownText(library) + ": " + refusal;
  dlerror();
  if (void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    dlclose(handle);
    return "the engine cannot load the instrument library " + shownText(library) +
           ": it loads, but offers no instrument the engine can play";
  }
  return failure + loaderFailure(library) + searchedNameNote(library);
}

class Engine {
 public:
  ~Engine() {
    if (instance_) call(ENGINE_OP_STOP_PROCESSING);
    if (instance_) call(ENGINE_OP_DESTROY);
    if (library_) dlclose(library_);
  }
  bool start(const Options& options, std::string& error) {
    const std::string refusal = libraryPathRefusal(options.engine);
    if (!refusal.empty())
      return (error = "cannot load the engine: " + shownText(options.engine) + ": " + refusal), false;
    library_ = dlopen(options.engine.c_str(), RTLD_NOW);
    if (!library_)
      return (error = "cannot load the engine: " + loaderFailure(options.engine) + searchedNameNote(options.engine)),
             false;
    entry_ = reinterpret_cast<CadenzoOpcodeFn>(dlsym(library_, kCadenzoEntryName));
    if (!entry_)
      return (error = "cannot load the engine: " + shownText(mappedFile(library_, options.engine)) +
                      ": it has no entry point " + kCadenzoEntryName + ", so it is no Cadenzo engine"),
             false;
    char details[kEngineDetailsTextMax] = {};
    if (entry_(nullptr, ENGINE_OP_GET_VERSION, details, nullptr, nullptr, 0, 0.0f, 0, 0) != 0)
      return (error = "the engine does not answer"), false;
    Dl_info engineFile{};
    enginePath_ = dladdr(reinterpret_cast<void*>(entry_), &engineFile) && engineFile.dli_fname
                      ? engineFile.dli_fname
                      : options.engine;
    const std::string engineFolder = folderOf(enginePath_);
    const std::string library = findInstrumentLibrary(engineFolder);
    createInfo_.hostKind = HOST_KIND_STANDALONE;
    createInfo_.dataFolder = options.data.c_str();
    void* instance = nullptr;
    if (const int32_t status = entry_(nullptr, ENGINE_OP_CREATE, &createInfo_, &instance, nullptr, 0, 0.0f, 0, 0)) {
      if (status != kStatusNoInstrument)
        return (error = "the engine creates no instance (status " + std::to_string(status) + ")"), false;
      if (library.empty())
        return (error = "the engine finds no instrument library: there is no " + shownText(engineFolder) +
                        kInstrumentFileName + "; name one with " + kInstrumentVariable + "=FILE"), false;
      return (error = instrumentLoadFailure(library)), false;
    }
    instance_ = instance;
    instrumentPath_ = loadedFile(library);
    if (call(ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, options.rate, options.block) != 0)
      return (error = "the engine refuses to play at " + std::to_string(options.rate) + " Hz in blocks of " +
                      std::to_string(options.block) + " frames"), false;
    call(ENGINE_OP_START_PROCESSING);
    entry_(instance_, ENGINE_OP_SET_HOST_OPCODE, reinterpret_cast<void*>(&hostCallback), nullptr, nullptr,
           kHostOpcodeValueStandalone, 0.0f, 0, 0);
    return true;
  }
  int32_t call(int32_t opcode, void* p1 = nullptr, int32_t i1 = 0, int64_t s1 = 0, float f = 0.0f) {
    return entry_(instance_, opcode, p1, nullptr, nullptr, i1, f, s1, 0);
  }
  const std::string& enginePath() const { return enginePath_; }
  const std::string& instrumentPath() const { return instrumentPath_; }

 private:
  void* library_ = nullptr;
  CadenzoOpcodeFn entry_ = nullptr;
  void* instance_ = nullptr;
  EngineCreateInfo createInfo_;
  std::string enginePath_;
  std::string instrumentPath_;
};

// Every file this render reads, for the output check.
std::vector<cadenzo::RenderInput> renderInputs(const Options& options, const Engine& engine) {
  std::vector<cadenzo::RenderInput> inputs = {{"the note script", options.script},
                                              {"the music file", options.music},
                                              {"the engine library", engine.enginePath()},
                                              {"the instrument library", engine.instrumentPath()}};
  // The instrument reads its bank and rhythm samples from the data folder: none of its
  // files may be overwritten, whatever names the instrument looks for this version.
  if (options.data.empty()) return inputs;
  std::error_code error;
  for (std::filesystem::directory_iterator it(options.data, error), end; !error && it != end; it.increment(error))
    inputs.push_back({"a file of the data folder", it->path().string()});
  return inputs;
}

// Empty when a WAV file holds that many frames, else why not and what would fit.
std::string checkLength(uint64_t frames, const Options& options) {
  constexpr uint64_t maxFrames = kMaxDataBytes / kFrameBytes;
  if (frames <= maxFrames) return {};
  const double rate = options.rate;
  const double fits = static_cast<double>(maxFrames) / rate;
  std::string text = "cannot render " + clockText(static_cast<double>(frames) / rate) + " at " +
                     std::to_string(options.rate) + " Hz: a WAV file holds at most 4 GiB, which is " +
                     clockText(fits) + " at that rate; ";
  if (!options.music.empty())
    return text + "ask for at most --seconds " +
           std::to_string(static_cast<long long>(std::min(fits, cadenzo::kMaxSeconds))) + ", or a lower --rate";
  return text + "choose a lower --rate";
}

// One line on a terminal, rewritten a few times a second; nothing where standard error
// is not a terminal (a log, a pipe).
class Progress {
 public:
  Progress(uint64_t total, int32_t rate) : shown_(isatty(STDERR_FILENO) == 1), total_(total), rate_(rate) {}
  void show(uint64_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + kProgressInterval;
    const std::string line = "rendering " + clockText(static_cast<double>(done) / rate_) + " of " +
                             clockText(static_cast<double>(total_) / rate_) + " (" +
                             std::to_string(total_ ? done * 100 / total_ : 100) + "%)";
    // Spaces cover the end of a longer line before it.
    std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(std::max(width_, line.size()) - line.size()), "");
    width_ = std::max(width_, line.size());
  }
  void clear() {
    if (shown_ && width_) std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    width_ = 0;
  }

 private:
  const bool shown_;
  const uint64_t total_;
  const int32_t rate_;
  std::chrono::steady_clock::time_point next_{};
  size_t width_ = 0;
};

EngineEvent eventOf(const cadenzo::ScriptEvent& scriptEvent, uint32_t offset) {
  EngineEvent event;
  event.key = scriptEvent.key;
  event.value = scriptEvent.value;
  event.sampleOffset = offset;
  event.noteId = -1;  // script notes carry no id: each takes a voice of its own
  switch (scriptEvent.kind) {
    case cadenzo::ScriptEvent::NoteOn: event.kind = ENGINE_EVENT_NOTE_ON; break;
    case cadenzo::ScriptEvent::NoteOff: event.kind = ENGINE_EVENT_NOTE_OFF; break;
    case cadenzo::ScriptEvent::Parameter: event.kind = ENGINE_EVENT_PARAM_VALUE; break;
  }
  return event;
}

// "cannot write out.wav: No space left on device": the system's reason, taken as given.
std::string cannotWrite(const std::string& path, int error) {
  return "cannot write " + shownText(path) + ": " + std::strerror(error);
}

// What a render came to: its error, or how many frames the file holds.
struct Rendered {
  std::string error;
  uint64_t frames = 0;
};

Rendered render(Engine& engine, const Options& options, const std::vector<cadenzo::ScriptEvent>& events,
                uint64_t total) {
  Rendered result;
  catchStopSignals();
  auto file = std::make_unique<WaveFileWriter>(options.out.c_str());
  WaveFileWriter& writer = *file;
  if (!writer.hasFile() || !writer.beginData(static_cast<uint32_t>(options.rate), 2, 32, true))
    return (result.error = cannotWrite(options.out, errno)), result;
  const auto blockSize = static_cast<uint32_t>(options.block);
  std::vector<float> left(blockSize), right(blockSize);
  float* outputs[2] = {left.data(), right.data()};
  auto buffer = std::make_unique<EngineEventBuffer>();
  HostTransport* noTransport = nullptr;
  Progress progress(total, options.rate);
  size_t next = 0;
  for (uint64_t& start = result.frames; start < total && !g_stopSignal; start += blockSize) {
    progress.show(start);
    const auto frames = static_cast<uint32_t>(std::min<uint64_t>(blockSize, total - start));
    buffer->count = 0;
    for (; next < events.size() && buffer->count < EngineEventBuffer::kCapacity; ++next) {
      const auto frame = static_cast<uint64_t>(events[next].time * options.rate);
      if (frame >= start + frames) break;
      buffer->events[buffer->count++] = eventOf(events[next], static_cast<uint32_t>(frame > start ? frame - start : 0));
    }
    ProcessBlockRecord block;
    block.events = buffer.get();
    block.outputs = outputs;
    block.transport = noTransport;
    block.frames = frames;
    if (const int32_t status = engine.call(ENGINE_OP_PROCESS, &block)) {
      result.error = "the engine failed a block (status " + std::to_string(status) + ")";
      break;
    }
    if (!writer.writeInterleavedStereo(left.data(), right.data(), frames)) {
      result.error = cannotWrite(options.out, errno);
      break;
    }
  }
  progress.clear();
  // The header is finished for what was written, whatever stopped the render; after a
  // failed write that is the whole frames that reached the disk.
  if (!writer.writeHeader() && result.error.empty()) result.error = cannotWrite(options.out, errno);
  if (!writer.headerInFile()) {
    // What is there is no WAV file, and must not be taken for one.
    file.reset();
    result.error += "; not even the WAV header could be written";
    const std::string out = shownText(options.out);
    result.error += unlink(options.out.c_str()) == 0 ? ", so " + out + " was removed"
                                                     : ", and " + out + " cannot be removed: " + std::strerror(errno);
    return result;
  }
  result.frames = writer.dataBytes() / kFrameBytes;
  if (!result.error.empty() && result.frames > 0)
    result.error += "; it holds the first " + heldText(result.frames, options.rate);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write then fails (EFBIG) instead of ending the render, which
  // finishes the file as on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  Options options;
  std::string reason;
  switch (cadenzo::parseOptions(argc, argv, options, reason)) {
    case cadenzo::Parsed::Help: std::fputs(cadenzo::usageText(argv[0], true).c_str(), stdout); return 0;
    case cadenzo::Parsed::Refused:
      std::fprintf(stderr, "%s\n%s", reason.c_str(), cadenzo::usageText(argv[0], false).c_str());
      return 2;
    case cadenzo::Parsed::Render: break;
  }
  if (options.engine.empty()) options.engine = besideSelf("libcadenzo.so");

  std::vector<cadenzo::ScriptEvent> events;
  std::string error;
  double seconds = options.seconds;
  uint64_t total = 0;  // frames; a music file's own length is counted in them exactly
  if (options.music.empty()) {
    std::string text = cadenzo::demonstrationScript();
    if (!options.script.empty()) {
      std::vector<uint8_t> bytes;
      std::string reason;
      // Only a regular file of a script's size: a device or a FIFO is never read.
      if (!zelvane::readFileCapped(options.script, kMaxScriptBytes, bytes, reason)) {
        std::fprintf(stderr, "cannot read %s: %s\n", shownText(options.script).c_str(), reason.c_str());
        return 1;
      }
      text.assign(bytes.begin(), bytes.end());
    }
    if (!cadenzo::parseNoteScript(text, events, error)) {
      const std::string source = options.script.empty() ? "demonstration" : shownText(options.script);
      std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
      return 1;
    }
    seconds = (events.empty() ? 0.0 : events.back().time) + kTailSeconds;
  }

  if (!options.data.empty()) {
    if (const std::string problem = cadenzo::checkDataFolder(options.data); !problem.empty()) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return 1;
    }
    if (const std::string problem = cadenzo::checkBank(options.data); !problem.empty())
      std::fprintf(stderr, "note: %s\n", problem.c_str());
  }
  Engine engine;
  if (!engine.start(options, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Before anything opens the output: opening it truncates it.
  if (const std::string problem = cadenzo::checkOutput(options.out, renderInputs(options, engine)); !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  if (!options.music.empty()) {
    // A refusal's reason reaches the host callback above before the call returns; one the
    // engine does not explain (a path too long for it) still gets a line.
    // Played for its own length, the song is followed by silence: what the engine would
    // play after it never reaches the file.
    const int32_t songEnd = seconds == 0.0 ? kOpenFileStopAtSongEnd : 0;
    if (const int32_t status = engine.call(ENGINE_OP_OPEN_FILE, const_cast<char*>(options.music.c_str()), songEnd)) {
      if (!g_refusalTold)
        std::fprintf(stderr, "the engine cannot play %s (status %d)\n", shownText(options.music).c_str(), status);
      return 1;
    }
    if (seconds == 0.0) {
      VGM::SongLength length;
      std::string reason;
      if (!VGM::musicFileLength(options.music, length, reason)) {
        std::fprintf(stderr, "cannot tell how long %s plays: %s\n", shownText(options.music).c_str(),
                     reason.c_str());
        return 1;
      }
      // The whole song's sound, however long, as far as a WAV file holds it. A song of more
      // frames than 64 bits count saturates there, and stays too long with its tail: the
      // sum never wraps round to a few frames.
      const uint64_t song = VGM::framesOnceAndLoop(length, static_cast<uint32_t>(options.rate));
      const auto tail = static_cast<uint64_t>(std::llround(kSoundTailSeconds * options.rate));
      total = song + std::min(tail, std::numeric_limits<uint64_t>::max() - song);
    }
  }
  // The frame nearest the length asked for: 0.35 s at 44100 Hz is 15435 frames, which the
  // product of the two comes a hair short of.
  if (total == 0) total = std::max<int64_t>(1, std::llround(seconds * options.rate));
  if (const std::string problem = checkLength(total, options); !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  const Rendered rendered = render(engine, options, events, total);
  if (!rendered.error.empty()) {
    std::fprintf(stderr, "%s\n", rendered.error.c_str());
    return 1;
  }
  if (const int stopSignal = g_stopSignal) {
    std::fprintf(stderr, "interrupted: %s holds the first %s of %s\n", shownText(options.out).c_str(),
                 heldText(rendered.frames, options.rate).c_str(), heldText(total, options.rate).c_str());
    // Ends as the signal would have, so that a shell or make sees the interrupt.
    std::signal(stopSignal, SIG_DFL);
    std::raise(stopSignal);
    return 128 + stopSignal;
  }
  std::printf("%s\n", shownText(options.out).c_str());
  return 0;
}
