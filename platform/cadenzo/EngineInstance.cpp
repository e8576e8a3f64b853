#include "EngineInstance.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "HostTransport.h"
#include "StateChunk.h"
#include "ZVK/PlatformTools.h"
#include "ZVK/StableSort.h"

namespace cadenzo {

namespace {

constexpr const char* kInstrumentName = "MD";
using zelvane::kBankFileName;
constexpr int32_t kDefaultRate = 44100;
constexpr int32_t kDefaultBlock = 256;

OvkaEvent makeEvent(uint32_t kind, int32_t index, float value, uint32_t frame) {
  OvkaEvent event{};
  event.kind = kind;
  event.index = index;
  event.value = value;
  event.frameOffset = frame;
  return event;
}

uint32_t floatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

EngineInstance::EngineInstance(int32_t hostKind, std::string dataFolder)
    : hostKind_(hostKind), dataFolder_(std::move(dataFolder)), driver_(*this) {}

EngineInstance::~EngineInstance() = default;

int32_t EngineInstance::create(const std::string& libraryPath) {
  std::string error;
  if (libraryPath.empty() || !driver_.load(libraryPath, kInstrumentName, error)) return kStatusNoInstrument;
  instrumentChannels_ = std::clamp(driver_.outputChannels(), 1, 4);
  input_ = std::make_unique<OvkaEventBuffer<kMaxInputEvents>>();
  run_ = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  output_ = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  drainInput_ = std::make_unique<OvkaEventBuffer<1>>();
  drainOutput_ = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  input_->count = run_->count = output_->count = drainInput_->count = drainOutput_->count = 0;
  return 0;
}

std::string EngineInstance::dataPath() const {
  return dataFolder_.empty() ? std::string() : dataFolder_ + "/" + kBankFileName;
}

int32_t EngineInstance::setRateAndBlock(int32_t sampleRate, int64_t blockSize) {
  if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate || blockSize <= 0) return kStatusBadArgument;
  const auto block = static_cast<int32_t>(std::min(blockSize, kMaxBlockSize));
  // A host that repeats the configuration on its audio thread (on every start of
  // processing) gets its answer without a lock.
  if (configuredRate_.load() == sampleRate && configuredBlock_.load() == block) return 0;
  std::lock_guard<std::mutex> lock(controlMutex_);
  configuredRate_.store(sampleRate);
  configuredBlock_.store(block);
  if (!activated_.load()) return 0;
  // The audio thread plays on meanwhile: shorter pieces start before the instrument
  // plays at the new rate, longer ones only after.
  const int32_t slice = sliceFrames(sampleRate);
  if (slice < slice_.load()) slice_.store(slice);
  driver_.setAudioConfig(sampleRate, slice);
  slice_.store(slice);
  return 0;
}

int32_t EngineInstance::sliceFrames(int32_t sampleRate) const {
  const double fits = std::floor(activatedBlock_ * (sampleRate / activatedRate_));
  return static_cast<int32_t>(std::clamp(fits, 1.0, static_cast<double>(activatedBlock_)));
}

int32_t EngineInstance::ensureActivated() {
  if (activated_.load()) return 0;
  std::lock_guard<std::mutex> lock(controlMutex_);
  if (activated_.load()) return 0;
  const int32_t rate = configuredRate_.load();
  const int32_t block = std::min(configuredBlock_.load(), kMaxActivationBlock);
  return rate > 0 ? activateLocked(rate, block) : activateLocked(kDefaultRate, kDefaultBlock);
}

int32_t EngineInstance::activateLocked(double sampleRate, int32_t blockSize) {
  driver_.activate(sampleRate, blockSize, dataPath());
  activatedRate_ = sampleRate;
  activatedBlock_ = blockSize;
  slice_.store(blockSize);
  channelBuffers_.assign(static_cast<size_t>(instrumentChannels_), std::vector<float>(static_cast<size_t>(blockSize)));
  for (int32_t c = 0; c < instrumentChannels_; ++c) channelPointers_[static_cast<size_t>(c)] = channelBuffers_[static_cast<size_t>(c)].data();
  if (!infosReady_.load()) buildEngineParameters();
  activated_.store(true);
  if (observer_) observer_->instrumentActivated(sampleRate, blockSize);
  return 0;
}

void EngineInstance::buildEngineParameters() {
  infos_.assign(kEngineParameterCount, zelvane::ParameterInfo());
  for (uint32_t e = 0; e < kEngineParameterCount; ++e) {
    const int32_t host = hostIndexOf(e);
    if (host == kUnmapped) continue;
    if (const zelvane::ParameterInfo* record = driver_.hostParameter(static_cast<uint32_t>(host))) infos_[e] = *record;
    infos_[e].index = static_cast<int16_t>(e);
    // A value the host set before the instrument existed wins over the instrument's own.
    values_.adoptInstrumentValue(e, driver_.snapshotValue(static_cast<uint32_t>(host)));
  }
  infosReady_.store(true);
}

int32_t EngineInstance::startProcessing() {
  const int32_t status = ensureActivated();
  gate_.fetch_and(~kStopped);
  return status;
}

void EngineInstance::stopProcessing() {
  driver_.suspend();
  gate_.fetch_or(kStopped);
}

void EngineInstance::deliverReports() {
  if (!activated_.load()) return;
  uint32_t expected = kStopped;
  // Blocks come, or one runs: they take the reports.
  if (!gate_.compare_exchange_strong(expected, kStopped | kDraining)) return;
  drainInput_->count = 0;
  drainOutput_->count = 0;
  driver_.process(nullptr, 0, drainInput_->list(), drainOutput_->list(), nullptr);
  takeEchoes(*drainOutput_);
  gate_.fetch_and(~kDraining);
}

int32_t EngineInstance::parameterValue(uint32_t index, float* value) {
  if (!value) return kStatusBadArgument;
  if (index >= kEngineParameterCount) return kStatusBadIndex;
  // Before the instrument exists its own values are not known yet.
  if (const int32_t status = ensureActivated()) return status;
  *value = values_.value(index);
  return 0;
}

// May arrive on the audio thread: one atomic exchange, picked up by the next block.
int32_t EngineInstance::setParameterValue(uint32_t index, float value) {
  if (index >= kEngineParameterCount) return kStatusBadIndex;
  if (!std::isfinite(value)) return kStatusBadArgument;
  values_.hostWrite(index, value);
  return 0;
}

int32_t EngineInstance::parameterInfo(uint32_t index, zelvane::ParameterInfo** info) {
  if (!info) return kStatusBadArgument;
  if (index >= kEngineParameterCount) return kStatusBadIndex;
  if (const int32_t status = ensureActivated()) return status;
  *info = &infos_[index];
  return 0;
}

int32_t EngineInstance::getChunk(void** bytes, uint32_t* size) {
  if (!bytes || !size) return kStatusBadArgument;
  if (const int32_t status = ensureActivated()) return status;
  std::lock_guard<std::mutex> lock(controlMutex_);
  deliverReports();
  EngineState state;
  state.values.resize(kEngineParameterCount);
  for (uint32_t e = 0; e < kEngineParameterCount; ++e) state.values[e] = values_.value(e);
  if (OvkaDataBlock* route = driver_.block(OVKA_BLOCK_ROUTE_TEXT)) {
    const char* text = reinterpret_cast<const char*>(route) + kOvkaBlockTextOffset;
    state.matrixText.assign(text, strnlen(text, kMaxMatrixText));
  }
  chunk_ = encodeState(state);
  *bytes = chunk_.data();
  *size = static_cast<uint32_t>(chunk_.size());
  return 0;
}

int32_t EngineInstance::setChunk(const uint8_t* bytes, int32_t size) {
  if (!bytes || size <= 0) return kStatusBadArgument;
  EngineState state;
  if (!decodeState(bytes, static_cast<size_t>(size), kEngineParameterCount, state)) return kStatusBadChunk;
  if (const int32_t status = ensureActivated()) return status;
  for (uint32_t e = 0; e < kEngineParameterCount; ++e) values_.hostWrite(e, state.values[e]);
  std::lock_guard<std::mutex> lock(controlMutex_);
  if (OvkaDataBlock* route = driver_.block(OVKA_BLOCK_ROUTE_TEXT)) {
    char* text = reinterpret_cast<char*>(route) + kOvkaBlockTextOffset;
    // Binding a matrix again would restart the step modulators and leave every source
    // without effect until it next moves: the matrix already playing stays as it is.
    if (strnlen(text, kOvkaBlockTextCapacity) == state.matrixText.size() &&
        std::memcmp(text, state.matrixText.data(), state.matrixText.size()) == 0)
      return 0;
    std::memset(text, 0, kOvkaBlockTextCapacity);
    std::memcpy(text, state.matrixText.data(), state.matrixText.size());
    driver_.sendBlock(route, 0, OVKA_BLOCK_APPLY);
    deliverReports();
  }
  return 0;
}

void EngineInstance::setHostCallback(zelvane::HostCallbackFn callback, void* user) {
  user_.store(user);
  callback_.store(callback);
}

int32_t EngineInstance::removeHostCallback(zelvane::HostCallbackFn callback, void* user) {
  if (!callback || callback_.load() != callback || user_.load() != user) return kStatusRefused;
  callback_.store(nullptr);
  user_.store(nullptr);
  return 0;
}

bool EngineInstance::callHost(int32_t id, void* p1, void* p2, int32_t i1, int32_t i2, int32_t i3, float f,
                              int32_t* answer) {
  const zelvane::HostCallbackFn callback = callback_.load();
  if (!callback) return false;
  const int32_t result = callback(id, p1, p2, i1, i2, i3, f, user_.load());
  if (answer) *answer = result;
  return true;
}

namespace {

// i1 of a message box: 0 information, 1 warning, 2 error.
constexpr int32_t kMessageInformation = 0;
constexpr int32_t kMessageWarning = 1;
constexpr int32_t kMessageError = 2;

}  // namespace

void EngineInstance::deliverNotifications() {
  if (parametersChanged_.exchange(false))
    callHost(zelvane::HOSTOP_PARAMS_CHANGED, nullptr, nullptr, 0, 0, 0, 0.0f, nullptr);
  auto tell = [this](uint64_t count, const char* why) {
    const std::string content =
        std::to_string(count) + (count == 1 ? " note or controller event " : " note or controller events ") + why;
    callHost(zelvane::HOSTOP_MESSAGE_BOX, const_cast<char*>("Events not played"), const_cast<char*>(content.c_str()),
             kMessageInformation, 0, 0, 0.0f, nullptr);
  };
  if (const uint64_t early = eventsNotPlayed_.exchange(0))
    tell(early, "came before the instrument was ready and did not play.");
  if (const uint64_t overflowed = eventsOverflowed_.exchange(0))
    tell(overflowed, "did not fit into the engine's queue for their block and did not play.");
}

void EngineInstance::parameterRangeChanged(int64_t, int64_t) { parametersChanged_.store(true); }

void EngineInstance::blockChanged(OvkaDataBlock* block, int64_t) {
  // The engine reads its other blocks when it needs them (the route text for the state
  // chunk); the editor view redraws when the canvas moves on.
  if (block && block->id == OVKA_BLOCK_CANVAS) canvasVersion_.fetch_add(1);
}

int32_t EngineInstance::setIOConfiguration(const zelvane::IOConfiguration& configuration) {
  if (configuration.outputChannels > static_cast<uint64_t>(kMaxChannels)) return kStatusBadArgument;
  if (configuration.sampleRate > 0 && configuration.maxBlockSize > 0) {
    if (configuration.sampleRate > static_cast<uint64_t>(kMaxSampleRate)) return kStatusBadArgument;
    const auto block = static_cast<int64_t>(std::min<uint64_t>(configuration.maxBlockSize, kMaxBlockSize));
    if (const int32_t status = setRateAndBlock(static_cast<int32_t>(configuration.sampleRate), block))
      return status;
  }
  hostOutputs_.store(static_cast<int32_t>(configuration.outputChannels));
  // The host has said how it will play: the instrument is made for that.
  return ensureActivated();
}

int32_t EngineInstance::openFile(const char* path, bool stopAtSongEnd) {
  if (!path || !*path || strnlen(path, kOvkaMediaPathCapacity) >= kOvkaMediaPathCapacity) return kStatusBadArgument;
  // Only a regular file reaches the instrument: a FIFO or a device would block its reader.
  const int fd = zelvane::openRegularFile(path, 0);
  if (fd < 0) {
    const std::string reason = zelvane::describeOpenFailure(errno);
    const std::string title = "Cannot play " + zelvane::getFileName(path);
    callHost(zelvane::HOSTOP_MESSAGE_BOX, const_cast<char*>(title.c_str()), const_cast<char*>(reason.c_str()),
             kMessageError, 0, 0, 0.0f, nullptr);
    return kStatusRefused;
  }
  close(fd);
  if (const int32_t status = ensureActivated()) return status;
  int32_t status = 0;
  std::string message;
  {
    // The instrument reads and parses the file outside its own lock; the blocks play on.
    std::lock_guard<std::mutex> lock(controlMutex_);
    OvkaDataBlock* media = driver_.block(OVKA_BLOCK_MEDIA, 0);
    if (!media) return kStatusNotSupported;
    char* target = reinterpret_cast<char*>(media) + kOvkaMediaPathOffset;
    std::memset(target, 0, kOvkaMediaPathCapacity);
    std::memcpy(target, path, strlen(path));
    char* answer = reinterpret_cast<char*>(media) + kOvkaMediaMessageOffset;
    std::memset(answer, 0, kOvkaMediaMessageCapacity);
    const int32_t extra = stopAtSongEnd ? kOvkaMediaStopAtSongEnd : 0;
    status = driver_.sendBlock(media, 0, OVKA_BLOCK_APPLY, extra) == 0 ? 0 : kStatusRefused;
    message.assign(answer, strnlen(answer, kOvkaMediaMessageCapacity));
    deliverReports();
  }
  // The instrument's answer reaches the user the way engine messages do: a message box
  // the host shows or logs (an error for a refusal, a warning for chips left silent).
  if (!message.empty()) {
    const std::string name = zelvane::getFileName(path);
    const std::string title = status == 0 ? name : "Cannot play " + name;
    callHost(zelvane::HOSTOP_MESSAGE_BOX, const_cast<char*>(title.c_str()), const_cast<char*>(message.c_str()),
             status == 0 ? kMessageWarning : kMessageError, 0, 0, 0.0f, nullptr);
  }
  return status;
}

// ---- Audio thread ----

// The queue holds a whole block and a change of every parameter, so this never drops;
// were it ever full, the event would be counted and told apart from the early ones.
void EngineInstance::queueEvent(const OvkaEvent& event) {
  if (input_->count < kMaxInputEvents)
    input_->events[input_->count++] = event;
  else
    eventsOverflowed_.fetch_add(1, std::memory_order_relaxed);
}

void EngineInstance::queueParameterChanges() {
  for (uint32_t e = 0; e < kEngineParameterCount; ++e) {
    const int32_t host = hostIndexOf(e);
    float value = 0.0f;
    if (host == kUnmapped || !values_.takePending(e, value)) continue;
    queueEvent(makeEvent(OVKA_EVENT_HOST_PARAMETER, host, value, 0));
    if (observer_) observer_->instrumentParameter(host, value);
  }
}

namespace {

// Host events become instrument events; false for events the instrument has no use for.
bool translate(const zelvane::EngineEvent& in, OvkaEvent& out) {
  out = makeEvent(0, in.key, in.value, in.sampleOffset);
  out.channel = static_cast<uint16_t>(in.channel);
  out.noteId = static_cast<uint32_t>(in.noteId);
  switch (in.kind) {
    case zelvane::ENGINE_EVENT_MIDI: {
      // A MIDI 2.0 event marks itself with +infinity in the tuning word.
      if (floatBits(in.tuningCents) == kOvkaNoRawMidi || !(in.flags & 1)) return false;
      out.kind = in.midiStatus;
      out.index = in.midiData1;
      out.value = in.midiData2 / 127.0f;
      out.midi[0] = in.midiStatus;
      out.midi[1] = in.midiData1;
      out.midi[2] = in.midiData2;
      out.flags = 1;
      out.channel = 0;
      out.noteId = 0;
      return true;
    }
    case zelvane::ENGINE_EVENT_NOTE_ON:
      out.kind = OVKA_EVENT_NOTE_ON;
      out.tuning = floatBits(in.tuningCents);
      return true;
    case zelvane::ENGINE_EVENT_NOTE_OFF: out.kind = OVKA_EVENT_NOTE_OFF; return true;
    case zelvane::ENGINE_EVENT_NOTE_EXPRESSION: out.kind = OVKA_EVENT_NOTE_EXPRESSION; return true;
    case zelvane::ENGINE_EVENT_PARAM_MOD: {
      if (in.key < 0) return false;
      const int32_t host = hostIndexOf(static_cast<uint32_t>(in.key));
      if (host == kUnmapped) return false;
      out.kind = OVKA_EVENT_NOTE_PARAMETER;
      out.index = host;
      return true;
    }
  }
  return false;
}

}  // namespace

int32_t EngineInstance::process(const zelvane::ProcessBlockRecord& block) {
  if (block.version != 2) return kStatusBadArgument;
  const auto frames = static_cast<int32_t>(std::min<uint32_t>(block.frames, 1u << 20));
  if (frames > 0 && !block.outputs) return kStatusBadArgument;
  const int32_t hostChannels = hostOutputs_.load();
  if (!activated_.load()) {
    if (frames > 0)
      for (int32_t c = 0; c < hostChannels; ++c)
        if (block.outputs[c]) std::fill_n(block.outputs[c], frames, 0.0f);
    if (block.events) keepValuesOf(*block.events);
    return kStatusNotActivated;
  }
  const bool free = enterBlock();
  if (!keptInput_) input_->count = 0;
  // What a drain reads of the parameter values stays untouched: they wait for a block.
  if (free) queueParameterChanges();
  if (block.events) {
    const uint32_t count = std::min(block.events->count, zelvane::EngineEventBuffer::kCapacity);
    for (uint32_t i = 0; i < count; ++i) {
      const zelvane::EngineEvent& in = block.events->events[i];
      if (in.kind == zelvane::ENGINE_EVENT_PARAM_VALUE) {
        if (in.key < 0 || in.key >= static_cast<int32_t>(kEngineParameterCount) || !std::isfinite(in.value)) continue;
        const auto index = static_cast<uint32_t>(in.key);
        const int32_t host = hostIndexOf(index);
        if (host == kUnmapped || !free) {
          values_.hostWrite(index, in.value);
          continue;
        }
        values_.hostWriteSent(index, in.value);  // the event itself carries it
        queueEvent(makeEvent(OVKA_EVENT_HOST_PARAMETER, host, in.value, in.sampleOffset));
        if (observer_) observer_->instrumentParameter(host, in.value);
        continue;
      }
      OvkaEvent event;
      if (translate(in, event)) queueEvent(event);
    }
  }
  if (!free) {
    keepForNextBlock(frames > 0 ? block.outputs : nullptr, frames, hostChannels);
    return 0;
  }
  const LeaveBlock leave{gate_};
  keptInput_ = false;
  OvkaTransport transport{};
  if (block.transport) {
    transport.position = block.transport->position;
    transport.tempo = block.transport->tempo;
    transport.barStart = block.transport->barStart;
  }
  renderEvents(frames > 0 ? block.outputs : nullptr, frames, hostChannels, block.transport ? &transport : nullptr);
  return 0;
}

int32_t EngineInstance::processMidi(const EngineMIDIEventList* events, float** outputs, int32_t frames) {
  if (frames < 0 || (frames > 0 && !outputs)) return kStatusBadArgument;
  constexpr int32_t kStandaloneChannels = 2;
  if (!activated_.load()) {
    for (int32_t c = 0; c < kStandaloneChannels && frames > 0; ++c)
      if (outputs[c]) std::fill_n(outputs[c], frames, 0.0f);
    if (events) eventsNotPlayed_.fetch_add(std::min(events->count, EngineMIDIEventList::kCapacity));
    return kStatusNotActivated;
  }
  const bool free = enterBlock();
  if (!keptInput_) input_->count = 0;
  if (free) queueParameterChanges();
  if (events) {
    const uint64_t count = std::min(events->count, EngineMIDIEventList::kCapacity);
    for (uint64_t i = 0; i < count; ++i) {
      const EngineMIDIEvent& in = events->events[i];
      OvkaEvent event = makeEvent(in.status, in.data1, in.data2 / 127.0f,
                                  static_cast<uint32_t>(std::max(in.frameOffset, 0)));
      event.midi[0] = in.status;
      event.midi[1] = in.data1;
      event.midi[2] = in.data2;
      event.flags = 1;
      queueEvent(event);
    }
  }
  if (!free) {
    keepForNextBlock(frames > 0 ? outputs : nullptr, frames, kStandaloneChannels);
    return 0;
  }
  const LeaveBlock leave{gate_};
  keptInput_ = false;
  renderEvents(frames > 0 ? outputs : nullptr, frames, kStandaloneChannels, nullptr);
  return 0;
}

bool EngineInstance::enterBlock() {
  uint32_t state = gate_.load();
  do {
    if (state & kDraining) return false;
  } while (!gate_.compare_exchange_weak(state, (state & ~kStopped) | kInBlock));
  return true;
}

void EngineInstance::keepForNextBlock(float** outputs, int32_t frames, int32_t channels) {
  for (int32_t c = 0; outputs && c < channels; ++c)
    if (outputs[c]) std::fill_n(outputs[c], frames, 0.0f);
  for (uint64_t i = 0; i < input_->count; ++i) input_->events[i].frameOffset = 0;
  keptInput_ = true;
}

// Before the instrument is activated nothing sounds, so nothing waits for an end: the
// parameter values become the engine's, the other events are counted as not played.
void EngineInstance::keepValuesOf(const zelvane::EngineEventBuffer& events) {
  const uint32_t count = std::min(events.count, zelvane::EngineEventBuffer::kCapacity);
  for (uint32_t i = 0; i < count; ++i) {
    const zelvane::EngineEvent& in = events.events[i];
    OvkaEvent event;
    if (in.kind == zelvane::ENGINE_EVENT_PARAM_VALUE) {
      if (in.key >= 0) setParameterValue(static_cast<uint32_t>(in.key), in.value);
    } else if (translate(in, event)) {
      eventsNotPlayed_.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

// The instrument drops a whole block whose offsets go backwards or past its end, so the
// events go over sorted (stable) and clamped into the block. A block longer than the
// activation sized the instrument for at this rate is handed over in pieces, and so is a
// piece with more events than one instrument call takes: it ends before the first event
// left over (a piece without frames when they share one frame).
void EngineInstance::renderEvents(float** outputs, int32_t frames, int32_t hostChannels,
                                  const OvkaTransport* transport) {
  OvkaEvent* events = input_->events;
  const size_t count = static_cast<size_t>(input_->count);
  const uint32_t last = frames > 0 ? static_cast<uint32_t>(frames - 1) : 0;
  for (size_t i = 0; i < count; ++i) events[i].frameOffset = std::min(events[i].frameOffset, last);
  zelvane::stableSortByKey(events, events + count, [](const OvkaEvent& e) { return e.frameOffset; });
  size_t next = 0;
  int32_t start = 0;
  do {
    int32_t length = std::min(slice_.load(), frames - start);
    // A block without frames (or its end) takes every event left.
    size_t end = length > 0 ? next : count;
    while (end < count && events[end].frameOffset < static_cast<uint32_t>(start + length)) ++end;
    if (end - next > kOvkaMaxEvents) {
      end = next + kOvkaMaxEvents;
      length = static_cast<int32_t>(events[end].frameOffset) - start;
    }
    runInstrument(length > 0 ? outputs : nullptr, length, next, end, start, hostChannels, transport);
    start += length;
    next = end;
  } while (start < frames || next < count);
}

void EngineInstance::runInstrument(float** outputs, int32_t frames, size_t firstEvent, size_t endEvent,
                                   int32_t startFrame, int32_t hostChannels, const OvkaTransport* transport) {
  run_->count = endEvent - firstEvent;
  for (size_t i = firstEvent; i < endEvent; ++i) {
    run_->events[i - firstEvent] = input_->events[i];
    run_->events[i - firstEvent].frameOffset -= static_cast<uint32_t>(startFrame);
  }
  output_->count = 0;
  driver_.process(frames > 0 ? channelPointers_.data() : nullptr, frames, run_->list(), output_->list(), transport);
  takeEchoes(*output_);
  if (!outputs) return;
  for (int32_t c = 0; c < hostChannels; ++c) {
    float* target = outputs[c];
    if (!target) continue;
    target += startFrame;
    if (hostChannels == 1 && instrumentChannels_ >= 2) {
      for (int32_t i = 0; i < frames; ++i) target[i] = 0.5f * (channelPointers_[0][i] + channelPointers_[1][i]);
    } else if (c < instrumentChannels_) {
      std::copy_n(channelPointers_[static_cast<size_t>(c)], frames, target);
    } else {
      std::fill_n(target, frames, 0.0f);
    }
  }
}

// Parameter echoes keep the value cache in step with what the instrument holds.
void EngineInstance::takeEchoes(const OvkaEventBuffer<kOvkaMaxEvents>& output) {
  const uint64_t count = std::min<uint64_t>(output.count, kOvkaMaxEvents);
  for (uint64_t i = 0; i < count; ++i) {
    const OvkaEvent& event = output.events[i];
    const bool parameter = (event.kind & 0xFF) == OVKA_EVENT_PARAMETER || (event.kind & 0xFFFF00) == 0x100;
    if (!parameter || (event.flags & 3)) continue;
    const int32_t engine = engineIndexOf(event.index);
    // A value the host set meanwhile is still to be sent and wins over the echo.
    if (engine != kUnmapped && std::isfinite(event.value)) values_.takeEcho(static_cast<uint32_t>(engine), event.value);
  }
}

}  // namespace cadenzo
