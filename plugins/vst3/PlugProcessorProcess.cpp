// One host block: the process context becomes the transport record, parameter changes
// become MIDI events, the bypass state or engine parameter writes, host events become
// engine events, and everything goes to the engine in one processing call.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "BoundaryGuard.h"
#include "PlugProcessor.h"
#include "ZVK/MidiValues.h"
#include "ZVK/StableSort.h"
#include "vst3/IEvents.h"
#include "vst3/IParameterChanges.h"
#include "vst3/ProcessContext.h"

namespace zelvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The note id a host gives when a note carries none.
constexpr int32 kNoNoteId = -1;
// Tuning values are converted to cents, text and phoneme values are skipped, and the first two
// custom ids are remapped.
constexpr NoteExpressionTypeID kTuningExpression = 2;
constexpr NoteExpressionTypeID kTextExpression = 6;
constexpr NoteExpressionTypeID kPhonemeExpression = 7;
constexpr NoteExpressionTypeID kFirstCustomExpression = 100000;

// Fields whose validity flag is missing get fixed defaults (120 BPM, 4/4, position, bar and loop
// at 0). Sample position and rate are copied whatever the flags say.
void convertProcessContext(const ProcessContext& context, HostTransport& transport) {
  const uint32 state = context.state;
  auto has = [state](uint32 flag) { return (state & flag) != 0; };
  transport.samplePosition = static_cast<double>(context.projectTimeSamples);
  transport.sampleRate = context.sampleRate;
  transport.systemTime = has(ProcessContext::kSystemTimeValid) ? static_cast<double>(context.systemTime) : 0.0;
  transport.position = has(ProcessContext::kProjectTimeMusicValid) ? context.projectTimeMusic : 0.0;
  transport.tempo = has(ProcessContext::kTempoValid) ? context.tempo : 120.0;
  transport.barStart = has(ProcessContext::kBarPositionValid) ? context.barPositionMusic : 0.0;
  const bool cycle = has(ProcessContext::kCycleValid);
  transport.loopStart = cycle ? context.cycleStartMusic : 0.0;
  transport.loopEnd = cycle ? context.cycleEndMusic : 0.0;
  const bool signature = has(ProcessContext::kTimeSigValid);
  transport.numerator = signature ? context.timeSigNumerator : 4;
  transport.denominator = signature ? context.timeSigDenominator : 4;
  transport.samplesToNextClock = has(ProcessContext::kClockValid) ? context.samplesToNextClock : 0xFFFFFF;
  transport.playing = has(ProcessContext::kPlaying);
  transport.recording = has(ProcessContext::kRecording);
  transport.loopActive = has(ProcessContext::kCycleActive);
  transport.differenceFlag = 0;
}

// Pitch-bend bytes of a 0..1 host value (0.5 is the centre).
void pitchBendBytes(double value, uint8_t& low, uint8_t& high) {
  // Maps 0..1 to -1..1 before the 14-bit conversion. For example, 0.75 becomes +0.5 and 1.0
  // becomes +1.0, and the result is split into low and high seven-bit bytes.
  splitMIDI14(bipolarToMIDI14Double(2.0 * value - 1.0), low, high);
}

EngineEvent noteEvent(uint32_t kind, int16 channel, int16 pitch, float velocity, int32 noteId, float tuning) {
  EngineEvent event;
  event.kind = kind;
  event.key = pitch;
  event.value = velocity;
  event.channel = channel;
  event.noteId = noteId;
  event.tuningCents = tuning;
  return event;
}

EngineEvent midiEvent(uint8_t status, uint8_t data1, uint8_t data2) {
  EngineEvent event;
  event.kind = ENGINE_EVENT_MIDI;
  event.midiStatus = status;
  event.midiData1 = data1;
  event.midiData2 = data2;
  // endsNote reads a MIDI event's status only when bit 0 of flags is set, so every event built
  // here can count as a note end.
  event.flags = 1;
  return event;
}

// Only the low four bits survive, so channel 17 becomes 1.
uint8_t channelNibble(int16 channel) { return static_cast<uint8_t>(channel & 0x0F); }

// An event that ends a note: the one kind never to be dropped while another can go.
bool endsNote(const EngineEvent& event) {
  if (event.kind == ENGINE_EVENT_NOTE_OFF) return true;
  if (event.kind != ENGINE_EVENT_MIDI || !(event.flags & 1)) return false;
  const uint8_t type = event.midiStatus & 0xF0;
  // A note-on with velocity 0 counts as a note end: status 0x93 with data2 0 qualifies.
  return type == 0x80 || (type == 0x90 && event.midiData2 == 0);
}

void sortByOffset(std::vector<EngineEvent>& events) {
  // The sort is stable, so events at the same offset keep their arrival order, for example a
  // note-off followed by a note-on for the same key.
  stableSortByKey(events.begin(), events.end(), [](const EngineEvent& e) { return e.sampleOffset; });
}

}  // namespace

void PlugProcessor::appendPending(const EngineEvent& event) {
  if (pending_.size() < pending_.capacity()) {
    pending_.push_back(event);
    return;
  }
  // From here the event either replaces one already held or is dropped. Either way, one event is
  // lost this block.
  ++droppedThisBlock_;
  // As when everything is sorted and cut: the latest offset goes. Hosts send events in
  // offset order, so the search runs only for the rare event that is earlier, or ends a
  // note, which takes the place of the latest that does not.
  const bool endsANote = endsNote(event);
  // Fast path: an ordinary event at or after the last one held would itself be the latest, so it
  // is the one dropped.
  if (!endsANote && event.sampleOffset >= pending_.back().sampleOffset) return;
  size_t latest = pending_.size();
  // Finds the held event with the largest offset that does not end a note. On ties, the one
  // nearest the back wins, since only a strictly larger offset replaces the current pick.
  for (size_t i = pending_.size(); i-- > 0;) {
    if (endsNote(pending_[i])) continue;
    if (latest == pending_.size() || pending_[i].sampleOffset > pending_[latest].sampleOffset) latest = i;
  }
  // Every held event ends a note, so the newcomer is dropped even when it too ends a note.
  if (latest == pending_.size()) return;
  // An ordinary event evicts only one strictly later than itself. With held offsets 10 and 40, a
  // new event at 25 evicts the 40.
  if (!endsANote && pending_[latest].sampleOffset <= event.sampleOffset) return;
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(latest));
  // Goes to the back whatever its offset, because movePendingToBuffer sorts before use.
  pending_.push_back(event);
}

void PlugProcessor::appendMidi(uint8_t status, uint8_t data1, uint8_t data2, int32_t offset) {
  EngineEvent event = midiEvent(status, data1, data2);
  event.sampleOffset = static_cast<uint32_t>(offset);
  appendPending(event);
}

bool PlugProcessor::appendParameterMidi(uint32_t id, double value, int32_t offset) {
  const auto seven = [value] { return static_cast<uint8_t>(unitToMIDI7Double(value)); };
  uint8_t low = 0, high = 0;
  // Controllers run 128 per channel. Id 10130 is index 130, which gives status 0xB1 (channel index
  // 1) and controller 2.
  if (id >= kFirstControllerId && id < kFirstPressureId) {
    const uint32_t index = id - kFirstControllerId;
    appendMidi(static_cast<uint8_t>(0xB0 + index / 128), static_cast<uint8_t>(index % 128), seven(), offset);
  } else if (id >= kFirstPressureId && id < kFirstPitchBendId) {
    // Pressure, pitch-bend and program ids are one per channel, and the distance from the range
    // start becomes the channel nibble.
    appendMidi(static_cast<uint8_t>(0xD0 + (id - kFirstPressureId)), seven(), 0, offset);
  } else if (id >= kFirstPitchBendId && id < kFirstProgramId) {
    pitchBendBytes(value, low, high);
    appendMidi(static_cast<uint8_t>(0xE0 + (id - kFirstPitchBendId)), low, high, offset);
  } else if (id >= kFirstProgramId && id < kEndOfMidiIds) {
    appendMidi(static_cast<uint8_t>(0xC0 + (id - kFirstProgramId)), seven(), 0, offset);
  } else if (id == kPressureId) {
    appendMidi(0xD0, seven(), 0, offset);
  } else if (id == kPitchBendId) {
    pitchBendBytes(value, low, high);
    appendMidi(0xE0, low, high, offset);
  } else {
    return false;
  }
  return true;
}

void PlugProcessor::routeParameterChanges(IParameterChanges* changes) {
  if (!changes) return;
  const int32 count = changes->getParameterCount();
  for (int32 i = 0; i < count; ++i) {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (!queue) continue;
    int32 offset = 0;
    ParamValue value = 0.0;
    // Only the last point of each queue is used, at its own offset; earlier points in the block
    // are not applied.
    if (queue->getPoint(queue->getPointCount() - 1, offset, value) != kResultOk) continue;
    const uint32_t id = queue->getParameterId();
    // MIDI ids are tried first, then the bypass id, and every other id is treated as an engine
    // parameter.
    if (appendParameterMidi(id, value, offset)) continue;
    if (id == kBypassId) {
      // Values above 0.5 bypass; exactly 0.5 does not.
      bypass_.store(value > 0.5 ? 1 : 0, std::memory_order_relaxed);
      continue;
    }
    const int32_t edited = editedParameter.load(std::memory_order_relaxed);
    // The id held in editedParameter is not written from the host. A negative value there means no
    // id is held.
    if (edited >= 0 && id == static_cast<uint32_t>(edited)) continue;
    // Only the low 16 bits of the id reach the engine, so 0x10005 would address parameter 5.
    wrapper->setParameterNormalized(static_cast<uint16_t>(id & 0xFFFF), true, static_cast<float>(value));
  }
}

bool PlugProcessor::convertInputEvents(IEventList* events) {
  if (!events) return false;
  bool appended = false;
  // With note ids off, every note on or off becomes plain MIDI bytes.
  const bool noteIds = hostIsNotReason_ != 0;
  const int32 count = events->getEventCount();
  for (int32 i = 0; i < count; ++i) {
    Event e{};
    if (events->getEvent(i, e) != kResultOk) continue;
    EngineEvent out;
    switch (e.type) {
      case Event::kNoteOnEvent: {
        const NoteOnEvent& n = e.noteOn;
        // An id-carrying note-on with velocity 0 reaches the engine as a note-off.
        if (noteIds && n.noteId != kNoNoteId)
          out = noteEvent(n.velocity > 0 ? ENGINE_EVENT_NOTE_ON : ENGINE_EVENT_NOTE_OFF, n.channel, n.pitch,
                          n.velocity, n.noteId, n.tuning);
        else
          out = midiEvent(0x90 + channelNibble(n.channel), static_cast<uint8_t>(n.pitch),
                          static_cast<uint8_t>(unitToMIDI7(n.velocity)));
        break;
      }
      case Event::kNoteOffEvent: {
        const NoteOffEvent& n = e.noteOff;
        if (noteIds && n.noteId != kNoNoteId)
          out = noteEvent(ENGINE_EVENT_NOTE_OFF, n.channel, n.pitch, n.velocity, n.noteId, n.tuning);
        else
          out = midiEvent(0x80 + channelNibble(n.channel), static_cast<uint8_t>(n.pitch),
                          static_cast<uint8_t>(unitToMIDI7(n.velocity)));
        break;
      }
      case Event::kPolyPressureEvent: {
        const PolyPressureEvent& p = e.polyPressure;
        out = midiEvent(0xA0 + channelNibble(p.channel), static_cast<uint8_t>(p.pitch),
                        static_cast<uint8_t>(unitToMIDI7(p.pressure)));
        break;
      }
      case Event::kNoteExpressionValueEvent: {
        const NoteExpressionValueEvent& x = e.noteExpressionValue;
        // Text and phoneme values are skipped entirely and do not set the appended result.
        if (x.typeId == kTextExpression || x.typeId == kPhonemeExpression) continue;
        out.kind = ENGINE_EVENT_NOTE_EXPRESSION;
        // Custom types 100000 and 100001 become keys 6 and 7; every other type id is passed
        // unchanged.
        out.key = x.typeId == kFirstCustomExpression       ? 6
                  : x.typeId == kFirstCustomExpression + 1 ? 7
                                                           : static_cast<int32_t>(x.typeId);
        // Tuning is 0..1 around 0.5 across 240 semitones, so 0.75 gives 0.25 × 240 × 100 = 6000
        // cents. Other types keep their 0..1 value.
        out.value = x.typeId == kTuningExpression ? static_cast<float>((x.value - 0.5) * 240.0 * 100.0)
                                                  : static_cast<float>(x.value);
        out.noteId = x.noteId;
        break;
      }
      default:
        // Every other event type is ignored and does not count as appended.
        continue;
    }
    out.sampleOffset = static_cast<uint32_t>(e.sampleOffset);
    appendPending(out);
    // Set even when appendPending dropped the event, so it only says that a handled event arrived.
    appended = true;
  }
  return appended;
}

void PlugProcessor::movePendingToBuffer() {
  sortByOffset(pending_);
  // Counted with what a bypass carried over, so that no drop goes unreported. What has
  // to go is the latest of what does not end a note (the list is sorted); ends of notes
  // go only when nothing else is left.
  const size_t room = EngineEventBuffer::kCapacity - engineEvents_.count;
  // Walks back from the latest event, removing events that do not end a note until the list fits.
  // With room 2 and sorted [note-on@0, note-off@5, controller@9], the controller at 9 goes.
  for (size_t i = pending_.size(); pending_.size() > room && i-- > 0;) {
    if (endsNote(pending_[i])) continue;
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    ++droppedThisBlock_;
  }
  // Only note ends are left over the limit, so the latest of them are cut.
  if (pending_.size() > room) {
    droppedThisBlock_ += static_cast<uint32_t>(pending_.size() - room);
    pending_.resize(room);
  }
  for (const EngineEvent& event : pending_) engineEvents_.events[engineEvents_.count++] = event;
  pending_.clear();
  // One overfull block is counted per block, however many events were dropped. The drop count also
  // includes what appendPending lost.
  if (droppedThisBlock_ != 0 && wrapper) {
    AudioThreadReport& report = wrapper->audioReport();
    report.count(report.overfullBlocks);
    report.count(report.droppedEvents, droppedThisBlock_);
  }
  // Reset here so the next block's appendPending drops start counting from zero.
  droppedThisBlock_ = 0;
}

void PlugProcessor::clearEngineBuffer() {
  // Resets every slot, not only the used ones, so no stale event lingers past count.
  std::fill(std::begin(engineEvents_.events), std::end(engineEvents_.events), EngineEvent{});
  engineEvents_.count = 0;
}

void PlugProcessor::silenceOutputs(ProcessData& data) {
  if (data.numSamples <= 0 || !data.outputs) return;
  for (int32 b = 0; b < data.numOutputs; ++b) {
    AudioBusBuffers& bus = data.outputs[b];
    if (!bus.channelBuffers32) continue;
    for (int32 c = 0; c < bus.numChannels; ++c)
      if (bus.channelBuffers32[c]) std::memset(bus.channelBuffers32[c], 0, sizeof(float) * data.numSamples);
    // Sets one silence bit per channel, so 2 channels give 0b11. From 64 channels on, all bits are
    // set, because shifting a 64-bit 1 by 64 places is undefined.
    bus.silenceFlags = bus.numChannels >= 64 ? ~uint64_t{0} : (uint64_t{1} << bus.numChannels) - 1;
  }
}

tresult PlugProcessor::process(ProcessData& data) {
  return noThrow(tresult{kResultFalse}, [&]() -> tresult { return processUnguarded(data); });
}

tresult PlugProcessor::processUnguarded(ProcessData& data) {
  // Without an engine, the host still gets silent buffers and kResultOk.
  if (!wrapper || !transport) {
    silenceOutputs(data);
    return kResultOk;
  }
  // A negative sample count is treated as 0 frames.
  const int32 frames = data.numSamples > 0 ? data.numSamples : 0;
  if (data.processContext) {
    convertProcessContext(*data.processContext, *transport);
    // The transport advances only for blocks with frames, but a zero-frame block still refreshes
    // its fields.
    if (frames > 0)
      transport->update(static_cast<int16_t>(frames), nullptr, HostTransport::kNoDescription,
                        data.processContext->sampleRate);
  }
  frameCounter += static_cast<uint64_t>(frames);

  // Parameters are routed before events, so at equal offsets parameter MIDI stays ahead of note
  // events through the stable sort.
  routeParameterChanges(data.inputParameterChanges);
  const bool hasInputEvents = convertInputEvents(data.inputEvents);

  ProcessBlockRecord block;
  block.events = &engineEvents_;
  // Only the first input and output buses reach the engine, and outputs stay unset for a
  // zero-frame block.
  if (data.numInputs > 0 && data.inputs) block.inputs = data.inputs[0].channelBuffers32;
  if (frames > 0 && data.numOutputs > 0 && data.outputs) block.outputs = data.outputs[0].channelBuffers32;

  // Everything appended this block joins the engine buffer before either branch runs.
  movePendingToBuffer();

  if (!bypass_.load(std::memory_order_relaxed) && frames > 0) {
    block.transport = transport.get();
    block.frames = static_cast<uint32_t>(frames);
    // A host may hand back the flags a bypassed block set.
    for (int32 b = 0; data.outputs && b < data.numOutputs; ++b) data.outputs[b].silenceFlags = 0;
    wrapper->processBlock(&block);
    // Cleared after the engine took the events, so the next block starts with an empty buffer.
    clearEngineBuffer();
    return kResultOk;
  }

  // Bypassed or a parameter flush: whatever is held reaches the engine at once.
  for (uint32_t i = 0; i < engineEvents_.count; ++i) engineEvents_.events[i].sampleOffset = 0;
  // When the host sent events, they stay in the buffer at offset 0 and reach the engine with a
  // later block. Otherwise the held events are flushed now.
  if (!hasInputEvents) {
    wrapper->processBlock(&block);
    clearEngineBuffer();
  }
  // Hosts do not promise zeroed buffers, and the engine wrote nothing.
  silenceOutputs(data);
  return kResultOk;
}

}  // namespace zelvane
