/*
 * Drives one PortAudio output stream for a context. The constructor copies the device manager's
 * record for the id, and initialize and setDSPInfo size one output buffer per channel from the DSP
 * block size. onPlay refreshes the stream parameters, opens and starts a callback stream, then
 * blocks on a semaphore until processBlock's first call posts it. Each callback zeroes the
 * buffers, lets the graph manager render into them and copies them into PortAudio's per-channel
 * buffers. onStop closes the stream, or leaves it open when it ended on its own, and logs how many
 * late blocks the callback counted.
 */
#include "AudioDevice.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "DSPInfo.h"
#include "DeviceManager.h"
#include "GraphManager.h"
#include "Instance.h"
#include "PortAudioApi.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/alloc"

namespace zelvane {

namespace {
// The separator of 79 dashes that reportError prints above and below each PortAudio error.
const std::string kRule(79, '-');
// How long onPlay waits for the first callback before it closes the stream and reports failure.
constexpr int kFirstCallbackTimeoutMs = 5000;
// Compared with the record's hostApiKind to set onJack_, which turns on the JACK-only steps in
// onPlay and onStop.
constexpr int32_t kJackHostApiKind = 7;
}  // namespace

AudioDevice::AudioDevice(const std::string& /*moduleName*/, int32_t id, int32_t inputs, int32_t outputs,
                         int32_t direction)
    : id_(id), direction_(direction), inputChannels_(inputs), outputChannels_(outputs) {
  // The inherited channel counts get the same values as this class's own channel fields.
  inputs_ = inputs;
  outputs_ = outputs;
  // The record is used without a check, so `id` must be an index the device manager holds; the
  // audio factory passes only indices it listed.
  AudioDeviceInfo* info = DeviceManager::getInstance()->getAudioDeviceInfo(id);
  name_ = info->name;
  portAudioName_ = info->portAudioName;
  onJack_ = info->hostApiKind == kJackHostApiKind;
  inputIndex_ = info->inputIndex;
  outputIndex_ = info->outputIndex;
  logInfo(name_ + " id:" + std::to_string(id) + " ins:" + std::to_string(inputs) +
          " outs:" + std::to_string(outputs) + " allocated!");
  logInfo(name_ + " ctor out");
}

// The stream is closed before the buffers its callback writes into are freed; release is skipped
// when peekInstance yields no manager.
AudioDevice::~AudioDevice() {
  if (playing_) onStop();
  freeBuffers();
  if (DeviceManager* manager = DeviceManager::peekInstance()) manager->releaseAudioDevice(getContext(), id_);
  delete startSemaphore_;
}

void AudioDevice::initialize() {
  logInfo(name_ + "::initialize in");
  allocateBuffers();
  // initialize may run more than once, so the old semaphore is deleted before a new one replaces
  // it.
  delete startSemaphore_;
  startSemaphore_ = new Semaphore("AudioDevice", 0, 1);
  logInfo(name_ + "::initialize out");
}

void AudioDevice::setDSPInfo(DSPInfo* dspInfo) {
  dspInfo_ = dspInfo;
  // Buffers are remade only when they already exist, because their row length is the block size;
  // before initialize none exist and the size is taken when they are first allocated.
  if (outputBuffers_) {
    freeBuffers();
    allocateBuffers();
  }
  refreshStreamParameters();
}

void AudioDevice::allocateBuffers() {
  freeBuffers();
  // One row per output channel, each blockSize floats long: 2 outputs with 256-frame blocks give
  // two 256-float rows. With no DSP info or no outputs the pointer stays null, which onPlay
  // rejects when there are outputs.
  if (outputChannels_ > 0 && dspInfo_)
    outputBuffers_ = alloc_2d<float>(static_cast<size_t>(outputChannels_), dspInfo_->blockSize);
}

void AudioDevice::freeBuffers() {
  if (outputBuffers_) free_2d(outputBuffers_);
  outputBuffers_ = nullptr;
}

void AudioDevice::refreshStreamParameters() {
  if (!dspInfo_) return;
  // Float samples in separate per-channel buffers, so the callback's output is an array of channel
  // pointers; the block's duration is the suggested latency.
  auto fill = [this](PaStreamParameters& side, int32_t device, int32_t channels) {
    side.device = device;
    side.channelCount = channels;
    side.sampleFormat = paFloat32 | paNonInterleaved;
    side.suggestedLatency = dspInfo_->blockDuration;
    side.hostApiSpecificStreamInfo = nullptr;
  };
  // Only the output side is filled; every query and open passes null for input.
  if (outputChannels_ > 0) fill(outputParameters_, outputIndex_, outputChannels_);
}

void AudioDevice::acquire() {
  DeviceManager* manager = DeviceManager::getInstance();
  manager->acquireAudioDevice(id_);
  logInfo(name_ + " is now acquired");
  // Covers a device acquired while its context already plays: its stream starts at once.
  if (manager->isPlaying(getContext(), false))
    onPlay();
  else
    playing_ = false;
}

void AudioDevice::reportError(const char* call, PaError error) {
  logInfo(kRule);
  logError(name_);
  logError(std::string(call) + ": Error number: " + std::to_string(error) +
           " message: " + portAudio().errorText(error));
  logInfo(kRule);
}

bool AudioDevice::onPlay() {
  PortAudioApi& pa = portAudio();
  logInfo(name_ + ", has received Play command...");
  // The settings handed over last are the context's: the graph passes every new record on.
  refreshStreamParameters();
  // A stream must never run without its buffers or its start signal.
  if (!startSemaphore_ || (outputChannels_ > 0 && !outputBuffers_)) {
    logError(name_ + "::onPlay() not initialised");
    return false;
  }
  // PortAudio aborts the program when a stream on a JACK server that is gone fails to open.
  if (onJack_ && pa.jackServerGone()) {
    logError(name_ + "::onPlay() its JACK server is gone");
    return false;
  }
  // The exact format is checked at the DSP sample rate before opening, so an unsupported rate is
  // logged with PortAudio's error text.
  PaError error = pa.isFormatSupported(nullptr, outputSide(), dspInfo_->sampleRate);
  if (error != paFormatIsSupported) {
    reportError("Pa_IsFormatSupported", error);
    return false;
  }
  // Per-stream reset: firstCallback_ makes the next callback post the semaphore, and finished_ and
  // underflows_ drop the previous stream's state.
  firstCallback_ = true;
  finished_ = false;
  underflows_ = 0;
  // A semaphore count left by an earlier stream would end the wait below too early.
  while (startSemaphore_->tryWait()) {
  }
  try {
    error = pa.openStream(&stream_, nullptr, outputSide(), dspInfo_->sampleRate, dspInfo_->blockSize, paDitherOff,
                          &AudioDevice::streamCallback, this);
  } catch (...) {
    logError("Unknown Exception calling Pa_OpenStream");
    stream_ = nullptr;
    return false;
  }
  if (error != paNoError) {
    stream_ = nullptr;
    reportError("Pa_OpenStream", error);
    return false;
  }
  if (onJack_) DeviceManager::getInstance()->noteJackStreamOpened();
  // The finished callback sets finished_, which lets streamLost and onStop tell a stream PortAudio
  // wound down from one that simply stopped.
  pa.setStreamFinishedCallback(stream_, &AudioDevice::streamFinished);
  error = pa.startStream(stream_);
  if (error != paNoError) {
    pa.closeStream(stream_);
    stream_ = nullptr;
    reportError("Pa_StartStream", error);
    return false;
  }
  logInfo(name_ + "::onPlay() Pa_StartStream then waiting on stream start");
  // processBlock's first call releases this wait. A stream that starts but makes no callback
  // within 5000 ms is closed, and onPlay fails with playing_ still false.
  if (startSemaphore_->waitFor(kFirstCallbackTimeoutMs)) {
    logInfo(name_ + "::onPlay() stream started!");
    playing_ = true;
    logInfo(name_ + ", has started Playing");
    // Pairs with rememberJackConnections in onStop, which saves the connections before the stream
    // closes.
    if (onJack_) pa.restoreJackConnections(portAudioName_);
    return true;
  }
  logError("playReq TIMEOUT!!");
  pa.closeStream(stream_);
  stream_ = nullptr;
  logError(name_ + ", has refused to start Playing");
  return false;
}

bool AudioDevice::onStop() {
  // onStop needs a prior successful onPlay; a second call logs and returns false without touching
  // the stream.
  if (!playing_) {
    logError(name_ + "::onStop() Logic error");
    return false;
  }
  if (!stream_) {
    logError(name_ + "::onStop() no _stream??");
  } else if (streamLost() && !finished_) {
    // Closing would wait for the dead server to acknowledge; PortAudio cannot be shut
    // down with the stream open either.
    logError(name_ + ": its stream stopped on its own and cannot be closed; left open");
    DeviceManager::getInstance()->noteAbandonedStream();
    // The pointer is dropped without closing, so no later call here touches the abandoned stream.
    stream_ = nullptr;
  } else {
    if (onJack_) portAudio().rememberJackConnections(portAudioName_);
    PaError error = portAudio().closeStream(stream_);
    if (error != paNoError) reportError("Pa_CloseStream", error);
    logInfo(name_ + " has Stopped!");
    stream_ = nullptr;
  }
  // exchange reads the callback's count and resets it to zero in one atomic step.
  if (const uint32_t late = underflows_.exchange(0); late > 0)
    logWarning(name_ + ": " + std::to_string(late) + " blocks came too late for the device (output underflow)");
  playing_ = false;
  return true;
}

bool AudioDevice::streamLost() {
  // A playing stream counts as lost when PortAudio reported it finished or when isStreamActive
  // returns anything but 1, error codes included.
  return playing_ && stream_ && (finished_ || portAudio().isStreamActive(stream_) != 1);
}

int AudioDevice::streamCallback(const void* input, void* output, unsigned long frames,
                                const PaStreamCallbackTimeInfo* /*time*/, PaStreamCallbackFlags status,
                                void* device) {
  // `device` is the `this` that onPlay gave to openStream.
  auto* self = static_cast<AudioDevice*>(device);
  // Relaxed order is enough: the count is only added to here and read in onStop.
  if (status & paOutputUnderflow) self->underflows_.fetch_add(1, std::memory_order_relaxed);
  return self->processBlock(input, output, frames);
}

void AudioDevice::streamFinished(void* device) { static_cast<AudioDevice*>(device)->finished_ = true; }

int AudioDevice::processBlock(const void* /*input*/, void* output, unsigned long frames) {
  if (firstCallback_) {
    // Once per stream, before the waiting onPlay is released.
    logInfo(name_ + " in its first callback");
    // Seeds rand from the clock on the audio thread, once for each stream.
    srand(static_cast<unsigned>(time(nullptr)));
    firstCallback_ = false;
    startSemaphore_->post();
  }
  // MIDI input is polled on the audio thread before the graph renders the block.
  DeviceManager::getInstance()->pollMIDIInputs();
  // The rows are zeroed each block before the graph renders into them; frames must not exceed the
  // block size the rows were allocated with.
  for (int32_t c = 0; c < outputChannels_; ++c) std::fill_n(outputBuffers_[c], frames, 0.0f);
  GraphManager::getInstance()->process(outputBuffers_, static_cast<int32_t>(frames));
  auto** channels = static_cast<float**>(output);
  // Each rendered row goes to PortAudio's buffer for the same channel; paContinue keeps the stream
  // running until onStop closes it.
  for (int32_t c = 0; c < outputChannels_; ++c) std::copy_n(outputBuffers_[c], frames, channels[c]);
  return paContinue;
}

bool AudioDevice::listAvailableSampleRates(std::vector<int32_t>& rates) {
  logInfo("listAvailableSampleRates() in");
  refreshStreamParameters();
  std::vector<int32_t> standard;
  getStandardSampleRates(standard);
  // A standard rate is kept only if PortAudio accepts the output side at that rate; the vector is
  // appended to, not cleared.
  for (int32_t rate : standard)
    if (portAudio().isFormatSupported(nullptr, outputSide(), rate) == paFormatIsSupported) rates.push_back(rate);
  logInfo("listAvailableSampleRates() out");
  return true;
}

void AudioDevice::offeredBufferSizes(std::vector<int32_t>& sizes) {
  // The same fixed list for every device; PortAudio is not asked.
  for (int32_t size : {128, 256, 512, 1024, 2048, 4096}) sizes.push_back(size);
}

bool AudioDevice::listAvailableBufferSizes(std::vector<int32_t>& sizes) {
  offeredBufferSizes(sizes);
  return true;
}

bool AudioDevice::getLatencyMs(double* latency) {
  if (!stream_) return false;
  const PaStreamInfo* info = portAudio().streamInfo(stream_);
  if (!info) return false;
  *latency = 1000.0 * info->outputLatency;
  return true;
}

bool AudioDevice::setOutputStereoPair(uint32_t pair) {
  if (playing_) return false;
  // Pair n uses channels 2n and 2n+1. With 4 outputs, pair 1 needs 4 channels and is accepted,
  // while pair 2 needs 6 and is refused. The 64-bit product keeps a large pair from overflowing.
  // No change is made while playing.
  if (2 * static_cast<int64_t>(pair) + 2 > outputChannels_) return false;
  outputStereoPair_ = static_cast<int32_t>(pair);
  return true;
}

}  // namespace zelvane
