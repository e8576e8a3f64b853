/*
 * Routes the command interface's numbers to the graph, the device manager, the factories and the
 * streamer, and owns the log and the processing context instance_. initialize builds instance_ and
 * the singletons around it; shutdown stops audio and tears them down in dependency order, nulling
 * instance_ again. While instance_ is null only four commands run and the rest answer FAILED or
 * UNSUPPORTED. Device, settings and offline changes refuse while audio plays, and every list goes
 * through countThenFill with a as its capacity.
 */
#include "EngineManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "AudioDevice.h"
#include "CommandLists.h"
#include "DSPInfo.h"
#include "DeviceFactories.h"
#include "DeviceManager.h"
#include "EngineCommand.h"
#include "EngineProtocol.h"
#include "GraphManager.h"
#include "Instance.h"
#include "MIDIDeviceModule.h"
#include "MIDIPortRegistry.h"
#include "SMPLModule.h"
#include "Streamer.h"
#include "ZVK/Paths.h"

namespace zelvane {

namespace {

// VERSION copies this text with its NUL, so p must hold at least its length plus one bytes.
constexpr const char* kVersionText = "v2.116";
// Title of the message boxes about the MIDI file player's file.
constexpr const char* kMIDIFileTitle = "MIDI File";

// The log line a command writes first; null for the commands that write none.
const char* commandName(int32_t command) {
  // IDLE, MIDI_POSITION_GET and RECORDING_STATE_GET are left out, so they log nothing; dispatch
  // still counts them as known commands.
  switch (command) {
    case KX_ENGINE_VERSION: return "KX_ENGINE_VERSION";
    case KX_ENGINE_INITIALIZE: return "KX_ENGINE_INITIALIZE";
    case KX_ENGINE_SHUTDOWN: return "KX_ENGINE_SHUTDOWN";
    case KX_ENGINE_OFFLINE_SET: return "KX_ENGINE_OFFLINE_SET";
    case KX_ENGINE_AUDIODEVICE_LIST: return "KX_ENGINE_AUDIODEVICE_LIST";
    case KX_ENGINE_AUDIODEVICE_SET: return "KX_ENGINE_AUDIODEVICE_SET";
    case KX_ENGINE_AUDIODEVICE_GET: return "KX_ENGINE_AUDIODEVICE_GET";
    case KX_ENGINE_AUDIODEVICE_SHOWPANEL: return "KX_ENGINE_AUDIODEVICE_SHOWPANEL";
    case KX_ENGINE_AUDIODEVICE_SAMPLERATE_LIST: return "KX_ENGINE_AUDIODEVICE_SAMPLERATE_LIST";
    case KX_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST: return "KX_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST";
    case KX_ENGINE_AUDIODEVICE_SETTINGS: return "KX_ENGINE_AUDIODEVICE_SETTINGS";
    case KX_ENGINE_AUDIODEVICE_SETTINGS_GET: return "KX_ENGINE_AUDIODEVICE_SETTINGS_GET";
    case KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET: return "KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET";
    case KX_ENGINE_AUDIODEVICE_LATENCY_GET: return "KX_ENGINE_AUDIODEVICE_LATENCY_GET";
    case KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET: return "KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET";
    case KX_ENGINE_AUDIODEVICE_RESCAN: return "KX_ENGINE_AUDIODEVICE_RESCAN";
    case KX_ENGINE_AUDIO_START: return "KX_ENGINE_AUDIO_START";
    case KX_ENGINE_AUDIO_STOP: return "KX_ENGINE_AUDIO_STOP";
    case KX_ENGINE_AUDIO_ISPLAYING: return "KX_ENGINE_AUDIO_ISPLAYING";
    case KX_ENGINE_MIDI_PLAY: return "KX_ENGINE_MIDI_PLAY";
    case KX_ENGINE_MIDI_STOP: return "KX_ENGINE_MIDI_STOP";
    case KX_ENGINE_MIDI_SEEK: return "KX_ENGINE_MIDI_SEEK";
    case KX_ENGINE_MIDI_LOAD: return "KX_ENGINE_MIDI_LOAD";
    case KX_ENGINE_INSTRUMENT_ADD: return "KX_ENGINE_INSTRUMENT_ADD";
    case KX_ENGINE_INSTRUMENT_REMOVE: return "KX_ENGINE_INSTRUMENT_REMOVE";
    case KX_ENGINE_INSTRUMENT_GUI_SHOW: return "KX_ENGINE_INSTRUMENT_GUI_SHOW";
    case KX_ENGINE_INSTRUMENT_GUI_CLOSE: return "KX_ENGINE_INSTRUMENT_GUI_CLOSE";
    case KX_ENGINE_INSTRUMENT_CHUNK_SAVE: return "KX_ENGINE_INSTRUMENT_CHUNK_SAVE";
    case KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END: return "KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END";
    case KX_ENGINE_INSTRUMENT_CHUNK_LOAD: return "KX_ENGINE_INSTRUMENT_CHUNK_LOAD";
    case KX_ENGINE_MIDIDEVICE_LIST: return "KX_ENGINE_MIDIDEVICE_LIST";
    case KX_ENGINE_MIDIDEVICE_GET: return "KX_ENGINE_MIDIDEVICE_GET";
    case KX_ENGINE_MIDIDEVICE_ENABLE: return "KX_ENGINE_MIDIDEVICE_ENABLE";
    case KX_ENGINE_MIDIDEVICE_GETUSED: return "KX_ENGINE_MIDIDEVICE_GETUSED";
    case KX_ENGINE_MIDIDEVICE_PROBLEM_GET: return "KX_ENGINE_MIDIDEVICE_PROBLEM_GET";
    case KX_ENGINE_RECORDING_FILE_SET: return "KX_ENGINE_RECORDING_FILE_SET";
    case KX_ENGINE_RECORDING_START: return "KX_ENGINE_RECORDING_START";
    case KX_ENGINE_RECORDING_STOP: return "KX_ENGINE_RECORDING_STOP";
    case KX_ENGINE_APP_ARGUMENTS_SET: return "KX_ENGINE_APP_ARGUMENTS_SET";
    case KX_ENGINE_APP_ARGUMENTS_GET: return "KX_ENGINE_APP_ARGUMENTS_GET";
    default: return nullptr;
  }
}

// The commands that work without a processing context.
bool needsNoContext(int32_t command) {
  // These four touch no instance_: VERSION copies a constant, INITIALIZE creates it, and the
  // argument commands use appArguments_. SHUTDOWN is not among them, so before INITIALIZE it
  // answers FAILED.
  return command == KX_ENGINE_VERSION || command == KX_ENGINE_INITIALIZE ||
         command == KX_ENGINE_APP_ARGUMENTS_SET || command == KX_ENGINE_APP_ARGUMENTS_GET;
}

int32_t hostApiCode(int32_t hostApiKind) {
  // Maps the device info's host API kind to the code AudioDeviceListEntry::hostApi documents; the
  // two numberings differ, so kind 4 gives 3 and kind 3 gives 10.
  switch (hostApiKind) {
    case 1: return 1;    // DirectSound
    case 2: return 2;    // ASIO
    case 4: return 3;    // WASAPI
    case 3: return 10;   // Core Audio
    case 5: return 20;   // ALSA
    case 6: return 21;   // PulseAudio
    case 7: return 22;   // JACK
    default: return 0;   // MME and anything else
  }
}

// Copies text into a fixed field, cut to fit and always NUL-terminated.
template <size_t N>
void copyText(char (&field)[N], const std::string& text) {
  // With N 128 and a 200-byte name, 127 bytes are copied and field[127] receives the NUL.
  const size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

int32_t okOrFailed(bool done) { return done ? KX_ENGINE_RESULT_OK : KX_ENGINE_RESULT_FAILED; }

GraphManager* graph() { return GraphManager::getInstance(); }

// An exit that skips the shut-down (a fatal start-up error ends the program) still gives
// the log its closing lines: the next start must not take it for a crash.
void closeLogAtExit() {
  // peekInstance is used so that an exit after the manager is gone does not make a new one;
  // closeLog nulls logger_, so the destructor's later call deletes nothing twice.
  if (EngineManager* manager = EngineManager::peekInstance()) manager->closeLog();
}

}  // namespace

EngineManager::EngineManager() {
  // The function-local static registers the exit hook once per process, however often a manager is
  // made again after a shut-down.
  [[maybe_unused]] static const bool closedAtExit = std::atexit(&closeLogAtExit) == 0;
  supportPath_ = getAppDataDirectory(fieldText(kProductDescriptor.vendor), fieldText(kProductDescriptor.productName));
  std::string logPath;
  // Without an app-data directory the log path is just the product name followed by "
  // Standalone.log", relative to the working directory.
  if (supportPath_.empty())
    std::cout << "can't get app support path" << std::endl;
  else
    logPath = supportPath_ + "/";
  logPath += fieldText(kProductDescriptor.productName) + " Standalone.log";
  delete logger_;
  logger_ = new ConsoleLogger();
  logger_->open(logPath);
}

EngineManager::~EngineManager() { closeLog(); }

void EngineManager::closeLog() {
  delete logger_;
  logger_ = nullptr;
}

bool EngineManager::isPlaying() const { return DeviceManager::getInstance()->isPlaying(instance_, true); }

AudioDevice* EngineManager::currentDevice() const {
  // Null when the graph has no device or holds one that is not an AudioDevice.
  return dynamic_cast<AudioDevice*>(graph()->getAudioDevice());
}

int32_t EngineManager::dispatch(int32_t command, void* p, uint32_t* out, int32_t a, int32_t b, int32_t c,
                                float x) {
  // Logged before the context check, so a refused command still leaves its line.
  if (const char* name = commandName(command)) logInfo(name);
  // Outside the span from initialisation to shut-down only a few commands mean anything.
  if (!instance_ && !needsNoContext(command)) {
    // AUDIO_START before INITIALIZE is known and answers FAILED; an unknown number such as 999
    // answers UNSUPPORTED, as it does after initialisation through the default case.
    const bool known = commandName(command) || command == KX_ENGINE_IDLE ||
                       command == KX_ENGINE_MIDI_POSITION_GET || command == KX_ENGINE_RECORDING_STATE_GET;
    return known ? KX_ENGINE_RESULT_FAILED : KX_ENGINE_RESULT_UNSUPPORTED;
  }
  switch (command) {
    case KX_ENGINE_VERSION:
      if (!p) return KX_ENGINE_RESULT_FAILED;
      std::memcpy(p, kVersionText, std::strlen(kVersionText) + 1);
      return KX_ENGINE_RESULT_OK;
    case KX_ENGINE_INITIALIZE: return initialize();
    case KX_ENGINE_SHUTDOWN: return shutdown();
    case KX_ENGINE_IDLE:
      // A lost device is stopped, and the user told, before the idle ticks run.
      watchAudioDevice();
      instance_->tickGUIIdle();
      instance_->tickNonGUIIdle();
      return KX_ENGINE_RESULT_UNSUPPORTED;
    case KX_ENGINE_OFFLINE_SET: return setOffline(a);
    case KX_ENGINE_AUDIODEVICE_LIST: return listAudioDevices(p, out, static_cast<uint32_t>(a));
    case KX_ENGINE_AUDIODEVICE_SET: return setAudioDevice(a);
    case KX_ENGINE_AUDIODEVICE_GET: {
      if (!p) return KX_ENGINE_RESULT_FAILED;
      // p receives -1 for no device, the same value AUDIODEVICE_SET takes to clear it.
      AudioDevice* device = currentDevice();
      *static_cast<int32_t*>(p) = device ? device->getId() : -1;
      return KX_ENGINE_RESULT_OK;
    }
    case KX_ENGINE_AUDIODEVICE_SHOWPANEL: return KX_ENGINE_RESULT_UNSUPPORTED;
    case KX_ENGINE_AUDIODEVICE_SAMPLERATE_LIST: return listDeviceValues(true, p, out, static_cast<uint32_t>(a));
    case KX_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST: return listDeviceValues(false, p, out, static_cast<uint32_t>(a));
    case KX_ENGINE_AUDIODEVICE_SETTINGS: return applySettings(a, b);
    case KX_ENGINE_AUDIODEVICE_SETTINGS_GET:
      // The sample rate goes to p as an int32_t and the block size to *out, so both pointers are
      // required.
      if (!p || !out) return KX_ENGINE_RESULT_FAILED;
      *static_cast<int32_t*>(p) = instance_->getDSPInfo()->sampleRateInt;
      *out = instance_->getDSPInfo()->blockSize;
      return KX_ENGINE_RESULT_OK;
    case KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET: {
      AudioDevice* device = currentDevice();
      // No device, or audio playing, answers UNSUPPORTED rather than FAILED; FAILED is left for a
      // pair the device rejects.
      if (!device || isPlaying()) return KX_ENGINE_RESULT_UNSUPPORTED;
      return okOrFailed(device->setOutputStereoPair(static_cast<uint32_t>(a)));
    }
    case KX_ENGINE_AUDIODEVICE_LATENCY_GET: {
      AudioDevice* device = currentDevice();
      double latency = 0.0;
      // Latency is reported only while playing, to p as a float in milliseconds.
      if (!p || !device || !isPlaying() || !device->getLatencyMs(&latency)) return KX_ENGINE_RESULT_FAILED;
      *static_cast<float*>(p) = static_cast<float>(latency);
      return KX_ENGINE_RESULT_OK;
    }
    case KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET: {
      AudioDevice* device = currentDevice();
      if (!p || !device) return KX_ENGINE_RESULT_FAILED;
      *static_cast<int32_t*>(p) = device->getOutputStereoPair();
      return KX_ENGINE_RESULT_OK;
    }
    case KX_ENGINE_AUDIODEVICE_RESCAN: return rescanAudioDevices();
    case KX_ENGINE_AUDIO_START: return start();
    case KX_ENGINE_AUDIO_STOP: return stop();
    case KX_ENGINE_AUDIO_ISPLAYING:
      if (!p) return KX_ENGINE_RESULT_FAILED;
      *static_cast<uint8_t*>(p) = isPlaying() ? 1 : 0;
      return KX_ENGINE_RESULT_OK;
    case KX_ENGINE_MIDI_PLAY: graph()->playMIDIFile(); return KX_ENGINE_RESULT_OK;
    case KX_ENGINE_MIDI_STOP: graph()->stopMIDIFile(); return KX_ENGINE_RESULT_OK;
    case KX_ENGINE_MIDI_SEEK: graph()->seekMIDIFile(x); return KX_ENGINE_RESULT_OK;
    case KX_ENGINE_MIDI_POSITION_GET:
      if (!p) return KX_ENGINE_RESULT_FAILED;
      *static_cast<double*>(p) = graph()->getMIDIFilePosition();
      return KX_ENGINE_RESULT_OK;
    case KX_ENGINE_MIDI_LOAD:
      // A null path answers UNSUPPORTED, unlike the other pointer checks.
      if (!p) return KX_ENGINE_RESULT_UNSUPPORTED;
      return loadMIDIFile(static_cast<const char*>(p));
    case KX_ENGINE_INSTRUMENT_ADD: return addInstrument();
    case KX_ENGINE_INSTRUMENT_REMOVE: return okOrFailed(graph()->removeInstrument(a));
    case KX_ENGINE_INSTRUMENT_GUI_SHOW: return okOrFailed(graph()->showInstrumentUI(a, p));
    case KX_ENGINE_INSTRUMENT_GUI_CLOSE: return okOrFailed(graph()->closeInstrumentUI(a));
    case KX_ENGINE_INSTRUMENT_CHUNK_SAVE:
      if (!p || !out) return KX_ENGINE_RESULT_FAILED;
      return okOrFailed(graph()->saveInstrumentChunk(a, static_cast<void**>(p), out));
    case KX_ENGINE_INSTRUMENT_CHUNK_SAVE_END: return okOrFailed(graph()->saveInstrumentChunkEnd(a));
    case KX_ENGINE_INSTRUMENT_CHUNK_LOAD:
      // c carries the chunk's byte count; an empty chunk is refused before the graph sees it.
      if (!p || c == 0) return KX_ENGINE_RESULT_FAILED;
      return okOrFailed(graph()->loadInstrumentChunk(a, p, static_cast<uint32_t>(c)));
    case KX_ENGINE_MIDIDEVICE_LIST: return listMIDIDevices(p, out, static_cast<uint32_t>(a), b);
    case KX_ENGINE_MIDIDEVICE_GET:
      // p receives a when the graph holds a MIDI device under that id, otherwise -1.
      if (!p) return KX_ENGINE_RESULT_FAILED;
      *static_cast<int32_t*>(p) = graph()->getMIDIDevice(a) ? a : -1;
      return KX_ENGINE_RESULT_OK;
    case KX_ENGINE_MIDIDEVICE_ENABLE: return enableMIDIDevice(a, b, c);
    case KX_ENGINE_MIDIDEVICE_GETUSED: return getUsedMIDIDevices(p, a);
    case KX_ENGINE_MIDIDEVICE_PROBLEM_GET:
      if (!p) return KX_ENGINE_RESULT_FAILED;
      *static_cast<std::string*>(p) = midiInputProblem();
      return KX_ENGINE_RESULT_OK;
    case KX_ENGINE_RECORDING_FILE_SET:
      if (!p) return KX_ENGINE_RESULT_FAILED;
      // The graph takes the path with a, c and b in that order, not in the order they arrive.
      return okOrFailed(graph()->setRecordingFile(static_cast<const char*>(p), a, c, b));
    case KX_ENGINE_RECORDING_START: return okOrFailed(graph()->startRecording());
    case KX_ENGINE_RECORDING_STOP: return okOrFailed(graph()->stopRecording());
    case KX_ENGINE_RECORDING_STATE_GET:
      if (!p) return KX_ENGINE_RESULT_FAILED;
      *static_cast<int32_t*>(p) = graph()->isRecording() ? 1 : 0;
      return KX_ENGINE_RESULT_OK;
    case KX_ENGINE_APP_ARGUMENTS_SET:
      if (!p) return KX_ENGINE_RESULT_FAILED;
      // The vector is copied in, so the caller's may go away afterwards.
      appArguments_ = *static_cast<const std::vector<std::string>*>(p);
      return KX_ENGINE_RESULT_OK;
    case KX_ENGINE_APP_ARGUMENTS_GET:
      if (!p) return KX_ENGINE_RESULT_FAILED;
      *static_cast<std::vector<std::string>*>(p) = appArguments_;
      return KX_ENGINE_RESULT_OK;
    default: return KX_ENGINE_RESULT_UNSUPPORTED;
  }
}

int32_t EngineManager::initialize() {
  // A second INITIALIZE answers FAILED and changes nothing; once SHUTDOWN nulls instance_ it can
  // run again.
  if (instance_) return KX_ENGINE_RESULT_FAILED;  // once per manager
  instance_ = new Instance();
  instance_->init();
  DeviceManager::getInstance()->init();
  DeviceManager::getInstance()->registerInstance(instance_);
  Factory::getInstance();
  graph()->init(instance_, instance_->getDSPInfo());
  // The streamer is made here, so its thread, started from onCreated, runs before any recording
  // command.
  Streamer::getInstance();
  logInfo("KX_ENGINE_INITIALIZE OK");
  return KX_ENGINE_RESULT_OK;
}

int32_t EngineManager::shutdown() {
  // Stops through dispatch, which logs it and answers AUDIO_REFUSED when nothing plays; the result
  // is ignored so that shut-down always goes on.
  dispatch(KX_ENGINE_AUDIO_STOP, nullptr, nullptr, 0, 0, 0, 0.0f);
  // The graph goes first: its MIDI modules and recorder still use what follows, the
  // MIDI port registry and its factory thread among them.
  GraphManager::deleteInstance();
  releaseMIDIPortRegistry();
  if (DeviceManager* devices = DeviceManager::peekInstance()) {
    devices->unregisterInstance(instance_);
    DeviceManager::deleteInstance();
  }
  Factory::deleteInstance();
  if (Streamer* streamer = Streamer::peekInstance()) {
    int32_t finished = 0;
    // die deletes the streamer itself after its thread has written everything queued, so the
    // singleton is then only cleared with releaseInstance and the object is not touched again.
    streamer->die(&finished);
    Streamer::releaseInstance();
  }
  // With instance_ null again, dispatch refuses all but four commands until the next INITIALIZE.
  delete instance_;
  instance_ = nullptr;
  return KX_ENGINE_RESULT_OK;
}

int32_t EngineManager::setOffline(int32_t a) {
  // Only a == 1 turns offline on; any other value, 2 included, turns it off. Going from online to
  // offline first asks the graph to limit the recording, and refuses when it cannot.
  if (isPlaying()) return KX_ENGINE_RESULT_FAILED;
  // A recording that goes on offline needs a song to end it there.
  if (a == 1 && !instance_->getDSPInfo()->offline && !graph()->limitRecordingForOffline())
    return KX_ENGINE_RESULT_FAILED;
  instance_->setOffline(a == 1);
  graph()->setDSPInfo(instance_->getDSPInfo());
  DeviceManager::getInstance()->setOffline(instance_, a == 1);
  return KX_ENGINE_RESULT_OK;
}

int32_t EngineManager::listAudioDevices(void* p, uint32_t* out, uint32_t capacity) {
  std::vector<int32_t> ids;
  Factory::getInstance()->getAudioDeviceFactory()->listIds(ids);
  std::vector<AudioDeviceListEntry> entries;
  for (int32_t id : ids) {
    const AudioDeviceInfo* info = DeviceManager::getInstance()->getAudioDeviceInfo(id);
    // entry{} zeroes every field, the name bytes past its NUL included.
    AudioDeviceListEntry entry{};
    entry.id = id;
    entry.hostApi = hostApiCode(info->hostApiKind);
    copyText(entry.name, info->name);
    entry.asio = entry.hostApi == 2 ? 1 : 0;
    entry.defaultSampleRate = static_cast<int32_t>(info->defaultSampleRate);
    entry.outputChannels = info->maxOutputChannels;
    entries.push_back(entry);
  }
  return countThenFill(entries, p, out, capacity);
}

int32_t EngineManager::setAudioDevice(int32_t id) {
  if (isPlaying()) return KX_ENGINE_RESULT_FAILED;
  // The old device leaves the graph first, so a failed id leaves no device chosen rather than the
  // previous one.
  graph()->setAudioDevice(nullptr);
  if (id == -1) return KX_ENGINE_RESULT_OK;
  Module* module = Factory::getInstance()->getAudioDeviceFactory()->createById(instance_, id);
  auto* device = dynamic_cast<AudioDevice*>(module);
  // A null module, or one that is not an AudioDevice, ends here as FAILED instead of reaching the
  // graph.
  if (!device) {
    delete module;
    return KX_ENGINE_RESULT_FAILED;
  }
  device->init(instance_, instance_->getDSPInfo());
  device->acquire();
  graph()->setAudioDevice(device);
  return KX_ENGINE_RESULT_OK;
}

int32_t EngineManager::rescanAudioDevices() {
  if (isPlaying()) return KX_ENGINE_RESULT_FAILED;
  DeviceManager* devices = DeviceManager::getInstance();
  if (!devices->canRestartPortAudio()) {
    logError("KX_ENGINE_AUDIODEVICE_RESCAN: PortAudio cannot be restarted");
    return KX_ENGINE_RESULT_FAILED;
  }
  // The device in use goes with the old list and is chosen again by its name and host
  // API in the new one.
  const AudioDevice* device = currentDevice();
  const bool hadDevice = device != nullptr;
  std::string name;
  int32_t hostApiKind = -1;
  int32_t pair = 0;
  if (device) {
    const AudioDeviceInfo* info = devices->getAudioDeviceInfo(device->getId());
    name = info->name;
    hostApiKind = info->hostApiKind;
    pair = device->getOutputStereoPair();
  }
  graph()->setAudioDevice(nullptr);
  // A failed rescan answers FAILED with no device chosen, since the old one was already dropped.
  if (!devices->rescanAudioDevices()) return KX_ENGINE_RESULT_FAILED;
  AudioDeviceFactory* factory = Factory::getInstance()->getAudioDeviceFactory();
  factory->rebuildNames();
  if (!hadDevice) return KX_ENGINE_RESULT_OK;
  std::vector<int32_t> ids;
  factory->listIds(ids);
  for (int32_t id : ids) {
    const AudioDeviceInfo* info = devices->getAudioDeviceInfo(id);
    // Both name and host API must match, so a device listed under two host APIs comes back under
    // the one that was in use.
    if (info->name != name || info->hostApiKind != hostApiKind) continue;
    // The search stops at the first match even when setAudioDevice fails; the stereo pair is
    // restored only on success.
    if (setAudioDevice(id) == KX_ENGINE_RESULT_OK) currentDevice()->setOutputStereoPair(static_cast<uint32_t>(pair));
    break;
  }
  // A device that is gone leaves none chosen, yet the rescan still answers OK.
  if (!currentDevice()) logError("KX_ENGINE_AUDIODEVICE_RESCAN: " + name + " is gone");
  return KX_ENGINE_RESULT_OK;
}

void EngineManager::watchAudioDevice() {
  std::string lost;
  // stopLostDevices answers false when no device was lost; otherwise lost holds the name for the
  // message, and the modules are stopped as stop() would.
  if (!DeviceManager::getInstance()->stopLostDevices(instance_, lost)) return;
  graph()->stopModules();
  // hasAbandonedStreams picks the advice: start the program again, or choose another device.
  const std::string next = DeviceManager::getInstance()->hasAbandonedStreams()
                               ? "Start the program again to play through it once it is back."
                               : "Choose an audio device in Application > Preferences.";
  showInfoMessage(nullptr, fieldText(kProductDescriptor.productName),
                  "The audio device \"" + lost + "\" stopped working: it was unplugged, or its sound server "
                  "ended.\nAudio is off. " + next,
                  false);
}

int32_t EngineManager::listDeviceValues(bool sampleRates, void* p, uint32_t* out, uint32_t capacity) {
  AudioDevice* device = currentDevice();
  if (!device) return KX_ENGINE_RESULT_FAILED;
  std::vector<int32_t> values;
  const bool listed = sampleRates ? device->listAvailableSampleRates(values) : device->listAvailableBufferSizes(values);
  if (!listed) {
    // failed1 marks the counting call, with p null, and failed2 the filling call.
    logError(std::string(sampleRates ? "KX_ENGINE_AUDIODEVICE_SAMPLERATE_LIST" : "KX_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST") +
             (p ? " failed2" : " failed1"));
    return KX_ENGINE_RESULT_FAILED;
  }
  return countThenFill(values, p, out, capacity);
}

int32_t EngineManager::applySettings(int32_t rate, int32_t block) {
  if (isPlaying()) return KX_ENGINE_RESULT_FAILED;
  AudioDevice* device = currentDevice();
  // A block size nothing offers (a damaged preference, 0 or negative) changes nothing.
  std::vector<int32_t> sizes;
  // Without a device, or when it lists no sizes, the general list from offeredBufferSizes is
  // checked instead.
  if (!device || !device->listAvailableBufferSizes(sizes)) AudioDevice::offeredBufferSizes(sizes);
  if (std::find(sizes.begin(), sizes.end(), block) == sizes.end()) {
    logError("KX_ENGINE_AUDIODEVICE_SETTINGS, block size " + std::to_string(block) + " is not offered");
    return KX_ENGINE_RESULT_FAILED;
  }
  if (device) {
    std::vector<int32_t> rates;
    if (!device->listAvailableSampleRates(rates) || rates.empty()) {
      logError("KX_ENGINE_AUDIODEVICE_SETTINGS, SEVERE DEVICE ERROR");
      return KX_ENGINE_RESULT_FAILED;
    }
    // An unsupported rate falls back to the device's first listed rate: asking 96000 of a device
    // listing 44100 and 48000 gives 44100. Without a device the rate is taken unchecked.
    if (std::find(rates.begin(), rates.end(), rate) == rates.end()) {
      logError("KX_ENGINE_AUDIODEVICE_SETTINGS, current device does NOT support " + std::to_string(rate) +
               "Hz, reverting to " + std::to_string(rates.front()));
      rate = rates.front();
    }
  }
  instance_->resetStaticDSP(rate, block);
  graph()->setDSPInfo(instance_->getDSPInfo());
  return KX_ENGINE_RESULT_OK;
}

// A patchbay, a session manager or a script names the ports; PortAudio offers no way to
// number them from 0 again but its own restart. The device in use is chosen again by its
// name as after a rescan, and the connections its ports had come back as on any restart
// of a JACK stream. When PortAudio cannot restart, the stream opens with numbered-on ports.
void EngineManager::renameJackPortsFromZero() {
  const AudioDevice* device = currentDevice();
  DeviceManager* devices = DeviceManager::getInstance();
  // Nothing happens offline, without a device, off JACK, when the ports are not numbered on, or
  // when PortAudio cannot restart; the rescan's result is ignored.
  if (instance_->getDSPInfo()->offline || !device || !device->onJack() || !devices->jackPortsNumberedOn() ||
      !devices->canRestartPortAudio())
    return;
  logInfo("JACK: PortAudio is started anew so that the ports keep their names");
  rescanAudioDevices();
}

int32_t EngineManager::start() {
  if (isPlaying()) return KX_ENGINE_RESULT_AUDIO_REFUSED;
  // Renaming runs before the device check, because the rescan may leave no device, and start then
  // answers AUDIO_REFUSED.
  renameJackPortsFromZero();
  // Offline, audio runs without a device.
  if (!currentDevice() && !instance_->getDSPInfo()->offline) return KX_ENGINE_RESULT_AUDIO_REFUSED;
  // Modules start before the device manager is asked to play; they are not stopped again when it
  // refuses.
  graph()->startModules();
  return DeviceManager::getInstance()->playStopRequest(instance_, true) ? KX_ENGINE_RESULT_OK
                                                                        : KX_ENGINE_RESULT_AUDIO_REFUSED;
}

int32_t EngineManager::stop() {
  if (!currentDevice() && !instance_->getDSPInfo()->offline) return KX_ENGINE_RESULT_AUDIO_REFUSED;
  if (!isPlaying()) return KX_ENGINE_RESULT_AUDIO_REFUSED;
  // The modules are stopped even when the device manager refuses, and the refusal is still
  // reported.
  const bool stopped = DeviceManager::getInstance()->playStopRequest(instance_, false);
  graph()->stopModules();
  return stopped ? KX_ENGINE_RESULT_OK : KX_ENGINE_RESULT_AUDIO_REFUSED;
}

int32_t EngineManager::addInstrument() {
  // The unique_ptr deletes the instrument if the graph does not take it; once added, the graph
  // owns it.
  auto module = std::make_unique<SMPLModule>();
  module->init(instance_, instance_->getDSPInfo());
  module->start();
  if (graph()->addInstrument(0, module.get())) module.release();
  return KX_ENGINE_RESULT_UNSUPPORTED;
}

int32_t EngineManager::loadMIDIFile(const char* path) {
  if (!graph()->loadMIDIFile(path)) return KX_ENGINE_RESULT_FAILED;
  // The file plays, but not all of it: the result alone would hide that.
  const std::string warning = graph()->getMIDIFilePlayer()->damageWarning();
  if (!warning.empty()) showInfoMessage(nullptr, kMIDIFileTitle, warning, false);
  return KX_ENGINE_RESULT_OK;
}

int32_t EngineManager::listMIDIDevices(void* p, uint32_t* out, uint32_t capacity, int32_t direction) {
  std::vector<int32_t> ids;
  MIDIDeviceFactory::getInstance()->listIds(ids, direction);
  std::vector<MIDIDeviceListEntry> entries;
  for (int32_t id : ids) {
    // Ids without device info are skipped, so the list can be shorter than listIds gave; entry.id
    // is the info's portMidiId rather than the factory id it was found by.
    const MIDIDeviceInfo* info = DeviceManager::getInstance()->findMIDIDeviceInfo(id);
    if (!info) continue;
    MIDIDeviceListEntry entry{};
    entry.id = info->portMidiId;
    copyText(entry.name, info->listedName);
    entries.push_back(entry);
  }
  return countThenFill(entries, p, out, capacity);
}

int32_t EngineManager::enableMIDIDevice(int32_t id, int32_t enable, int32_t remember) {
  // -1 removes the device; any other value, 0 included, creates and adds it.
  if (enable == -1) {
    graph()->removeMIDIDevice(id);
    return KX_ENGINE_RESULT_OK;
  }
  std::unique_ptr<MIDIDeviceModule> module(MIDIDeviceFactory::getInstance()->createById(instance_, id));
  if (!module) return KX_ENGINE_RESULT_FAILED;
  // A module that fails init is deleted by the unique_ptr and answers MIDIDEVICE_FAILED; after
  // acquire the graph takes ownership together with the remember flag.
  if (!module->init(instance_, instance_->getDSPInfo())) {
    logError("MIDIDevice can't be loaded!, choose another");
    return KX_ENGINE_RESULT_MIDIDEVICE_FAILED;
  }
  module->acquire();
  graph()->addMIDIDevice(id, module.release(), remember);
  return KX_ENGINE_RESULT_OK;
}

int32_t EngineManager::getUsedMIDIDevices(void* p, int32_t which) {
  if (!p) return KX_ENGINE_RESULT_FAILED;
  std::vector<GraphManager::UsedMIDIDevice> used;
  // Entries are appended to the caller's vector, which is not cleared first; which is passed to
  // the graph as given.
  graph()->getUsedMIDIDevices(&used, which);
  auto* entries = static_cast<std::vector<UsedMIDIDeviceEntry>*>(p);
  for (const auto& device : used) entries->push_back({device.id, device.remember});
  return KX_ENGINE_RESULT_OK;
}

}  // namespace zelvane
