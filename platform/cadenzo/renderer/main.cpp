// cadenzo-render: plays a note script or a music file through the Cadenzo engine, loaded
// the way a host loads it, and writes the output to a 32-bit float stereo WAV file.
//   cadenzo-render [--engine LIB] [--data FOLDER] [--rate HZ] [--block FRAMES]
//                  (--script FILE | --demo | --music FILE [--seconds S]) --out FILE.wav
// A music file plays for --seconds, or by default for its own length: once through and,
// when it loops, one more pass of the loop. Why the engine refuses a file, or what of a
// file it leaves silent, is printed as the engine says it. The output is a regular file
// (its header is written last) and never one of the inputs.
// The engine plays the instrument library that CADENZO_INSTRUMENT_LIBRARY names, else
// the one beside it; run from the build folder with neither, the build's own is taken.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CadenzoProtocol.h"
#include "NoteScript.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/wave_writer.h"
#include "media/FileBytes.h"
#include "media/SongLength.h"

using namespace zelvane;

namespace {

struct Options {
  std::string engine;
  std::string data;
  std::string script;
  std::string music;
  std::string out;
  bool demo = false;
  int32_t rate = 48000;
  int32_t block = 256;
  double seconds = 0.0;  // 0: not given
};

constexpr const char* kInstrumentVariable = "CADENZO_INSTRUMENT_LIBRARY";
constexpr const char* kInstrumentFileName = "libZelvaneMDEmu.so";
// The engine's answer when it has no instrument library to load.
constexpr int32_t kStatusNoInstrument = 3;

constexpr double kTailSeconds = 1.0;
// i1 of ENGINE_OP_SET_HOST_OPCODE from a standalone host.
constexpr int32_t kHostOpcodeValueStandalone = 128;
constexpr double kMaxSeconds = 3600.0;
// A note script is text written by hand; anything larger is not one.
constexpr uint64_t kMaxScriptBytes = uint64_t{1} << 20;

// Whether the engine has told why it refused something (an error message box).
bool g_refusalTold = false;

// Prints what the engine tells its host: a refused file's reason, or a warning.
int32_t hostCallback(int32_t id, void* p1, void* p2, int32_t i1, int32_t, int32_t, float, void*) {
  if (id != HOSTOP_MESSAGE_BOX) return 2;
  const char* title = p1 ? static_cast<const char*>(p1) : "";
  const char* content = p2 ? static_cast<const char*>(p2) : "";
  if (i1 == 2) g_refusalTold = true;
  std::fprintf(stderr, "%s%s: %s\n", i1 == 2 ? "" : "note: ", title, content);
  return 0;
}

std::string besideSelf(const char* name) {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return name;
  std::string self(path, static_cast<size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + name;
}

// A whole number written out in full: "44100x" or "abc" is none.
bool readWhole(const char* text, int32_t& value) {
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// False, with the reason when one option is at fault, when the command line is not one
// the usage allows.
bool parseOptions(int argc, char** argv, Options& options, std::string& reason) {
  bool secondsGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* text = nullptr;
    if (option == "--demo") { options.demo = true; continue; }
    if (!(text = value())) return false;
    bool number = true;
    if (option == "--engine") options.engine = text;
    else if (option == "--data") options.data = text;
    else if (option == "--script") options.script = text;
    else if (option == "--music") options.music = text;
    else if (option == "--out") options.out = text;
    else if (option == "--rate") number = readWhole(text, options.rate) && options.rate > 0;
    else if (option == "--block") number = readWhole(text, options.block) && options.block > 0 && options.block <= 8192;
    else if (option == "--seconds")
      number = secondsGiven = zelvane::parseDouble(text, options.seconds) && options.seconds > 0.0 &&
                              options.seconds <= kMaxSeconds;
    else return false;
    if (!number) return (reason = option + " " + text + ": not a number it takes"), false;
  }
  const int sources = !options.script.empty() + !options.music.empty() + options.demo;
  return sources == 1 && !options.out.empty() && (!secondsGiven || !options.music.empty());
}

// Why the output cannot be written, or empty: it must be a regular file (the WAV header
// is written last) and no input of the same run.
std::string checkOutput(const Options& options) {
  struct stat output {};
  if (stat(options.out.c_str(), &output) != 0) return {};
  if (!S_ISREG(output.st_mode)) return "cannot write " + options.out + ": the output must be a regular file";
  for (const std::string& input : {options.script, options.music}) {
    struct stat read {};
    if (!input.empty() && stat(input.c_str(), &read) == 0 && read.st_dev == output.st_dev &&
        read.st_ino == output.st_ino)
      return "cannot write " + options.out + ": it is the input " + input + ", which the output would replace";
  }
  return {};
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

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

class Engine {
 public:
  ~Engine() {
    if (instance_) call(ENGINE_OP_STOP_PROCESSING);
    if (instance_) call(ENGINE_OP_DESTROY);
    if (library_) dlclose(library_);
  }
  bool start(const Options& options, std::string& error) {
    library_ = dlopen(options.engine.c_str(), RTLD_NOW);
    if (!library_) return (error = std::string("cannot load the engine: ") + dlerror()), false;
    entry_ = reinterpret_cast<CadenzoOpcodeFn>(dlsym(library_, kCadenzoEntryName));
    if (!entry_) return (error = "the engine has no entry point"), false;
    char details[kEngineDetailsTextMax] = {};
    if (entry_(nullptr, ENGINE_OP_GET_VERSION, details, nullptr, nullptr, 0, 0.0f, 0, 0) != 0)
      return (error = "the engine does not answer"), false;
    Dl_info engineFile{};
    const std::string engineFolder =
        dladdr(reinterpret_cast<void*>(entry_), &engineFile) && engineFile.dli_fname ? folderOf(engineFile.dli_fname)
                                                                                     : folderOf(options.engine);
    const std::string library = findInstrumentLibrary(engineFolder);
    createInfo_.hostKind = HOST_KIND_STANDALONE;
    createInfo_.dataFolder = options.data.c_str();
    void* instance = nullptr;
    if (const int32_t status = entry_(nullptr, ENGINE_OP_CREATE, &createInfo_, &instance, nullptr, 0, 0.0f, 0, 0)) {
      if (status != kStatusNoInstrument)
        return (error = "the engine creates no instance (status " + std::to_string(status) + ")"), false;
      if (library.empty())
        return (error = "the engine finds no instrument library: there is no " + engineFolder + kInstrumentFileName +
                        "; name one with " + kInstrumentVariable + "=FILE"), false;
      return (error = "the engine cannot load the instrument library " + library), false;
    }
    instance_ = instance;
    if (call(ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, options.rate, options.block) != 0)
      return (error = "the engine refuses the rate or block size"), false;
    call(ENGINE_OP_START_PROCESSING);
    entry_(instance_, ENGINE_OP_SET_HOST_OPCODE, reinterpret_cast<void*>(&hostCallback), nullptr, nullptr,
           kHostOpcodeValueStandalone, 0.0f, 0, 0);
    return true;
  }
  int32_t call(int32_t opcode, void* p1 = nullptr, int32_t i1 = 0, int64_t s1 = 0, float f = 0.0f) {
    return entry_(instance_, opcode, p1, nullptr, nullptr, i1, f, s1, 0);
  }

 private:
  void* library_ = nullptr;
  CadenzoOpcodeFn entry_ = nullptr;
  void* instance_ = nullptr;
  EngineCreateInfo createInfo_;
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

bool render(Engine& engine, const Options& options, const std::vector<cadenzo::ScriptEvent>& events, double seconds,
            std::string& error) {
  WaveFileWriter writer(options.out.c_str());
  if (!writer.hasFile() || !writer.beginData(static_cast<uint32_t>(options.rate), 2, 32, true))
    return (error = "cannot write " + options.out), false;
  const auto blockSize = static_cast<uint32_t>(options.block);
  std::vector<float> left(blockSize), right(blockSize);
  float* outputs[2] = {left.data(), right.data()};
  auto buffer = std::make_unique<EngineEventBuffer>();
  HostTransport* noTransport = nullptr;
  const auto total = static_cast<uint64_t>(seconds * options.rate);
  size_t next = 0;
  for (uint64_t start = 0; start < total; start += blockSize) {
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
    if (const int32_t status = engine.call(ENGINE_OP_PROCESS, &block))
      return (error = "the engine failed a block (status " + std::to_string(status) + ")"), false;
    if (!writer.writeInterleavedStereo(left.data(), right.data(), frames)) return (error = "write failed"), false;
  }
  if (!writer.writeHeader()) return (error = "cannot finish " + options.out), false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string reason;
  if (!parseOptions(argc, argv, options, reason)) {
    if (!reason.empty()) std::fprintf(stderr, "%s\n", reason.c_str());
    std::fprintf(stderr,
                 "usage: %s [--engine LIB] [--data FOLDER] [--rate HZ] [--block FRAMES]\n"
                 "       (--script FILE | --demo | --music FILE [--seconds S]) --out FILE.wav\n",
                 argv[0]);
    return 2;
  }
  if (const std::string problem = checkOutput(options); !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 2;
  }
  if (options.engine.empty()) options.engine = besideSelf("libcadenzo.so");

  std::vector<cadenzo::ScriptEvent> events;
  std::string error;
  double seconds = options.seconds;
  if (!options.music.empty()) {
    // played by the instrument's media console once the file is open
  } else {
    std::string text = cadenzo::demonstrationScript();
    if (!options.script.empty()) {
      std::vector<uint8_t> bytes;
      std::string reason;
      // Only a regular file of a script's size: a device or a FIFO is never read.
      if (!zelvane::readFileCapped(options.script, kMaxScriptBytes, bytes, reason)) {
        std::fprintf(stderr, "cannot read %s: %s\n", options.script.c_str(), reason.c_str());
        return 1;
      }
      text.assign(bytes.begin(), bytes.end());
    }
    if (!cadenzo::parseNoteScript(text, events, error)) {
      std::fprintf(stderr, "%s: %s\n", options.script.empty() ? "demonstration" : options.script.c_str(), error.c_str());
      return 1;
    }
    seconds = (events.empty() ? 0.0 : events.back().time) + kTailSeconds;
  }

  Engine engine;
  if (!engine.start(options, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!options.music.empty()) {
    // A refusal's reason reaches the host callback above before the call returns; one the
    // engine does not explain (a path too long for it) still gets a line.
    if (const int32_t status = engine.call(ENGINE_OP_OPEN_FILE, const_cast<char*>(options.music.c_str()))) {
      if (!g_refusalTold)
        std::fprintf(stderr, "the engine cannot play %s (status %d)\n", options.music.c_str(), status);
      return 1;
    }
    if (seconds == 0.0) {
      VGM::SongLength length;
      std::string reason;
      if (!VGM::musicFileLength(options.music, length, reason)) {
        std::fprintf(stderr, "cannot tell how long %s plays: %s\n", options.music.c_str(), reason.c_str());
        return 1;
      }
      seconds = std::clamp(length.once + length.loop, 1.0 / options.rate, kMaxSeconds);
    }
  }
  if (!render(engine, options, events, seconds, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", options.out.c_str());
  return 0;
}
