// MIDI channel messages and host note events: routing by channel mode, MPE zones and
// the registered parameters the synth acts on.
#include "ZVK/MidiValues.h"
#include "synth/SynthController.h"

namespace QNT {

namespace {

// Status high nibbles; the low nibble is the channel.
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kPolyPressure = 0xA0;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kPitchBend = 0xE0;
constexpr uint8_t kSystem = 0xF0;
// In MPE, CC 74 on a member channel is that note's timbre.
constexpr uint8_t kTimbreController = 74;
// RPN 0 sets the bend range, RPN 6 configures an MPE zone.
constexpr uint16_t kRpnBendRange = 0;
constexpr uint16_t kRpnMpeConfiguration = 6;
// Zone 0's members count up from channel 2, zone 1's down from channel 15.
constexpr uint8_t kLowerMaster = 0;   // MIDI channel 1
constexpr uint8_t kUpperMaster = 15;  // MIDI channel 16

// 7-bit value to 0..1: 127 gives 1.0, 64 about 0.504.
float unit7(uint8_t v) { return static_cast<float>((v & 127) * (1.0 / 127.0)); }
bool isLayerMode(int32_t mode) { return mode == 3 || mode == 4; }

}  // namespace

// Modes 1 and 2 send every channel to manager 0; modes 3 and 4 use the channel table and drop
// channels with no manager; other modes drop everything.
void SynthController::processMidi(uint8_t status, uint8_t data1, uint8_t data2) {
  switch (channelMode) {
    case 1:
    case 2: handleChannelMessage(0, status, data1, data2); return;
    case 3:
    case 4: {
      const ChannelEntry& entry = channels_[status & 15];
      if (entry.manager >= 0) handleChannelMessage(static_cast<uint64_t>(entry.manager), status, data1, data2);
      return;
    }
    case kMpeMode: handleMpeMessage(status, data1, data2); return;
    default: return;
  }
}

// -1 is the member slot for notes that do not come from an MPE member.
void SynthController::handleChannelMessage(uint64_t m, uint8_t status, uint8_t data1, uint8_t data2) {
  VoiceManager& manager = managers_[m];
  LayerModSources& block = blocks[m];
  const uint8_t key = data1 & 127;
  const uint8_t value = data2 & 127;
  switch (status & 0xF0) {
    case kNoteOn:
      // A note-on with velocity 0 is a note-off, carrying velocity 0.
      if (value > 0) {
        manager.noteOn(key, value, -1, VoiceManager::kPlainNote);
        return;
      }
      [[fallthrough]];
    case kNoteOff: manager.noteOff(key, value, -1, VoiceManager::kPlainNote); return;
    case kControlChange:
      // The decoder runs after the hook, so an RPN it completes acts before the block source and
      // the manager see the controller.
      onControlChange(m, key, value);
      decoder_.feed(status & 15, key, value);
      block.setController(key, value);
      manager.controlChange(key, value);
      return;
    case kProgramChange:
      block.setProgram(key);
      onProgramChange(m, key);
      return;
    // Channel pressure carries its value in the first data byte.
    case kChannelPressure: block.setChannelPressure(key); return;
    case kPolyPressure: onPolyPressure(m, key, value); return;
    case kPitchBend: {
      const float b = zelvane::bendFromMIDI14(data1, data2);
      block.setPitchBend(b);
      manager.setPitchBend(b);
      return;
    }
    // System statuses 0xF0 and above land here with their first data byte.
    default: onSystemMessage(status, data1); return;
  }
}

// Pressure for a note with no voice, or a manager out of range, is dropped.
void SynthController::onPolyPressure(uint64_t m, uint8_t note, uint8_t value) {
  if (m >= kBlocks) return;
  const int64_t voice = managers_[m].findVoiceOfNote(note);
  if (voice >= 0) blocks[m].setPolyPressure(static_cast<uint64_t>(voice), value);
}

void SynthController::handleMpeMessage(uint8_t status, uint8_t data1, uint8_t data2) {
  const uint8_t channel = status & 15;
  const uint8_t type = status & 0xF0;
  const uint8_t key = data1 & 127;
  const uint8_t value = data2 & 127;
  // The zone masters always reach the decoder: the RPN that creates a zone arrives on a
  // channel that has no manager while the zone is empty.
  const bool zoneMasterChannel = channel == kLowerMaster || channel == kUpperMaster;
  if (type == kControlChange && zoneMasterChannel && channels_[channel].manager < 0) {
    decoder_.feed(channel, key, value);
    return;
  }
  // A copy: feeding the decoder can apply a zone and rewrite channels_, while this message keeps
  // the routing it arrived with.
  const ChannelEntry entry = channels_[channel];
  if (entry.manager < 0) return;
  const uint64_t m = static_cast<uint64_t>(entry.manager);
  if (status >= kSystem) {
    onSystemMessage(status, data1);
    return;
  }
  VoiceManager& manager = managers_[m];
  LayerModSources& block = blocks[m];
  // A master uses member record 0 only to have a reference; a voice counts only for a member whose
  // record holds a valid voice index.
  const bool member = entry.member >= 0;
  const uint64_t slot = member ? static_cast<uint64_t>(entry.member) : 0;
  VoiceManager::MemberChannel& record = manager.memberRecord(slot);
  const bool hasVoice = member && record.voice >= 0 && record.voice < static_cast<int64_t>(kVoices);
  const uint64_t voice = hasVoice ? static_cast<uint64_t>(record.voice) : 0;
  MpeSources* sources = m < kMpeZones ? &mpe[m] : nullptr;

  switch (type) {
    case kControlChange:
      decoder_.feed(channel, key, value);
      onControlChange(m, key, value);
      if (entry.master) {
        block.setController(key, value);
        manager.controlChange(key, value);
      } else if (member && key == kTimbreController) {
        if (hasVoice && sources)
          sources->timbre[voice].publish(unit7(value));
        else
          record.timbre = value;
      }
      return;
    case kNoteOn:
      if (value > 0) {
        if (!member) return;
        // Only member channels play notes. The record is read again after noteOn, which places the
        // voice in it.
        manager.noteOn(key, value, static_cast<int64_t>(slot), VoiceManager::kMemberNote);
        VoiceManager::MemberChannel& started = manager.memberRecord(slot);
        if (started.voice < 0 || started.voice >= static_cast<int64_t>(kVoices)) return;
        // The new voice starts with the bend, timbre and pressure its channel received before the
        // note.
        manager.setChannelBend(slot, started.bend);
        if (sources) {
          sources->timbre[static_cast<uint64_t>(started.voice)].publish(unit7(started.timbre));
          sources->pressure[static_cast<uint64_t>(started.voice)].publish(unit7(started.pressure));
        }
        return;
      }
      [[fallthrough]];
    case kNoteOff:
      if (!member) return;
      manager.noteOff(key, value, static_cast<int64_t>(slot), VoiceManager::kMemberNote);
      // With no voice, later expression on the channel is stored for the next note.
      manager.memberRecord(slot).voice = -1;
      return;
    case kChannelPressure:
      // Master pressure goes to the whole block, member pressure to its voice, or into the record
      // while no note plays.
      if (entry.master)
        block.setChannelPressure(key);
      else if (hasVoice && sources)
        sources->pressure[voice].publish(unit7(key));
      else if (member)
        record.pressure = key;
      return;
    case kPitchBend: {
      const float b = zelvane::bendFromMIDI14(data1, data2);
      if (entry.master) {
        block.setPitchBend(b);
        manager.setPitchBend(b);
      } else if (hasVoice) {
        manager.setChannelBend(slot, b);
      } else if (member) {
        record.bend = b;
      }
      return;
    }
    // Program changes on member channels are ignored.
    case kProgramChange:
      if (!entry.master) return;
      block.setProgram(key);
      onProgramChange(m, key);
      return;
    default: return;  // poly pressure
  }
}

// Only mode 3 maps the host channel to a manager, refusing channels at or beyond kBlocks; every
// other mode, 4 and 5 included, uses manager 0.
bool SynthController::hostManager(uint64_t channel, uint64_t& manager) const {
  if (channelMode != 3) {
    manager = 0;
    return true;
  }
  manager = channel;
  return channel < kBlocks;
}

void SynthController::processHostNoteOn(uint64_t channel, int64_t noteId, int16_t key, float velocity,
                                        float tuning) {
  uint64_t m = 0;
  if (!hostManager(channel, m)) return;
  managers_[m].hostNoteOn(static_cast<uint8_t>(key & 127), velocity, noteId);
  // Type 2 is the tuning kind (EXP_TUNING in the expression list); the key steers it to the voice
  // just started.
  if (tuning != 0.0f) processHostNoteExpression(channel, noteId, 2, tuning, static_cast<int16_t>(key & 127));
}

void SynthController::processHostNoteOff(uint64_t channel, int64_t noteId, int16_t key) {
  uint64_t m = 0;
  if (hostManager(channel, m)) managers_[m].hostNoteOff(static_cast<uint8_t>(key & 127), 0.0f, noteId);
}

void SynthController::processHostNoteExpression(uint64_t channel, int64_t noteId, int32_t type, float value,
                                                int16_t key) {
  uint64_t m = 0;
  if (!hostManager(channel, m)) return;
  const int64_t voice = managers_[m].noteExpression(type, value, noteId, key);
  // The voice is the one noteExpression matched by note id and key; no voice, or a negative type,
  // publishes nothing.
  if (voice >= 0 && type >= 0) blocks[m].setExpression(static_cast<uint32_t>(type), static_cast<uint64_t>(voice), value);
}

// Only the two zone-master channels configure zones: channel 1 zone 0, channel 16 zone 1.
void SynthController::onRPN(uint8_t channel, uint16_t parameter, uint8_t dataMsb, uint8_t /*dataLsb*/) {
  if (channel != kLowerMaster && channel != kUpperMaster) return;
  const uint64_t zone = channel == kLowerMaster ? 0 : 1;
  if (parameter == kRpnBendRange) {
    // Ignored while both zones are empty; otherwise the MSB in semitones becomes cents on the
    // zone's manager, 48 giving 4800.
    if (appliedMembers_[0] == 0 && appliedMembers_[1] == 0) return;
    managers_[zone].channelBendRange = static_cast<float>(dataMsb) * 100.0f;
  } else if (parameter == kRpnMpeConfiguration) {
    // Clamped to 15 members, stored and applied at once; layers are not reassigned here, only by
    // applyMpeZones.
    const uint64_t count = dataMsb > kMaxMembers ? kMaxMembers : dataMsb;
    requestedMembers_[zone] = count;
    applyZone(zone, count);
  }
}

// Recorded only; out-of-range layers are ignored and nothing changes before applyMpeZones.
void SynthController::setLayerMpeZone(uint64_t layer, int64_t zone) {
  if (layer < kLayers) layerMpeZone[layer] = zone;
}

// Stored unclamped; applyZone clamps it.
void SynthController::setMpeZoneChannelCount(uint64_t zone, uint64_t count) {
  if (zone < kMpeZones) requestedMembers_[zone] = count;
}

// Example: zone 0 with 3 members routes channels 2 to 4 as members 0 to 2 under master channel 1.
// The previous members are cleared first, so a smaller count frees the channels it no longer uses.
void SynthController::applyZone(uint64_t zone, uint64_t count) {
  if (count > kMaxMembers) count = kMaxMembers;
  const uint64_t old = appliedMembers_[zone];
  appliedMembers_[zone] = count;
  // Channel index of member i of the zone: upwards from channel 2, downwards from 15.
  auto memberChannel = [zone](uint64_t i) { return zone == 0 ? 1 + i : 14 - i; };
  const uint64_t masterChannel = zone == 0 ? kLowerMaster : kUpperMaster;
  for (uint64_t i = 0; i < old; ++i) channels_[memberChannel(i)] = ChannelEntry{};
  if (count == 0) {
    // An empty zone only clears the master flag; the channel keeps its manager, so its messages
    // still take the routed path.
    channels_[masterChannel].master = false;
    return;
  }
  channels_[masterChannel].manager = static_cast<int64_t>(zone);
  channels_[masterChannel].master = true;
  for (uint64_t i = 0; i < count; ++i) {
    ChannelEntry& entry = channels_[memberChannel(i)];
    entry.manager = static_cast<int64_t>(zone);
    entry.member = static_cast<int64_t>(i);
    // Overlapping zones: the upper zone's members win, the lower master keeps its flag.
    if (memberChannel(i) != kLowerMaster) entry.master = false;
  }
}

// Zones are applied in order 0 then 1, so where they overlap the upper zone's members stay.
void SynthController::applyMpeZones() {
  if (channelMode != kMpeMode) return;
  for (uint64_t layer = 0; layer < kLayers; ++layer)
    setLayerManagerIndex(layer, static_cast<uint64_t>(layerMpeZone[layer]) & 1);
  applyZone(0, requestedMembers_[0]);
  applyZone(1, requestedMembers_[1]);
}

// Does nothing without a patch or that layer.
void SynthController::setLayerManagerIndex(uint64_t layer, uint64_t manager) {
  PatchBase* patch = layers_.patch();
  if (patch && layer < kLayers && patch->layers[layer]) patch->layers[layer]->voiceManager = manager;
}

// The mode is always applied, which resets every voice; routes are rebuilt only when the mode
// changed.
void SynthController::setChannelMode(int32_t mode) {
  const bool changed = mode != channelMode;
  channelMode = mode;
  applyChannelMode(changed);
}

// All voices stop and the channel table empties first. Layer modes route the first kBlocks
// channels to the manager of the same index; any mode other than 1 to 5 leaves the table empty, so
// all MIDI is dropped.
void SynthController::applyChannelMode(bool rebuildRoutes) {
  for (uint64_t m = 0; m < kBlocks; ++m) {
    managers_[m].resetAll();
    previousNote_[m] = kNoPreviousNote;
    lastStartedVoice_[m] = 0;
  }
  channels_.fill(ChannelEntry{});
  if (channelMode == 1 || channelMode == 2) {
    for (uint64_t n = 0; n < kBlocks; ++n) {
      setLayerManagerIndex(n, 0);
      blocks[n].managerIndex = 0;
      managers_[n].managerIndex = 0;
    }
  } else if (isLayerMode(channelMode)) {
    for (uint64_t n = 0; n < kBlocks; ++n) {
      setLayerManagerIndex(n, n);
      blocks[n].managerIndex = static_cast<int64_t>(n);
      managers_[n].managerIndex = static_cast<int64_t>(n);
      channels_[n].manager = static_cast<int64_t>(n);
    }
  } else if (channelMode == kMpeMode) {
    for (uint64_t n = 0; n < kMpeZones; ++n) {
      blocks[n].managerIndex = static_cast<int64_t>(n);
      managers_[n].managerIndex = static_cast<int64_t>(n);
    }
    applyMpeZones();
  }
  if (rebuildRoutes) parseModulationMatrix();
}

}  // namespace QNT
