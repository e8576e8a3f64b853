// The CLAP plug-in callbacks of one instance: start-up, activation, processing state and
// the per-block call into the engine.
#include "ClapPlugin.h"

#include <cstring>
#include <string>

#include "BoundaryGuard.h"
#include "ClapEntry.h"
#include "SampleRateRange.h"

namespace zelvane {

namespace {

constexpr int32_t kHostCallbackMask = 0xF0;
constexpr uint8_t kAllSoundOff = 120;

void logInfo(const char* text) { OVKAWrapper::logLine(text, 1); }
void logError(const std::string& text) { OVKAWrapper::logLine(text.c_str(), 2); }

// What the audio thread counted gets written from the main thread: at deactivation, and
// for errors as soon as the host gives a main-thread callback, asked for once until it
// comes. Audio thread.
void requestReport(my_plug_t* plug) {
  if (!plug->reportRequested.exchange(true) && plug->host->request_callback)
    plug->host->request_callback(plug->host);
}

// Control thread.
void reportAudioThread(my_plug_t* plug) {
  plug->reportRequested.store(false);
  logCaughtExceptions();
  if (!plug->wrapper) return;
  AudioThreadReport& report = plug->wrapper->audioReport();
  AudioThreadReport::logCount("start_processing()", report.processingStarts);
  AudioThreadReport::logCount("stop_processing()", report.processingStops);
  AudioThreadReport::logCount("reset()", report.resets);
  plug->wrapper->logAudioThreadErrors();
}

// An error counted since the last report. Any thread.
bool hasErrorReport(my_plug_t* plug) {
  if (caughtExceptions().load(std::memory_order_relaxed) != 0) return true;
  return plug->wrapper && plug->wrapper->audioReport().engineErrors.load(std::memory_order_relaxed) != 0;
}

template <class T>
const T* hostExtension(const clap_host_t* host, const char* id) {
  return host->get_extension ? static_cast<const T*>(host->get_extension(host, id)) : nullptr;
}

bool my_plug_init(const clap_plugin_t* plugin) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug) return false;
  const clap_host_t* host = plug->host;
  ClapHostExtensions& ext = plug->hostExtensions;
  ext.voiceInfo = hostExtension<clap_host_voice_info_t>(host, CLAP_EXT_VOICE_INFO);
  ext.state = hostExtension<clap_host_state_t>(host, CLAP_EXT_STATE);
  ext.params = hostExtension<clap_host_params_t>(host, CLAP_EXT_PARAMS);
  ext.gui = hostExtension<clap_host_gui_t>(host, CLAP_EXT_GUI);
  ext.posixFd = hostExtension<clap_host_posix_fd_support_t>(host, CLAP_EXT_POSIX_FD_SUPPORT);
  ext.timer = hostExtension<clap_host_timer_support_t>(host, CLAP_EXT_TIMER_SUPPORT);

  plug->wrapper = std::make_unique<OVKAWrapper>(my_plug_t::kParameterCount);
  plug->wrapper->setHostKind(HOST_KIND_CLAP);
  plug->wrapper->setHostCallback(my_plug_host_opcode, plug, kHostCallbackMask);
  // A failed start keeps the wrapper (without an engine) until destroy.
  if (!plug->wrapper->init_internal(static_cast<int32_t>(plug->sampleRate), static_cast<int64_t>(plug->blockSize),
                                    &kProductDescriptor, false))
    return false;
  plug->transport = std::make_unique<HostTransport>();
  return true;
}

void my_plug_destroy(const clap_plugin_t* plugin) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug) return;
  reportAudioThread(plug);
  // An editor still open goes first, while the engine can still hand its timers and
  // descriptors back through the callback.
  my_plug_close_editor(plug);
  if (plug->wrapper) {
    logInfo("close()");
    plug->wrapper->unregisterHostCallback(my_plug_host_opcode, plug);
  }
  delete plug;
}

bool my_plug_activate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t maxFrames) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || maxFrames == 0) return false;
  if (!isPlayableSampleRate(sampleRate)) {
    logError("activate(): " + sampleRateRefusal(sampleRate));
    return false;
  }
  plug->sampleRate = static_cast<uint64_t>(sampleRate);
  plug->blockSize = maxFrames;
  if (!plug->wrapper) return false;
  logInfo("activate()");
  // Only a successful activation counts: the host deactivates nothing it could not activate.
  plug->active = plug->wrapper->setIOConfiguration(plug->sampleRate, plug->blockSize, 0, 2) ? 1 : 0;
  return plug->active != 0;
}

void my_plug_deactivate(const clap_plugin_t* plugin) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug) return;
  plug->active = 0;
  reportAudioThread(plug);
  if (plug->wrapper) logInfo("deactivate()");
  if (plug->rescanPending) {
    if (plug->hostExtensions.params)
      plug->hostExtensions.params->rescan(plug->host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_ALL);
    plug->rescanPending = 0;
  }
}

// The three calls below run on the audio thread: they count instead of logging.
bool my_plug_start_processing(const clap_plugin_t* plugin) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !plug->wrapper) return false;
  AudioThreadReport& report = plug->wrapper->audioReport();
  report.count(report.processingStarts);
  const bool started = plug->wrapper->startProcessing(static_cast<int32_t>(plug->sampleRate),
                                                      static_cast<int64_t>(plug->blockSize), false, nullptr);
  if (hasErrorReport(plug)) requestReport(plug);
  return started;
}

void stopProcessing(my_plug_t* plug) {
  AudioThreadReport& report = plug->wrapper->audioReport();
  report.count(report.processingStops);
  plug->wrapper->stopProcessing();
}

void my_plug_stop_processing(const clap_plugin_t* plugin) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !plug->wrapper) return;
  stopProcessing(plug);
}

// Every voice stops: all sound off on every channel reaches the engine as a block of no
// frames, and every note still tracked ends (the host hears so with the next block).
// Events a flush left for the next block go too; parameter values stay.
void silenceEveryVoice(my_plug_t* plug) {
  plug->notes.endAll();
  EngineEventBuffer& buffer = plug->eventBuffer;
  plug->carriedEvents = 0;
  buffer.count = 0;
  for (uint8_t channel = 0; channel < 16; ++channel) {
    EngineEvent& event = buffer.events[buffer.count++];
    event = EngineEvent{};
    event.kind = ENGINE_EVENT_MIDI;
    event.midiStatus = static_cast<uint8_t>(0xB0 | channel);
    event.midiData1 = kAllSoundOff;
    event.flags = 1;
  }
  ProcessBlockRecord block;
  block.events = &buffer;
  block.transport = plug->transport.get();
  plug->wrapper->processBlock(&block);
  std::memset(static_cast<void*>(buffer.events), 0, sizeof(EngineEvent) * buffer.count);
  buffer.count = 0;
}

void my_plug_reset(const clap_plugin_t* plugin) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !plug->wrapper) return;
  AudioThreadReport& report = plug->wrapper->audioReport();
  report.count(report.resets);
  silenceEveryVoice(plug);
  stopProcessing(plug);
}

// The first two 32-bit channels of the first output port, or null when the host gave less.
float* const* stereoOutput(const clap_process_t* process) {
  if (process->audio_outputs_count < 1 || !process->audio_outputs) return nullptr;
  const clap_audio_buffer_t& port = process->audio_outputs[0];
  if (port.channel_count < 2 || !port.data32 || !port.data32[0] || !port.data32[1]) return nullptr;
  return port.data32;
}

void pushEndedNotes(my_plug_t* plug, const clap_output_events_t* out) {
  for (size_t i = 0; out && out->try_push && i < plug->notes.endedCount(); ++i) {
    const TrackedNote& note = plug->notes.ended(i);
    clap_event_note_t event{};
    event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_END, 0};
    event.note_id = note.noteId;
    event.port_index = note.port;
    event.channel = note.channel;
    event.key = note.key;
    event.velocity = 0.0;
    out->try_push(out, &event.header);
  }
  plug->notes.clearEnded();
}

clap_process_status my_plug_process(const clap_plugin_t* plugin, const clap_process_t* process) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !process) return CLAP_PROCESS_ERROR;
  float* const* output = stereoOutput(process);
  if (!output) return CLAP_PROCESS_ERROR;

  if (process->out_events && plug->queueMutex.tryLock()) {
    my_plug_drain_ui_queue(plug, process->out_events);
    plug->queueMutex.unlock();
  }
  pushEndedNotes(plug, process->out_events);
  if (process->transport) my_plug_apply_transport(plug, process->transport, process->frames_count);

  // Records a flush converted since the last block stay in front, at offset 0.
  EngineEventBuffer& buffer = plug->eventBuffer;
  std::memset(static_cast<void*>(buffer.events + plug->carriedEvents), 0,
              sizeof(EngineEvent) * (EngineEventBuffer::kCapacity - plug->carriedEvents));
  buffer.count = plug->carriedEvents;
  plug->carriedEvents = 0;
  if (const clap_input_events_t* in = process->in_events; in && in->size && in->get) {
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) my_plug_process_event(plug, in->get(in, i), process->frames_count);
  }

  float* channels[2] = {output[0], output[1]};
  ProcessBlockRecord block;
  block.events = &buffer;
  block.outputs = channels;
  block.transport = plug->transport.get();
  block.frames = process->frames_count;
  if (plug->wrapper) plug->wrapper->processBlock(&block);
  if (hasErrorReport(plug)) requestReport(plug);
  return CLAP_PROCESS_CONTINUE;
}

void my_plug_on_main_thread(const clap_plugin_t* plugin) {
  if (my_plug_t* plug = plugOf(plugin)) reportAudioThread(plug);
}

}  // namespace

my_plug_t::my_plug_t(const clap_host_t* clapHost) : queueMutex("clap.ui-param-queue", false), host(clapHost) {
  plugin = {
      clapDescriptor(),
      this,
      guarded<my_plug_init>,
      guarded<my_plug_destroy>,
      guarded<my_plug_activate>,
      guarded<my_plug_deactivate>,
      guarded<my_plug_start_processing>,
      guarded<my_plug_stop_processing>,
      guarded<my_plug_reset>,
      guarded<my_plug_process>,
      guarded<my_plug_get_extension>,
      guarded<my_plug_on_main_thread>,
  };
}

const clap_plugin_t* my_plug_create(const clap_host_t* host) { return &(new my_plug_t(host))->plugin; }

}  // namespace zelvane
