// The audio path of the instance: a block's events put in order (with those that found
// the instance busy first), the block split at them, each event dispatched at its place,
// the runs rendered through the re-blocker and high-passed at the host rate.
// Also the two control records that reach the synth outside the block (settings events
// and MIDI messages).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ZVK/MidiValues.h"
#include "plugin/ChipWrap.h"
#include "plugin/InstanceLock.h"
#include "synth/MasterSettingsListener.h"
#include "synth/SynthController.h"

namespace acme {
namespace {

constexpr int32_t kPitchBendIndex = 128;
constexpr int32_t kLastHostIndex = static_cast<int32_t>(kOvkaHostParameterCount) - 1;
constexpr uint16_t kNoteEventBase = 768;
constexpr double kDefaultBendRange = 200.0;

// A float that the engine sent, as a 7-bit MIDI value: floor(v * 127 + 0.5), low 7 bits.
uint8_t midiData(float value) {
  const double scaled = std::floor(static_cast<double>(value) * 127.0 + 0.5);
  if (!std::isfinite(scaled)) return 0;
  const auto whole = static_cast<int64_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
  return static_cast<uint8_t>(whole & 0x7F);
}

bool rawMidiIn(const OvkaEvent& event) { return event.tuning != kOvkaNoRawMidi && (event.flags & 3) != 0; }

bool isParameterKind(uint32_t kind) {
  return (kind & 0xFF) == OVKA_EVENT_PARAMETER || (kind & 0xFFFF00) == OVKA_EVENT_HOST_PARAMETER;
}

// A MIDI message that ends notes: a note off (or a note on at velocity 0), a pedal let
// go, all notes or all sound off. Losing one leaves notes hanging.
bool midiReleases(uint8_t status, uint8_t data1, uint8_t data2) {
  switch (status & 0xF0) {
    case 0x80: return true;
    case 0x90: return data2 == 0;
    case 0xB0:
      if (data1 == 120 || data1 == 123) return true;
      return (data1 == 64 || data1 == 66 || data1 == 67) && data2 < 64;
    default: return false;
  }
}

float floatFromBits(uint32_t bits) {
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Whether an event ends notes in whatever form it comes: those are never dropped.
bool releasesNotes(const OvkaEvent& event) {
  if (rawMidiIn(event)) return midiReleases(event.midi[0], event.midi[1], event.midi[2]);
  const uint32_t kind = event.kind;
  if (isParameterKind(kind)) return false;
  if (kind == OVKA_EVENT_NOTE_OFF) return true;
  if (kind == OVKA_EVENT_NOTE_ON || kind == OVKA_EVENT_NOTE_PARAMETER || kind == OVKA_EVENT_NOTE_EXPRESSION) return false;
  return (kind & 0xFF) != 0 && midiReleases(static_cast<uint8_t>(kind & 0xFF), static_cast<uint8_t>(event.index & 0x7F),
                                           midiData(event.value));
}

}  // namespace

void ChipWrap::process(float** outputs, int32_t frames, const OvkaEventList* input, OvkaEventList* output,
                       const OvkaTransport* transport) {
  const int channels = outputs ? outputChannels() : 0;
  const auto count = static_cast<size_t>(std::max(frames, 0));
  // A block without frames may be an engine's call to take the reports: it says nothing
  // of blocks to come.
  if (count > 0) blocksComing_.store(true, std::memory_order_relaxed);
  for (int c = 0; c < channels; ++c) {
    if (outputs[c] && count > 0) std::memset(outputs[c], 0, sizeof(float) * count);
  }
  {
    InstanceLock lock(mutex_, InstanceLock::kTry);
    if (lock.locked()) {
      processLocked(outputs, channels, count, input, output, transport);
      return;
    }
  }
  keepBusyEvents(input);
  // The silence of a busy block goes through the high-pass as every block does.
  highPassBusy(outputs, channels, count);
}

void ChipWrap::renderRun(float** outputs, int channels, size_t position, size_t frames, bool rendering) {
  handOverHighPass();
  if (!rendering) {
    highPassRun(outputs, channels, position, frames);
    return;
  }
  for (size_t done = 0; done < frames;) {
    float* pointers[kMaxChannels] = {};
    for (int c = 0; c < channels; ++c) pointers[c] = outputs[c] ? outputs[c] + position + done : nullptr;
    const auto delivery = repackager_->deliver(pointers, frames - done);
    highPassRun(outputs, channels, position + done, delivery.frames);
    done += delivery.frames;
    if (delivery.songEnd) beginRelease(delivery.endId, delivery.fallAfter);
  }
}

void ChipWrap::handOverHighPass() {
  if (!highPassChanged_ && !highPassCleared_) return;
  highPassChanged_ = false;
  bool retuned = false;
  for (int c = 0; c < kMaxChannels; ++c) {
    HPFilter& played = playedHighPass_[c];
    retuned = retuned || (c < 2 && (played.a0 != highPass_[c].a0 || played.b1 != highPass_[c].b1));
    played.takeSettings(highPass_[c]);
    if (highPassCleared_) played.clear();
  }
  if (highPassCleared_)
    release_.clear();
  else if (retuned)
    release_.coefficientsChanged(playedHighPass_.data());
  highPassCleared_ = false;
}

void ChipWrap::processLocked(float** outputs, int channels, size_t count, const OvkaEventList* input,
                             OvkaEventList* output, const OvkaTransport* transport) {
  if (silenceDue_.exchange(false)) silence();
  installWaiting();
  inputEvents_.clear();
  if (transport && controller_) {
    OvkaTransport t;
    std::memcpy(&t, transport, sizeof(t));
    controller_->setSetting(ChipController::kTempo, t.tempo);
    controller_->setSetting(ChipController::kPosition, t.position);
    controller_->setSetting(ChipController::kBarStart, t.barStart);
  }
  // What arrived while the instance was busy comes first, at the start of the block.
  for (OvkaEvent event : busyEvents_) {
    if (inputEvents_.size() == inputEvents_.capacity()) break;
    event.frameOffset = 0;
    inputEvents_.push_back(event);
  }
  busyEvents_.clear();
  if (input) {
    // An engine list holds at most kOvkaMaxEvents; only what the reserved room holds is
    // taken, so that the block does not allocate.
    const uint64_t listed = std::min<uint64_t>(input->count, kOvkaMaxEvents);
    const OvkaEvent* events = ovkaEvents(input);
    for (uint64_t i = 0; i < listed && inputEvents_.size() < inputEvents_.capacity(); ++i) {
      OvkaEvent event;
      std::memcpy(&event, events + i, sizeof(event));
      inputEvents_.push_back(event);
    }
  }
  orderEventsInBlock(inputEvents_, sortScratch_, count);
  splitBlockAtEvents(inputEvents_, segments_, count, kEventAlignment, kMaxRun, 0);
  heldMidi_.clear();
  const bool holdRawMidi = count == 0 && version_ > kOvkaHoldBackVersion;
  const bool rendering = repackager_ && hostRateSupported_ && channels > 0;
  size_t position = 0;
  for (const RenderSegment& segment : segments_) {
    if (segment.type == RenderSegment::kRender) {
      const auto run = static_cast<size_t>(segment.frames);
      renderRun(outputs, channels, position, run, rendering);
      position += run;
    } else {
      pushOutputEvent(segment.event);
      dispatchEvent(segment.event, holdRawMidi);
    }
  }
  for (const OvkaEvent& held : heldMidi_) synthController_->processMidi(held.midi[0], held.midi[1], held.midi[2]);
  // Whatever playback drew in this block reaches the canvas once.
  if (controller_) controller_->presentDisplay();
  if (!outputEvents_.empty()) {
    if (output) {
      const size_t handed = std::min<size_t>(outputEvents_.size(), kOvkaMaxEvents);
      std::memcpy(ovkaEvents(output), outputEvents_.data(), handed * sizeof(OvkaEvent));
      output->count = handed;
    }
    outputEvents_.clear();
  }
}

void ChipWrap::keepBusyEvents(const OvkaEventList* input) {
  if (!input) return;
  const auto listed = static_cast<size_t>(std::min<uint64_t>(input->count, kOvkaMaxEvents));
  const OvkaEvent* events = ovkaEvents(input);
  auto arrival = [events](size_t i) {
    OvkaEvent event;
    std::memcpy(&event, events + i, sizeof(event));
    return event;
  };
  const size_t total = busyEvents_.size() + listed;
  const size_t room = busyEvents_.capacity();
  const size_t excess = total > room ? total - room : 0;
  // Too many: the oldest events that release nothing make room; the oldest releases go
  // only when releases alone overflow. Counted first and dropped in one pass, so that a
  // busy block costs no more than the events it holds.
  size_t others = 0;
  if (excess > 0) {
    for (const OvkaEvent& kept : busyEvents_) others += releasesNotes(kept) ? 0 : 1;
    for (size_t i = 0; i < listed; ++i) others += releasesNotes(arrival(i)) ? 0 : 1;
  }
  countDroppedEvents(excess);
  size_t dropOthers = std::min(excess, others);
  size_t dropReleases = excess - dropOthers;
  auto keeps = [&dropOthers, &dropReleases](const OvkaEvent& event) {
    size_t& drop = releasesNotes(event) ? dropReleases : dropOthers;
    if (drop == 0) return true;
    --drop;
    return false;
  };
  size_t kept = 0;
  for (size_t i = 0; i < busyEvents_.size(); ++i) {
    if (keeps(busyEvents_[i])) busyEvents_[kept++] = busyEvents_[i];
  }
  busyEvents_.resize(kept);
  for (size_t i = 0; i < listed; ++i) {
    const OvkaEvent event = arrival(i);
    if (keeps(event)) busyEvents_.push_back(event);
  }
}

void ChipWrap::pushOutputEvent(const OvkaEvent& event) {
  if (outputEvents_.size() < outputEvents_.capacity()) outputEvents_.push_back(event);
}

void ChipWrap::dispatchEvent(const OvkaEvent& event, bool holdRawMidi) {
  if (rawMidiIn(event)) {
    if (!synthController_) return;
    if (holdRawMidi) {
      if (heldMidi_.size() < heldMidi_.capacity()) heldMidi_.push_back(event);
      return;
    }
    synthController_->processMidi(event.midi[0], event.midi[1], event.midi[2]);
    return;
  }
  const uint32_t kind = event.kind;
  if (isParameterKind(kind)) {
    dispatchParameter(event.index, event.value);
    return;
  }
  const uint16_t channel = event.channel;
  // A host without note ids sends 0xFFFFFFFF: it must reach the voices as -1 (none), or
  // every such note would take over the voice of the one before.
  const int64_t noteId = static_cast<int32_t>(event.noteId);
  const auto key = static_cast<uint16_t>(event.index);
  switch (kind) {
    case OVKA_EVENT_NOTE_ON:
      if (synthController_)
        synthController_->processHostNoteOn(channel, noteId, static_cast<int16_t>(key), event.value,
                                            floatFromBits(event.tuning));
      return;
    case OVKA_EVENT_NOTE_OFF:
      if (synthController_) synthController_->processHostNoteOff(channel, noteId, static_cast<int16_t>(key));
      return;
    case OVKA_EVENT_NOTE_PARAMETER:
      if (synthController_)
        synthController_->processHostNoteEvent(channel, noteId, static_cast<int16_t>(key - kNoteEventBase));
      return;
    case OVKA_EVENT_NOTE_EXPRESSION:
      if (synthController_) synthController_->processHostNoteExpression(channel, noteId, event.index, event.value);
      return;
    default: break;
  }
  if ((kind & 0xFF) != 0 && synthController_) {
    synthController_->processMidi(static_cast<uint8_t>(kind & 0xFF), static_cast<uint8_t>(event.index & 0x7F),
                                  midiData(event.value));
  }
}

void ChipWrap::dispatchParameter(int32_t index, float value) {
  if (index < 0 || index > kLastHostIndex) return;
  if (index == kPitchBendIndex) {
    if (!synthController_ || std::isnan(value)) return;
    uint8_t low = 0, high = 0;
    zelvane::splitMIDI14(zelvane::bipolarToMIDI14Double(value), low, high);
    synthController_->processMidi(0xE0, low, high);
    return;
  }
  setHostParameter(static_cast<uint32_t>(index), value);
}

void ChipWrap::settingsEvent(const OvkaSettingsEvent* record) {
  if (!record || !masterSettings_) return;
  OvkaSettingsEvent event;
  std::memcpy(&event, record, sizeof(event));
  const auto value = static_cast<float>(event.value);
  const auto payload = event.payload;
  QNT::MasterSettingsListener& settings = *masterSettings_;
  switch (event.type) {
    case 1: settings.setBendRange(event.value == -1.0 ? static_cast<float>(kDefaultBendRange) : value); break;
    case 2: {
      InstanceLock lock(mutex_);
      settings.setMasterTune(value);
      break;
    }
    case 3: {
      InstanceLock lock(mutex_);
      settings.setAllVoiceCounts(static_cast<uint64_t>(payload));
      break;
    }
    case 4: settings.setVelocitySensitivity(value); break;
    case 6: settings.setMonoRetrigger(payload != 0); break;
    case 7: {
      std::lock_guard<std::mutex> routing(routingMutex_);
      InstanceLock lock(mutex_);
      // A matrix that waits fits the mode it was prepared for.
      installWaitingMatrix();
      settings.setChannelMode(static_cast<int32_t>(payload));
      break;
    }
    case 9: settings.setMonoKeyOn(payload != 0); break;
    case 10: settings.setTuningSource(this); break;
    case 11: settings.setFixedNote(static_cast<uint8_t>(payload & 0xFF)); break;
    default: {
      const auto type = static_cast<uint32_t>(event.type);
      if ((type & 0xFFFF0000u) == 0x10000u) {
        // One of them lays the layers out over the MPE zones anew.
        std::lock_guard<std::mutex> routing(routingMutex_);
        if (matrices_.waiting()) {
          InstanceLock lock(mutex_);
          installWaitingMatrix();
        }
        settings.instrumentSettingA(type & 0xFFFF, mutex_, event.value);
      } else if ((type & 0xFFFF0000u) == 0x20000u) settings.instrumentSettingB(type & 0xFFFF, mutex_, event.value);
      break;
    }
  }
}

void ChipWrap::midiMessage(const OvkaMidiMessage* record) {
  if (!record || !controller_) return;
  OvkaMidiMessage message;
  std::memcpy(&message, record, sizeof(message));
  if (message.isSysex != 0) {
    InstanceLock lock(mutex_);
    controller_->midiSysex(message.bytes, message.byteCount);
    return;
  }
  if (message.status >= 0xF0) return;
  if (!controller_->acceptMidi(message.status, message.data1, message.data2)) return;
  InstanceLock lock(mutex_);
  controller_->midiMessage(message.status, message.data1, message.data2);
}

}  // namespace acme
