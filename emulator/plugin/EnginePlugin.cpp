/*
 * Carries the engine's calls from its C entry record into the plug-in's virtual methods. The
 * constructor stores the instance pointer inside the entry record, and each static entry gets it
 * back with fromEntry before calling dispatch or processBlock inside a catch, so no exception
 * reaches the engine. A request that throws gets a per-opcode failed answer. A block that throws
 * is zeroed and counted, and those counts, with dropped events, are logged by the next dispatcher
 * call that is not a suspend. EffectPlugin::dispatch turns each opcode into a virtual call and
 * skips those whose override flag is clear; InstrumentPlugin handles the settings event first.
 */
#include "plugin/EnginePlugin.h"

#include <cstring>
#include <new>
#include <string>

#include "ZVK/ConsoleLogger.h"

namespace zelvane::EnginePluginSDK {

namespace {

// What the engine reads after a request that failed: each opcode's refusal.
void answerFailure(uint32_t opcode, void* data, int32_t* value) {
  // Only these opcodes get an answer written; for any other, data and value stay as the failed
  // call left them.
  switch (opcode) {
    case OVKA_OP_MESSAGE:
      if (value) *value = -1;
      break;
    // Zero is the same answer dispatch gives when these operations are not overridden.
    case OVKA_OP_PARAMETER_TABLE:
    case OVKA_OP_CHECK_OUTPUT_CONFIG:
    case OVKA_OP_GET_IO_CONFIG:
      if (value) *value = 0;
      break;
    // The result field is written in place by its byte offset, as dispatch writes a successful
    // one.
    case OVKA_OP_ACTIVATE_WITH:
      if (data) {
        const uint64_t result = 0;
        std::memcpy(static_cast<uint8_t*>(data) + offsetof(OvkaActivation, result), &result, sizeof(result));
      }
      break;
    default: break;
  }
}

// A suspend may come from the engine's audio thread (a host that stops or resets
// processing there): the reports wait for a request that comes on a control thread.
bool mayComeOnTheAudioThread(uint32_t opcode) { return opcode == OVKA_OP_SUSPEND || opcode == OVKA_OP_SUSPEND_WITH; }

}  // namespace

// The stored exception is rethrown only to learn its type; a null one stays "an unknown error".
// The outer try keeps the noexcept promise if building or logging the message throws in turn.
void logFailedCall(const char* what, const std::exception_ptr& error) noexcept {
  try {
    std::string reason = "an unknown error";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      reason = "not enough memory";
    } catch (const std::exception& e) {
      reason = e.what();
    } catch (...) {
    }
    // For example, a std::runtime_error("x") under "carry out the engine's request" logs "The
    // instrument could not carry out the engine's request: x".
    logError(std::string("The instrument could not ") + what + ": " + reason);
  } catch (...) {
    // Nothing left to say it with.
  }
}

// The entry record lives inside fields_, so the pointer stored in it stays valid as long as the
// object. Copies are deleted for that reason: a copy would carry a pointer to the old instance.
Plugin::Plugin(OvkaHost* host) {
  fields_.host = host;
  fields_.entry.version = kOvkaInterfaceVersion;
  fields_.entry.dispatcher = &Plugin::dispatchEntry;
  fields_.entry.process = &Plugin::processEntry;
  Plugin* self = this;
  // Copied by byte offset, as fromEntry reads it back, since the packed record's field need not be
  // aligned for a pointer.
  std::memcpy(reinterpret_cast<uint8_t*>(&fields_.entry) + offsetof(OvkaEntry, instance), &self, sizeof(self));
}

Plugin* Plugin::fromEntry(OvkaEntry* entry) {
  if (!entry) return nullptr;
  Plugin* plugin = nullptr;
  std::memcpy(&plugin, reinterpret_cast<const uint8_t*>(entry) + offsetof(OvkaEntry, instance), sizeof(plugin));
  return plugin;
}

// The host record's first bytes are read as its callback. With a host whose callback is null, the
// answer is 0, not our own version.
int32_t Plugin::hostVersion() {
  if (!fields_.host) return kOvkaInterfaceVersion;
  int32_t version = 0;
  OvkaHostCallbackFn callback = nullptr;
  std::memcpy(&callback, fields_.host, sizeof(callback));
  if (callback) callback(fields_.host, OVKA_HOST_VERSION, 0, &version);
  return version;
}

void Plugin::dispatchEntry(OvkaEntry* entry, uint32_t opcode, void* data, int32_t* value) {
  Plugin* plugin = fromEntry(entry);
  if (!plugin) return;
  // A suspend may arrive on the audio thread, where nothing is logged, so the report waits for the
  // next other request.
  if (!mayComeOnTheAudioThread(opcode)) plugin->reportAudioTrouble();
  const bool done = guardedCall("carry out the engine's request", false, [&] {
    plugin->dispatch(opcode, data, value);
    return true;
  });
  if (!done) answerFailure(opcode, data, value);
}

void Plugin::processEntry(OvkaEntry* entry, float** outputs, int32_t frames, const OvkaEventList* input,
                          OvkaEventList* output, const OvkaTransport* transport) {
  Plugin* plugin = fromEntry(entry);
  if (!plugin) return;
  // The engine is C code in another library: nothing may unwind into it. Nothing is
  // logged here on the audio thread either.
  try {
    plugin->processBlock(outputs, frames, input, output, transport);
  } catch (...) {
    // The outputs are zeroed so the engine never plays what the failed block half wrote; both the
    // lifetime total and the unreported count grow.
    plugin->silence(outputs, frames);
    plugin->failedBlocks_.fetch_add(1, std::memory_order_relaxed);
    plugin->unreportedBlocks_.fetch_add(1, std::memory_order_relaxed);
  }
}

void Plugin::silence(float** outputs, int32_t frames) const {
  if (!outputs || frames <= 0) return;
  const int32_t channels = fields_.answers.outputChannels;  // packed: read by value
  for (int32_t c = 0; c < channels; ++c) {
    // Null channel pointers are skipped; only the declared output channels are cleared.
    if (outputs[c]) std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
  }
}

void Plugin::countDroppedEvents(uint64_t count) {
  if (count == 0) return;
  droppedEvents_.fetch_add(count, std::memory_order_relaxed);
  unreportedEvents_.fetch_add(count, std::memory_order_relaxed);
}

// The relaxed load avoids a write when there is nothing to say. The exchange takes the count and
// resets it in one step, so blocks that fail while this logs are kept for the next report. The
// lifetime totals are never reset.
void Plugin::reportAudioTrouble() {
  if (unreportedBlocks_.load(std::memory_order_relaxed) != 0) {
    const uint64_t count = unreportedBlocks_.exchange(0, std::memory_order_relaxed);
    guardedCall("say why the sound stopped", false, [count] {
      // A count of 1 logs "1 audio block of the instrument failed and stayed silent".
      logError(std::to_string(count) + (count == 1 ? " audio block" : " audio blocks") +
               " of the instrument failed and stayed silent");
      return true;
    });
  }
  if (unreportedEvents_.load(std::memory_order_relaxed) != 0) {
    const uint64_t count = unreportedEvents_.exchange(0, std::memory_order_relaxed);
    guardedCall("say which events were lost", false, [count] {
      logWarning(std::to_string(count) + (count == 1 ? " event" : " events") +
                 " that came while the instrument was busy did not play");
      return true;
    });
  }
}

// The audio record holds makeOvkaAudioConfig(44100.0, 256) until the engine sends its own; every
// answer starts at zero.
EffectPlugin::EffectPlugin(OvkaHost* host) : Plugin(host) {
  fields_.audio = makeOvkaAudioConfig(44100.0, 256);
  fields_.answers = PluginAnswers{};
}

// Copies the whole record byte-wise, so config must not be null.
void EffectPlugin::setAudioConfig(const OvkaAudioConfig* config) { std::memcpy(&fields_.audio, config, sizeof(OvkaAudioConfig)); }

// No table: dispatch then leaves the count at 0 and writes no pointer.
ParameterInfo* EffectPlugin::getParameterTable(uint64_t* count) {
  *count = 0;
  return nullptr;
}

void EffectPlugin::checkOutputConfig(const OvkaIOConfig* /*config*/, int32_t* result) { *result = 0; }

void EffectPlugin::getIOConfig(OvkaIOConfig* config, int32_t* result) {
  *result = 1;
  auto* bytes = reinterpret_cast<uint8_t*>(config);
  // The first reserved answer goes at byte 8 of the engine's record and the second at byte 4, in
  // that crossed order.
  std::memcpy(bytes + 8, &fields_.answers.ioReserved[0], sizeof(int32_t));
  std::memcpy(bytes + 4, &fields_.answers.ioReserved[1], sizeof(int32_t));
}

// These defaults do nothing; the false of openFile and exportFile is not passed on by dispatch.
int32_t EffectPlugin::handleMessage(OvkaMessage* /*message*/, int32_t* /*result*/) { return 0; }
void EffectPlugin::midiMessage(const OvkaMidiMessage* /*message*/) {}
void EffectPlugin::setName(const char* /*name*/) {}
bool EffectPlugin::openFile(int32_t /*slot*/, const char* /*path*/) { return false; }
bool EffectPlugin::exportFile(int32_t /*slot*/, const char* /*path*/) { return false; }

void EffectPlugin::dispatch(uint32_t opcode, void* data, int32_t* value) {
  const PluginAnswers& a = fields_.answers;
  switch (opcode) {
    case OVKA_OP_ACTIVATE:
      // The value pointer itself is passed as the number; activate's result is dropped here,
      // unlike for OVKA_OP_ACTIVATE_WITH.
      activate(static_cast<const char*>(data), reinterpret_cast<uint64_t>(value), 0);
      break;
    case OVKA_OP_AUDIO_CONFIG:
      // Without the flag, the qualified call skips the virtual and uses the base copy;
      // OVKA_OP_SET_AUDIO_CONFIG always takes the virtual.
      if (overrides(kSetAudioConfig)) {
        setAudioConfig(static_cast<const OvkaAudioConfig*>(data));
      } else {
        EffectPlugin::setAudioConfig(static_cast<const OvkaAudioConfig*>(data));
      }
      break;
    // These write through value without a null check; only OVKA_OP_ANSWER_7 checks it.
    case OVKA_OP_INPUT_CHANNELS: *value = a.inputChannels; break;
    case OVKA_OP_OUTPUT_CHANNELS: *value = a.outputChannels; break;
    case OVKA_OP_ANSWER_5: *value = a.opcode5; break;
    case OVKA_OP_ANSWER_6: *value = a.opcode6; break;
    case OVKA_OP_ANSWER_7:
      if (value) *value = a.opcode7;
      break;
    case OVKA_OP_RESUME:
      if (overrides(kResume)) resume();
      break;
    case OVKA_OP_SUSPEND:
      if (overrides(kSuspend)) suspend();
      break;
    case OVKA_OP_PARAMETER_STATE: getParameterState(data); break;
    // Unlike OVKA_OP_SUSPEND, this calls suspend whatever the flags.
    case OVKA_OP_SUSPEND_WITH: suspend(); break;
    case OVKA_OP_SET_AUDIO_CONFIG: setAudioConfig(static_cast<const OvkaAudioConfig*>(data)); break;
    case OVKA_OP_PARAMETER_TABLE: {
      *value = 0;
      if (!overrides(kParameterTable)) break;
      uint64_t count = 0;
      ParameterInfo* table = getParameterTable(&count);
      if (table) {
        *value = static_cast<int32_t>(static_cast<uint32_t>(count));
        std::memcpy(data, &table, sizeof(table));
      }
      break;
    }
    case OVKA_OP_CHECK_OUTPUT_CONFIG:
      if (overrides(kCheckOutputConfig)) {
        checkOutputConfig(static_cast<const OvkaIOConfig*>(data), value);
      } else {
        *value = 0;
      }
      break;
    case OVKA_OP_GET_IO_CONFIG: getIOConfig(static_cast<OvkaIOConfig*>(data), value); break;
    case OVKA_OP_ACTIVATE_WITH: {
      auto* bytes = static_cast<uint8_t*>(data);
      const char* path = nullptr;
      uint64_t passed = 0;
      uint32_t version = 0;
      // Each field is read by byte offset from the engine's record, and the result is written back
      // the same way.
      std::memcpy(&path, bytes + offsetof(OvkaActivation, dataPath), sizeof(path));
      std::memcpy(&passed, bytes + offsetof(OvkaActivation, value), sizeof(passed));
      std::memcpy(&version, bytes + offsetof(OvkaActivation, version), sizeof(version));
      const uint64_t result = activate(path, passed, version);
      std::memcpy(bytes + offsetof(OvkaActivation, result), &result, sizeof(result));
      break;
    }
    case OVKA_OP_MESSAGE:
      *value = overrides(kHandleMessage) ? handleMessage(static_cast<OvkaMessage*>(data), value) : 0;
      break;
    case OVKA_OP_MIDI_MESSAGE:
      if (overrides(kMidiMessage)) midiMessage(static_cast<const OvkaMidiMessage*>(data));
      break;
    case OVKA_OP_SET_NAME:
      if (overrides(kSetName)) setName(static_cast<const char*>(data));
      break;
    case OVKA_OP_EXPORT_FILE:
      // *value carries the slot number for both file operations.
      if (overrides(kExportFile)) exportFile(*value, static_cast<const char*>(data));
      break;
    case OVKA_OP_OPEN_FILE:
      if (overrides(kOpenFile)) openFile(*value, static_cast<const char*>(data));
      break;
    case OVKA_OP_27:
      if (overrides(kOpcode27)) handleOpcode27();
      break;
    case OVKA_OP_28:
      if (overrides(kOpcode28)) handleOpcode28();
      break;
    default: break;  // 1, 13, 14, 16, 22 and anything above 28
  }
}

namespace {
// The preset is the answer when there is no host or no callback; the callback writes through a
// pointer of T's size, with the note as its number.
template <typename T>
T askNote(OvkaHost* host, int32_t operation, uint8_t note, T preset) {
  T answer = preset;
  if (!host) return answer;
  OvkaHostCallbackFn callback = nullptr;
  std::memcpy(&callback, host, sizeof(callback));
  if (callback) callback(host, operation, note, &answer);
  return answer;
}
}  // namespace

double InstrumentPlugin::noteFrequency(uint8_t note) { return askNote<double>(fields_.host, OVKA_HOST_NOTE_FREQUENCY, note, 0.0); }
double InstrumentPlugin::noteValue(uint8_t note) { return askNote<double>(fields_.host, OVKA_HOST_NOTE_QUERY, note, 0.0); }
// Same host operation as noteValue but with a one-byte answer preset to 1, so it is true when
// nothing answers.
bool InstrumentPlugin::noteFlag(uint8_t note) { return askNote<uint8_t>(fields_.host, OVKA_HOST_NOTE_QUERY, note, 1) != 0; }

void InstrumentPlugin::dispatch(uint32_t opcode, void* data, int32_t* value) {
  // Handled here before the effect's switch, which never sees this opcode.
  if (opcode == OVKA_OP_SETTINGS_EVENT) {
    settingsEvent(static_cast<const OvkaSettingsEvent*>(data));
    return;
  }
  EffectPlugin::dispatch(opcode, data, value);
}

}  // namespace zelvane::EnginePluginSDK
