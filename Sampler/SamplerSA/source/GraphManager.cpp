/*
 * Owns the standalone processing graph and runs it block by block. init makes the main gain,
 * recorder, MIDI file player and both meters; setAudioDevice and the add and remove calls change
 * the device, MIDI ports and instrument slots under graphLock_, which process only tries. In a
 * block each slot collects events from every MIDI input and the file player into its own list,
 * sorts them, renders into instrumentBuffer_ and passes through its dry gain into mixBuffer_; the
 * main gain then sends the mix to the device channels, where the recorder and meters read it. Held
 * modules are deleted on removal, on setAudioDevice and on destruction.
 */
#include "GraphManager.h"

#include <cmath>
#include <optional>
#include <string>

#include "DSPInfo.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/Paths.h"
#include "ZVK/StableSort.h"
#include "ZVK/alloc"

namespace zelvane {

namespace {

// Each source hands its events in frame order, so the list arrives nearly sorted.
void sortByFrameOffset(std::vector<EngineMIDIEvent>& events) {
  // Stable, so events at the same frame keep the order their sources gave them, such as a note-off
  // followed by a note-on at frame 0.
  zelvane::stableSortByKey(events.begin(), events.end(), [](const EngineMIDIEvent& e) { return e.frameOffset; });
}

template <class T>
void replace(T*& field, T* value) {
  // The previous object is deleted before the new one is stored, so a repeated init does not leak
  // the modules of the earlier one.
  delete field;
  field = value;
}

}  // namespace

GraphManager::GraphManager() = default;

GraphManager::~GraphManager() {
  delete audioDevice_;
  for (auto& [slot, module] : instruments_) delete module;
  for (auto& [slot, gain] : dryGains_) delete gain;
  // The event lists hold values, not pointers, so clearing them is enough.
  eventLists_.clear();
  for (auto& [id, entry] : midiInputs_) delete entry.module;
  for (auto& [id, entry] : otherMIDI_) delete entry.module;
  freeBuffers();
  delete rightMeter_;
  delete leftMeter_;
  delete midiFilePlayer_;
  delete recorder_;
  delete mainGain_;
}

void GraphManager::allocateBuffers() {
  // Two channels of blockSize frames; process writes `frames` samples into each, so a block may
  // not be longer than dspInfo_->blockSize.
  instrumentBuffer_ = alloc_2d<float>(2, dspInfo_->blockSize);
  mixBuffer_ = alloc_2d<float>(2, dspInfo_->blockSize);
}

void GraphManager::freeBuffers() {
  free_2d(instrumentBuffer_);
  free_2d(mixBuffer_);
  // Set to null so that setDSPInfo can tell whether the buffers existed.
  instrumentBuffer_ = nullptr;
  mixBuffer_ = nullptr;
}

void GraphManager::init(Instance* instance, DSPInfo* dspInfo) {
  instance_ = instance;
  dspInfo_ = dspInfo;
  // Drops buffers sized for an earlier record before allocating for this record's block size.
  freeBuffers();
  allocateBuffers();
  replace(mainGain_, new StereoGainModule());
  mainGain_->init(instance_, dspInfo_);
  // Unity gain, so the mix reaches the device unchanged until setMainGain changes it.
  mainGain_->setGain(1.0f);
  replace(recorder_, new StereoFileOutputModule());
  recorder_->init(instance_, dspInfo_);
  replace(midiFilePlayer_, new MIDIFilePlayer());
  midiFilePlayer_->init(instance_, dspInfo_);
  replace(leftMeter_, new AudioStatKeeper());
  replace(rightMeter_, new AudioStatKeeper());
}

void GraphManager::setDSPInfo(DSPInfo* dspInfo) {
  dspInfo_ = dspInfo;
  if (audioDevice_) audioDevice_->setDSPInfo(dspInfo);
  if (midiFilePlayer_) midiFilePlayer_->setDSPInfo(dspInfo);
  for (auto& [id, entry] : midiInputs_) entry.module->setDSPInfo(dspInfo);
  for (auto& [id, entry] : otherMIDI_) entry.module->setDSPInfo(dspInfo);
  for (auto& [slot, module] : instruments_) module->setDSPInfo(dspInfo);
  for (auto& [slot, gain] : dryGains_) gain->setDSPInfo(dspInfo);
  if (mainGain_) mainGain_->setDSPInfo(dspInfo);
  if (recorder_) recorder_->setDSPInfo(dspInfo);
  // Only buffers that existed are made again, at the new block size; before init none are made.
  const bool hadInstrumentBuffer = instrumentBuffer_ != nullptr;
  const bool hadMixBuffer = mixBuffer_ != nullptr;
  freeBuffers();
  if (hadInstrumentBuffer) instrumentBuffer_ = alloc_2d<float>(2, dspInfo_->blockSize);
  if (hadMixBuffer) mixBuffer_ = alloc_2d<float>(2, dspInfo_->blockSize);
}

void GraphManager::setAudioDevice(Module* device) {
  // The old device is deleted while the lock is held, so the swap does not overlap a block.
  graphLock_.lock();
  replace(audioDevice_, device);
  graphLock_.unlock();
}

void GraphManager::addMIDIDevice(int32_t id, MIDIPortModule* module, int32_t rememberFlag) {
  graphLock_.lock();
  // Direction 0 files the port among the inputs, whose events process collects; any other
  // direction goes to otherMIDI_, which process never reads.
  auto& map = module->getDirection() == 0 ? midiInputs_ : otherMIDI_;
  map[id] = MIDIEntry{module, rememberFlag};
  graphLock_.unlock();
}

void GraphManager::removeMIDIDevice(int32_t id) {
  graphLock_.lock();
  // The inputs are searched first; the first map holding the id deletes its module and loses the
  // entry, and an unknown id changes nothing.
  for (auto* map : {&midiInputs_, &otherMIDI_}) {
    const auto found = map->find(id);
    if (found == map->end()) continue;
    delete found->second.module;
    map->erase(found);
    break;
  }
  graphLock_.unlock();
}

MIDIPortModule* GraphManager::getMIDIDevice(int32_t id) const {
  for (const auto* map : {&midiInputs_, &otherMIDI_}) {
    const auto found = map->find(id);
    if (found != map->end()) return found->second.module;
  }
  return nullptr;
}

// With which 2 the inputs are listed before the other ports; a value other than 0, 1 or 2 adds
// nothing.
void GraphManager::getUsedMIDIDevices(std::vector<UsedMIDIDevice>* devices, int32_t which) const {
  if (which == 0 || which == 2)
    for (const auto& [id, entry] : midiInputs_) devices->push_back({id, entry.remember});
  if (which == 1 || which == 2)
    for (const auto& [id, entry] : otherMIDI_) devices->push_back({id, entry.remember});
}

bool GraphManager::addInstrument(int32_t slot, SMPLModule* module) {
  // A taken slot is refused before anything is allocated, so the existing instrument, gain and
  // list stay untouched.
  if (instruments_.count(slot)) {
    logError("GraphManager::addInstrument, already an instrument in slot: " + std::to_string(slot));
    return false;
  }
  // The gain and the list's reserved room are made outside the lock, so the audio thread only
  // waits for the three map inserts.
  auto* gain = new StereoGainModule();
  gain->init(instance_, dspInfo_);
  std::vector<EngineMIDIEvent> events;
  events.reserve(kEventListReserve);
  graphLock_.lock();
  instruments_[slot] = module;
  dryGains_[slot] = gain;
  eventLists_[slot] = std::move(events);
  graphLock_.unlock();
  return true;
}

bool GraphManager::removeInstrument(int32_t slot) {
  // The lookup runs before the lock; only the deletions and erasures are locked, so no block
  // renders an instrument being deleted.
  const auto found = instruments_.find(slot);
  if (found == instruments_.end()) {
    logError("GraphManager::removeInstrument, no instrument in slot: " + std::to_string(slot));
    return false;
  }
  graphLock_.lock();
  delete found->second;
  instruments_.erase(found);
  if (const auto gain = dryGains_.find(slot); gain != dryGains_.end()) {
    delete gain->second;
    dryGains_.erase(gain);
  }
  eventLists_.erase(slot);
  graphLock_.unlock();
  return true;
}

void GraphManager::startModules() {
  for (auto& [slot, module] : instruments_) module->start();
  for (auto& [id, entry] : midiInputs_) entry.module->start();
  for (auto& [id, entry] : otherMIDI_) entry.module->start();
}

void GraphManager::stopModules() {
  for (auto& [slot, module] : instruments_) module->stop();
  for (auto& [id, entry] : midiInputs_) entry.module->stop();
  for (auto& [id, entry] : otherMIDI_) entry.module->stop();
}

// An empty slot is logged with the caller's operation name, as in
// "GraphManager::closeInstrumentUI, no instrument in slot: 3".
Module* GraphManager::findInstrument(int32_t slot, const char* operation) {
  const auto found = instruments_.find(slot);
  if (found != instruments_.end()) return found->second;
  logError(std::string("GraphManager::") + operation + ", no instrument in slot: " + std::to_string(slot));
  return nullptr;
}

bool GraphManager::showInstrumentUI(int32_t slot, void* parent) {
  Module* module = findInstrument(slot, "showInstrumentUI");
  return module && module->showUI(parent);
}

bool GraphManager::closeInstrumentUI(int32_t slot) {
  Module* module = findInstrument(slot, "closeInstrumentUI");
  return module && module->closeUI();
}

// *shown is false for an empty slot too; only the return value tells an empty slot from a hidden
// editor.
bool GraphManager::isInstrumentUIShown(int32_t slot, bool* shown) {
  Module* module = findInstrument(slot, "isInstrumentUIShown");
  *shown = module && module->isUIShown();
  return module != nullptr;
}

bool GraphManager::saveInstrumentChunk(int32_t slot, void** data, uint32_t* size) {
  Module* module = findInstrument(slot, "saveInstrumentChunk");
  return module && module->saveChunk(data, size);
}

bool GraphManager::saveInstrumentChunkEnd(int32_t slot) {
  Module* module = findInstrument(slot, "saveInstrumentChunkEnd");
  return module && module->saveChunkEnd();
}

bool GraphManager::loadInstrumentChunk(int32_t slot, const void* data, uint32_t size) {
  Module* module = findInstrument(slot, "loadInstrumentChunk");
  return module && module->loadChunk(data, size);
}

bool GraphManager::setInstrumentDryGain(int32_t slot, float gain) {
  const auto found = dryGains_.find(slot);
  if (found == dryGains_.end()) {
    logError("GraphManager::setInstrumentDryGain, no instrument in slot: " + std::to_string(slot));
    return false;
  }
  found->second->setGain(gain);
  return true;
}

bool GraphManager::getInstrumentDryGain(int32_t slot, float* gain) {
  const auto found = dryGains_.find(slot);
  if (found == dryGains_.end()) {
    logError("GraphManager::getInstrumentDryGain, no instrument in slot: " + std::to_string(slot));
    return false;
  }
  *gain = found->second->getGain();
  return true;
}

// Needs init first: mainGain_ is null until then.
void GraphManager::setMainGain(float gain) { mainGain_->setGain(gain); }

float GraphManager::getMainGain() const { return mainGain_->getGain(); }

// Channel 0 reads the left meter and 1 the right; a read clears that meter's peak and clip, and
// false also comes when no block ran since the last read.
bool GraphManager::getAudioStatForChannel(int32_t channel, uint8_t* clip, float* peak, float* heldPeak,
                                          float* loudestSample) {
  if (channel != 0 && channel != 1) {
    logError("GraphManager::getAudioStatForChannel bad channel number : " + std::to_string(channel));
    return false;
  }
  return (channel == 0 ? leftMeter_ : rightMeter_)->readAndReset(clip, peak, heldPeak, loudestSample);
}

bool GraphManager::setRecordingFile(const std::string& path, int32_t format, int32_t x, int32_t bits) {
  return recorder_ && recorder_->setFile(path, format, x, bits);
}

bool GraphManager::startRecording() {
  if (!recorder_) return false;
  // In real time the limit stays 0 and is handed to the recorder as is.
  uint64_t limit = 0;
  if (dspInfo_->offline && !offlineRecordingFrames(limit)) {
    recorder_->discardFile();
    return false;
  }
  return recorder_->startRecording(limit);
}

bool GraphManager::limitRecordingForOffline() {
  if (!isRecording()) return true;
  uint64_t frames = 0;
  if (!offlineRecordingFrames(frames)) return false;
  recorder_->limitOfflineRecording(frames);
  return true;
}

bool GraphManager::offlineRecordingFrames(uint64_t& frames) const {
  // Offline, blocks come as fast as they can be made: a recording without a song to end
  // it would fill the disk within minutes.
  const std::optional<double> seconds = midiFilePlayer_ ? midiFilePlayer_->songSeconds() : std::nullopt;
  if (!seconds) {
    logError("GraphManager: an offline recording needs a MIDI file");
    showInfoMessage(nullptr, "File Recording",
                    "An offline recording needs a song to end it, and no MIDI file is loaded. Load a MIDI file "
                    "first.",
                    false);
    return false;
  }
  // Example: a 120 s song at 44100 Hz gives ceil((120 + 30) × 44100) = 6,615,000 frames.
  frames = static_cast<uint64_t>(std::ceil((*seconds + kOfflineTailSeconds) * dspInfo_->sampleRate));
  return true;
}

bool GraphManager::stopRecording() { return recorder_ && recorder_->stopRecording(); }

bool GraphManager::isRecording() const { return recorder_ && recorder_->isRecording(); }

bool GraphManager::loadMIDIFile(const zvnstring& path) {
  return midiFilePlayer_ && midiFilePlayer_->load(path);
}

void GraphManager::playMIDIFile() {
  if (midiFilePlayer_) midiFilePlayer_->play();
}

void GraphManager::stopMIDIFile() {
  if (midiFilePlayer_) midiFilePlayer_->stop();
}

bool GraphManager::seekMIDIFile(float position) {
  if (midiFilePlayer_) midiFilePlayer_->seek(position);
  return true;
}

double GraphManager::getMIDIFilePosition() const {
  return midiFilePlayer_ ? midiFilePlayer_->getPosition() : 0.0;
}

void GraphManager::process(float** io, int32_t frames) {
  // tryLock never waits: while a control call holds the lock this block returns, leaving io as the
  // device handed it.
  if (!graphLock_.tryLock()) return;
  const size_t count = static_cast<size_t>(frames);
  std::fill_n(mixBuffer_[0], count, 0.0f);
  std::fill_n(mixBuffer_[1], count, 0.0f);
  for (auto& [slot, instrument] : instruments_) {
    // The list addInstrument made for this slot, whose reserved room keeps up to kEventListReserve
    // events from allocating.
    std::vector<EngineMIDIEvent>& events = eventLists_[slot];
    // Each input is asked for events once per instrument slot within the block.
    for (auto& [id, entry] : midiInputs_) entry.module->fetchEvents(events);
    if (midiFilePlayer_) {
      midiFilePlayer_->advance();
      midiFilePlayer_->takeEvents(events);
      // An offline rendering of a MIDI file ends its recording once the tail has died away.
      if (recorder_ && dspInfo_->offline && midiFilePlayer_->getPosition() == 1.0 && !recorder_->isAutoStopArmed())
        recorder_->armAutoStop(true);
    }
    sortByFrameOffset(events);
    // Cleared for each slot so every instrument starts from silence, not from the previous slot's
    // output.
    std::fill_n(instrumentBuffer_[0], count, 0.0f);
    std::fill_n(instrumentBuffer_[1], count, 0.0f);
    instrument->processInstrument(events, nullptr, instrumentBuffer_, static_cast<uint32_t>(frames), 0);
    // Clearing keeps the reserved capacity for the next block.
    events.clear();
    // mixBuffer_ was zeroed once above, before any slot's dry gain writes into it with the flag
    // true.
    dryGains_[slot]->processAudio(instrumentBuffer_, mixBuffer_, static_cast<uint32_t>(frames), true);
  }
  // The main gain writes the mix into the device channels; the recorder and meters below read
  // those same channels, so they get what the device plays.
  mainGain_->processAudio(mixBuffer_, io, static_cast<uint32_t>(frames), false);
  if (recorder_) recorder_->processAudio(io, nullptr, static_cast<uint32_t>(frames), false);
  // Only channels 0 and 1 are measured, after the recorder, from the final device samples.
  leftMeter_->update(io[0], frames, dspInfo_->sampleRate, dspInfo_->blockDuration);
  rightMeter_->update(io[1], frames, dspInfo_->sampleRate, dspInfo_->blockDuration);
  graphLock_.unlock();
}

}  // namespace zelvane
