#pragma once
// A minimal CLAP host for tests: it loads a plug-in through an entry object (linked in, or
// found with dlsym in a module file), offers the host extensions a test chooses, records
// every call the plug-in makes on them, and drives the plug-in through init, activation,
// processing with event lists and a transport, state streams and destruction.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clap/ClapExtensions.h"
#include "XvfbServer.h"

namespace clap_test {

// ---- Events ----

// One event as bytes, read back as its record.
struct EventBytes {
  std::vector<uint8_t> bytes;
  const clap_event_header_t& header() const { return *reinterpret_cast<const clap_event_header_t*>(bytes.data()); }
  template <class T>
  T as() const {
    T value{};
    std::memcpy(&value, bytes.data(), std::min(sizeof value, bytes.size()));
    return value;
  }
};

// The host's input events of one call, in the order added.
class InputEvents {
 public:
  InputEvents();
  InputEvents(const InputEvents&) = delete;
  InputEvents& operator=(const InputEvents&) = delete;

  template <class T>
  InputEvents& add(const T& event) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&event);
    events_.push_back({{bytes, bytes + sizeof event}});
    return *this;
  }
  void clear() { events_.clear(); }
  const clap_input_events_t* list() const { return &list_; }

 private:
  std::vector<EventBytes> events_;
  clap_input_events_t list_;
};

// What the plug-in pushed to the host.
class OutputEvents {
 public:
  OutputEvents();
  OutputEvents(const OutputEvents&) = delete;
  OutputEvents& operator=(const OutputEvents&) = delete;

  const clap_output_events_t* list() const { return &list_; }
  std::vector<EventBytes> events;
  // "type:id" per event: the note id for note events, the parameter id for parameter ones.
  std::vector<std::string> summary() const;

 private:
  clap_output_events_t list_;
};

clap_event_header_t header(uint16_t type, uint32_t size, uint32_t time);
clap_event_note_t note(uint16_t type, int32_t noteId, int16_t key, uint32_t time = 0, int16_t channel = 0,
                       int16_t port = 0, double velocity = 0.75);
clap_event_note_expression_t expression(int32_t expressionId, int32_t noteId, int16_t key, double value,
                                        uint32_t time = 0);
clap_event_param_value_t paramValue(clap_id id, double value, uint32_t time = 0);
clap_event_param_mod_t paramMod(clap_id id, double amount, int32_t noteId = -1, uint32_t time = 0);
clap_event_midi_t midi(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time = 0, uint16_t port = 0);
clap_event_midi2_t midi2(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t time = 0,
                         uint16_t port = 0);
// Beat and second values in ordinary units; the fields are fixed point.
clap_event_transport_t transport(uint32_t flags, double beats = 0.0, double seconds = 0.0, double tempo = 120.0);

// ---- Streams that move at most `step` bytes per call ----

class InStream {
 public:
  explicit InStream(std::vector<uint8_t> bytes, size_t step = 3);
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;
  const clap_istream_t* stream() const { return &stream_; }
  int64_t failAt = -1;  // the read that starts at this offset answers -1
  int reads = 0;

 private:
  static int64_t read(const clap_istream_t* stream, void* buffer, uint64_t size);
  std::vector<uint8_t> bytes_;
  size_t step_;
  size_t at_ = 0;
  clap_istream_t stream_;
};

class OutStream {
 public:
  explicit OutStream(size_t step = 3);
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;
  const clap_ostream_t* stream() const { return &stream_; }
  std::vector<uint8_t> bytes;
  int64_t failAt = -1;  // the write that starts at this offset answers -1
  int64_t stallAt = -1;  // the write that starts at this offset answers 0
  int writes = 0;

 private:
  static int64_t write(const clap_ostream_t* stream, const void* buffer, uint64_t size);
  size_t step_;
  clap_ostream_t stream_;
};

// ---- Host ----

inline const std::set<std::string> kAllHostExtensions = {
    CLAP_EXT_VOICE_INFO, CLAP_EXT_STATE, CLAP_EXT_PARAMS, CLAP_EXT_GUI, CLAP_EXT_POSIX_FD_SUPPORT,
    CLAP_EXT_TIMER_SUPPORT};

class TestHost {
 public:
  explicit TestHost(clap_version_t version = CLAP_VERSION_INIT);
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  const clap_host_t* host() const { return &host_; }

  // Every call the plug-in made on the host, e.g. "request_restart", "rescan:9",
  // "register_fd:7:5", "register_timer:33", "unregister_timer:100", "request_resize:1x2".
  std::vector<std::string> calls;
  std::vector<std::string> callsStartingWith(const std::string& prefix) const;
  std::vector<std::string> askedExtensions;
  // The host extensions answered; the plug-in asks for them in its init.
  std::set<std::string> offered = kAllHostExtensions;
  bool refuseTimers = false;
  clap_id nextTimerId = 100;
  // Runs inside request_flush, after it is recorded.
  std::function<void()> onRequestFlush;

 private:
  static TestHost& of(const clap_host_t* host);
  void record(std::string call) { calls.push_back(std::move(call)); }

  clap_host_t host_;
  clap_host_voice_info_t voiceInfo_;
  clap_host_state_t state_;
  clap_host_params_t params_;
  clap_host_gui_t gui_;
  clap_host_posix_fd_support_t posixFd_;
  clap_host_timer_support_t timer_;
};

// ---- A plug-in instance under test ----

class PluginUnderTest {
 public:
  static constexpr uint32_t kMaxFrames = 512;

  // Initialises the entry with `path`, asks for the factory and creates the plug-in with
  // the first descriptor's id; `plugin()` is null when any step failed.
  PluginUnderTest(const clap_plugin_entry_t& entry, TestHost& host, const char* path = "/test/korvix-MD.clap");
  ~PluginUnderTest();  // deactivates when needed, destroys, deinitialises the entry
  PluginUnderTest(const PluginUnderTest&) = delete;
  PluginUnderTest& operator=(const PluginUnderTest&) = delete;

  const clap_plugin_t* plugin() const { return plugin_; }
  const clap_plugin_factory_t* factory() const { return factory_; }
  template <class T>
  const T* extension(const char* id) const {
    return static_cast<const T*>(plugin_->get_extension(plugin_, id));
  }

  bool init() { return plugin_->init(plugin_); }
  bool activate(double rate = 48000.0, uint32_t maxFrames = kMaxFrames);
  void deactivate();
  bool startProcessing() { return plugin_->start_processing(plugin_); }
  // init, activate and start processing: true when all three succeed.
  bool start(double rate = 48000.0);

  // One block with the input events, a stereo output and an optional transport; output
  // events land in `out` (which keeps what earlier calls pushed).
  clap_process_status process(const InputEvents& in, uint32_t frames = 64,
                              const clap_event_transport_t* hostTransport = nullptr);
  // One block with the process record as given (for malformed-output cases).
  clap_process_status processWith(clap_process_t& process);
  void flush(const InputEvents& in) { extension<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(plugin_, in.list(), out.list()); }
  void destroy();

  OutputEvents out;
  std::vector<float> left = std::vector<float>(kMaxFrames);
  std::vector<float> right = std::vector<float>(kMaxFrames);

 private:
  const clap_plugin_entry_t& entry_;
  const clap_plugin_factory_t* factory_ = nullptr;
  const clap_plugin_t* plugin_ = nullptr;
  bool entryInitialised_ = false;
  bool active_ = false;
};

// ---- A module file ----

class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  void* handle() const { return handle_; }
  // clap_entry found without a version (as hosts look it up); null when missing.
  const clap_plugin_entry_t* entry() const;
  std::string error;

 private:
  void* handle_ = nullptr;
};

// An X server of our own.
using testing_support::XvfbServer;

}  // namespace clap_test
