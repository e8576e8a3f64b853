/*
 * Implements the test host's event lists, byte streams, host record and the wrappers for a plug-in
 * instance and a module file. Each C callback record stores its owner in ctx or host_data and
 * recovers it with a static_cast, so an owner must stay at one address while the plug-in holds its
 * record; copying is deleted for that reason. Input and output events are kept as byte copies, and
 * streams move at most `step` bytes per call, failing or stalling at a chosen byte offset.
 * TestHost answers only the offered extensions and logs each plug-in call as a string.
 * PluginUnderTest creates one instance and undoes activation, the instance and the entry's init in
 * reverse order.
 */
#include "ClapTestHost.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "RunTool.h"

extern char** environ;

namespace clap_test {

// ---- Events ----

InputEvents::InputEvents() {
  // The callbacks are captureless lambdas converted to C function pointers, so they can reach this
  // object only through ctx.
  list_.ctx = this;
  list_.size = [](const clap_input_events_t* list) {
    return static_cast<uint32_t>(static_cast<const InputEvents*>(list->ctx)->events_.size());
  };
  list_.get = [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
    const auto& events = static_cast<const InputEvents*>(list->ctx)->events_;
    // An index past the end answers null instead of reading outside the vector.
    return index < events.size() ? &events[index].header() : nullptr;
  };
}

OutputEvents::OutputEvents() {
  list_.ctx = this;
  list_.try_push = [](const clap_output_events_t* list, const clap_event_header_t* event) {
    // Copies header.size bytes, so an event's fields after the header are kept even after the
    // plug-in's own record is gone; pushes are never refused.
    const auto* bytes = reinterpret_cast<const uint8_t*>(event);
    static_cast<OutputEvents*>(list->ctx)->events.push_back({{bytes, bytes + event->size}});
    return true;
  };
}

// NOTE_END gives "end:" while a gesture end gives "end-edit:", so the two stay distinct; a value
// 0.5 on parameter 3 reads "value:3=0.5", and any other type appears as "type" plus its number.
std::vector<std::string> OutputEvents::summary() const {
  std::vector<std::string> lines;
  for (const EventBytes& event : events) {
    const uint16_t type = event.header().type;
    switch (type) {
      case CLAP_EVENT_NOTE_END: {
        // as<> copies at most the stored bytes, so a record shorter than the struct leaves the
        // remaining fields zero.
        const auto note = event.as<clap_event_note_t>();
        lines.push_back("end:" + std::to_string(note.note_id) + "/" + std::to_string(note.key));
        break;
      }
      case CLAP_EVENT_PARAM_VALUE: {
        const auto value = event.as<clap_event_param_value_t>();
        char text[64];
        snprintf(text, sizeof text, "value:%u=%g", value.param_id, value.value);
        lines.push_back(text);
        break;
      }
      case CLAP_EVENT_PARAM_GESTURE_BEGIN:
      case CLAP_EVENT_PARAM_GESTURE_END: {
        const auto gesture = event.as<clap_event_param_gesture_t>();
        lines.push_back((type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin:" : "end-edit:") +
                        std::to_string(gesture.param_id));
        break;
      }
      default: lines.push_back("type" + std::to_string(type));
    }
  }
  return lines;
}

clap_event_header_t header(uint16_t type, uint32_t size, uint32_t time) {
  // Field order is size, time, space id, type, flags; flags are always 0.
  return {size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

clap_event_note_t note(uint16_t type, int32_t noteId, int16_t key, uint32_t time, int16_t channel, int16_t port,
                       double velocity) {
  clap_event_note_t event{};
  // The size comes from sizeof, so the plug-in sees the full record.
  event.header = header(type, sizeof event, time);
  event.note_id = noteId;
  event.port_index = port;
  event.channel = channel;
  event.key = key;
  event.velocity = velocity;
  return event;
}

clap_event_note_expression_t expression(int32_t expressionId, int32_t noteId, int16_t key, double value,
                                        uint32_t time) {
  clap_event_note_expression_t event{};
  event.header = header(CLAP_EVENT_NOTE_EXPRESSION, sizeof event, time);
  event.expression_id = expressionId;
  event.note_id = noteId;
  event.port_index = 0;
  // The port is fixed at 0 and the channel at 3 rather than taken as arguments.
  event.channel = 3;
  event.key = key;
  event.value = value;
  return event;
}

clap_event_param_value_t paramValue(clap_id id, double value, uint32_t time) {
  clap_event_param_value_t event{};
  event.header = header(CLAP_EVENT_PARAM_VALUE, sizeof event, time);
  event.param_id = id;
  // The -1 note, port, channel and key make this a value for every voice, not for one note.
  event.note_id = -1;
  event.port_index = -1;
  event.channel = -1;
  event.key = -1;
  event.value = value;
  return event;
}

clap_event_param_mod_t paramMod(clap_id id, double amount, int32_t noteId, uint32_t time) {
  clap_event_param_mod_t event{};
  event.header = header(CLAP_EVENT_PARAM_MOD, sizeof event, time);
  event.param_id = id;
  event.note_id = noteId;
  event.port_index = 0;
  // Unlike expression, the channel here is 2 and the key -1, while the note id comes from the
  // caller.
  event.channel = 2;
  event.key = -1;
  event.amount = amount;
  return event;
}

clap_event_midi_t midi(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time, uint16_t port) {
  clap_event_midi_t event{};
  event.header = header(CLAP_EVENT_MIDI, sizeof event, time);
  event.port_index = port;
  event.data[0] = status;
  event.data[1] = data1;
  event.data[2] = data2;
  return event;
}

clap_event_midi2_t midi2(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t time, uint16_t port) {
  clap_event_midi2_t event{};
  event.header = header(CLAP_EVENT_MIDI2, sizeof event, time);
  event.port_index = port;
  event.data[0] = w0;
  event.data[1] = w1;
  event.data[2] = w2;
  event.data[3] = w3;
  return event;
}

clap_event_transport_t transport(uint32_t flags, double beats, double seconds, double tempo) {
  clap_event_transport_t event{};
  event.header = header(CLAP_EVENT_TRANSPORT, sizeof event, 0);
  event.flags = flags;
  // Beats and seconds are scaled into fixed point: 2.0 beats become 2 × CLAP_BEATTIME_FACTOR, the
  // same value as loop_start_beats below.
  event.song_pos_beats = static_cast<clap_beattime>(beats * CLAP_BEATTIME_FACTOR);
  event.song_pos_seconds = static_cast<clap_sectime>(seconds * CLAP_SECTIME_FACTOR);
  event.tempo = tempo;
  // Every transport carries a 3/4 signature and a loop from beat 2 to beat 10, whatever the caller
  // passes.
  event.tsig_num = 3;
  event.tsig_denom = 4;
  event.loop_start_beats = 2 * CLAP_BEATTIME_FACTOR;
  event.loop_end_beats = 10 * CLAP_BEATTIME_FACTOR;
  event.bar_start = 7 * CLAP_BEATTIME_FACTOR;  // never taken over
  return event;
}

// ---- Streams ----

InStream::InStream(std::vector<uint8_t> bytes, size_t step) : bytes_(std::move(bytes)), step_(step) {
  stream_.ctx = this;
  stream_.read = read;
}

int64_t InStream::read(const clap_istream_t* stream, void* buffer, uint64_t size) {
  auto& self = *static_cast<InStream*>(stream->ctx);
  ++self.reads;
  // The check uses the offset before reading and a failing read consumes nothing, so every later
  // read at that offset fails as well.
  if (self.failAt >= 0 && self.at_ == static_cast<size_t>(self.failAt)) return -1;
  // At most step bytes, the amount requested, and what remains; at the end this is 0. For example,
  // 1208 bytes read 5 at a time leave 3 for the read at offset 1205.
  const size_t count = std::min({self.step_, static_cast<size_t>(size), self.bytes_.size() - self.at_});
  if (count > 0) std::memcpy(buffer, self.bytes_.data() + self.at_, count);
  self.at_ += count;
  return static_cast<int64_t>(count);
}

OutStream::OutStream(size_t step) : step_(step) {
  stream_.ctx = this;
  stream_.write = write;
}

int64_t OutStream::write(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
  auto& self = *static_cast<OutStream*>(stream->ctx);
  ++self.writes;
  const auto at = static_cast<int64_t>(self.bytes.size());
  // The offset is the number of bytes already taken. failAt is checked before stallAt, and neither
  // case stores anything, so the offset stays put and the same answer repeats. With step 7 and
  // stallAt 700, 100 writes reach 700 and the 101st answers 0.
  if (at == self.failAt) return -1;
  if (at == self.stallAt) return 0;
  const size_t count = std::min(self.step_, static_cast<size_t>(size));
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  self.bytes.insert(self.bytes.end(), bytes, bytes + count);
  return static_cast<int64_t>(count);
}

// ---- Host ----

TestHost::TestHost(clap_version_t version) {
  // Zeroing first leaves every callback this constructor does not set as null.
  host_ = {};
  host_.clap_version = version;
  host_.host_data = this;
  host_.name = "korvix test host";
  host_.vendor = "korvix tests";
  host_.url = "";
  host_.version = "1.0";
  host_.get_extension = [](const clap_host_t* host, const char* id) -> const void* {
    TestHost& self = of(host);
    // Every requested id is logged, including ones not offered.
    self.askedExtensions.push_back(id);
    // Unoffered ids answer null before the string comparisons, so removing a name from offered
    // hides that extension.
    if (!self.offered.count(id)) return nullptr;
    const std::string name = id;
    if (name == CLAP_EXT_VOICE_INFO) return &self.voiceInfo_;
    if (name == CLAP_EXT_STATE) return &self.state_;
    if (name == CLAP_EXT_PARAMS) return &self.params_;
    if (name == CLAP_EXT_GUI) return &self.gui_;
    if (name == CLAP_EXT_POSIX_FD_SUPPORT) return &self.posixFd_;
    if (name == CLAP_EXT_TIMER_SUPPORT) return &self.timer_;
    return nullptr;
  };
  host_.request_restart = [](const clap_host_t* host) { of(host).record("request_restart"); };
  host_.request_process = [](const clap_host_t* host) { of(host).record("request_process"); };
  host_.request_callback = [](const clap_host_t* host) { of(host).record("request_callback"); };

  voiceInfo_.changed = [](const clap_host_t* host) { of(host).record("voice_info_changed"); };
  state_.mark_dirty = [](const clap_host_t* host) { of(host).record("mark_dirty"); };
  params_.rescan = [](const clap_host_t* host, uint32_t flags) { of(host).record("rescan:" + std::to_string(flags)); };
  params_.clear = [](const clap_host_t* host, clap_id id, uint32_t flags) {
    of(host).record("clear:" + std::to_string(id) + ":" + std::to_string(flags));
  };
  params_.request_flush = [](const clap_host_t* host) {
    TestHost& self = of(host);
    self.record("request_flush");
    // The hook runs after the record, so it can already see "request_flush" in calls.
    if (self.onRequestFlush) self.onRequestFlush();
  };
  // gui_ is zeroed because request_resize is the only callback set on it; the others stay null.
  gui_ = {};
  gui_.request_resize = [](const clap_host_t* host, uint32_t width, uint32_t height) {
    of(host).record("request_resize:" + std::to_string(width) + "x" + std::to_string(height));
    return true;
  };
  posixFd_.register_fd = [](const clap_host_t* host, int fd, uint32_t flags) {
    of(host).record("register_fd:" + std::to_string(fd) + ":" + std::to_string(flags));
    return true;
  };
  posixFd_.modify_fd = [](const clap_host_t* host, int fd, uint32_t flags) {
    of(host).record("modify_fd:" + std::to_string(fd) + ":" + std::to_string(flags));
    return true;
  };
  posixFd_.unregister_fd = [](const clap_host_t* host, int fd) {
    of(host).record("unregister_fd:" + std::to_string(fd));
    return true;
  };
  timer_.register_timer = [](const clap_host_t* host, uint32_t periodMs, clap_id* id) {
    TestHost& self = of(host);
    self.record("register_timer:" + std::to_string(periodMs));
    // A refused request is still logged, and it leaves *id untouched without using up an id;
    // granted ids count up from nextTimerId, 100 by default.
    if (self.refuseTimers) return false;
    *id = self.nextTimerId++;
    return true;
  };
  timer_.unregister_timer = [](const clap_host_t* host, clap_id id) {
    of(host).record("unregister_timer:" + std::to_string(id));
    return true;
  };
}

TestHost& TestHost::of(const clap_host_t* host) { return *static_cast<TestHost*>(host->host_data); }

std::vector<std::string> TestHost::callsStartingWith(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& call : calls)
    if (call.rfind(prefix, 0) == 0) matching.push_back(call);
  return matching;
}

// ---- Plug-in ----

PluginUnderTest::PluginUnderTest(const clap_plugin_entry_t& entry, TestHost& host, const char* path)
    : entry_(entry) {
  // The version check comes before init; if either fails, entryInitialised_ stays false, so the
  // destructor never deinitialises an entry that was not initialised.
  if (!clap_version_is_compatible(entry.clap_version) || !entry.init(path)) return;
  entryInitialised_ = true;
  factory_ = static_cast<const clap_plugin_factory_t*>(entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (!factory_ || factory_->get_plugin_count(factory_) < 1) return;
  const clap_plugin_descriptor_t* descriptor = factory_->get_plugin_descriptor(factory_, 0);
  // Only the first descriptor is used, and plugin_ stays null when it is missing or creation
  // fails.
  if (descriptor) plugin_ = factory_->create_plugin(factory_, host.host(), descriptor->id);
}

PluginUnderTest::~PluginUnderTest() {
  destroy();
  // deinit runs after destroy, so the instance is gone before its entry is shut down.
  if (entryInitialised_) entry_.deinit();
}

bool PluginUnderTest::activate(double rate, uint32_t maxFrames) {
  // The minimum frame count is always 1, and active_ records the result so that deactivate runs
  // only after a successful activate.
  active_ = plugin_->activate(plugin_, rate, 1, maxFrames);
  return active_;
}

void PluginUnderTest::deactivate() {
  if (active_) plugin_->deactivate(plugin_);
  active_ = false;
}

// The calls short-circuit, so a failed init skips activation and a failed activation skips
// start_processing.
bool PluginUnderTest::start(double rate) { return init() && activate(rate) && startProcessing(); }

clap_process_status PluginUnderTest::process(const InputEvents& in, uint32_t frames,
                                             const clap_event_transport_t* hostTransport) {
  // frames must not exceed the length of left and right, which is kMaxFrames unless a test resizes
  // them; the block has no audio inputs.
  float* channels[2] = {left.data(), right.data()};
  clap_audio_buffer_t output{};
  output.data32 = channels;
  output.channel_count = 2;
  clap_process_t process{};
  // A steady_time of -1 tells the plug-in that no steady sample clock is given.
  process.steady_time = -1;
  process.frames_count = frames;
  process.transport = hostTransport;
  process.audio_outputs = &output;
  process.audio_outputs_count = 1;
  process.in_events = in.list();
  process.out_events = out.list();
  return plugin_->process(plugin_, &process);
}

clap_process_status PluginUnderTest::processWith(clap_process_t& process) { return plugin_->process(plugin_, &process); }

void PluginUnderTest::destroy() {
  if (!plugin_) return;
  // Deactivation comes before destroy, and clearing plugin_ makes a second call, such as the
  // destructor after an explicit destroy, do nothing.
  deactivate();
  plugin_->destroy(plugin_);
  plugin_ = nullptr;
}

// ---- Module ----

LoadedModule::LoadedModule(const std::string& path) {
  // RTLD_NOW resolves every symbol at load time, so a module with unresolved symbols fails here
  // and dlerror's text goes into error; RTLD_LOCAL keeps its symbols from serving later loads.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) error = dlerror();
}

LoadedModule::~LoadedModule() {
  if (handle_) dlclose(handle_);
}

const clap_plugin_entry_t* LoadedModule::entry() const {
  // The lookup is repeated on each call, and a module that failed to open gives null.
  return handle_ ? static_cast<const clap_plugin_entry_t*>(dlsym(handle_, CLAP_ENTRY_SYMBOL)) : nullptr;
}

}  // namespace clap_test
