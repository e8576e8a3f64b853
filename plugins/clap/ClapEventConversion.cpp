// CLAP input events into the engine's 32-byte event records, with the note tracking that
// tells the host when notes end, and the CLAP transport into the transport record.
#include <cstring>

#include "ClapPlugin.h"

namespace zelvane {

namespace {

constexpr double kFixedPointFactor = 2147483648.0;  // beat and second times: value / 2^31
constexpr float kCentsPerSemitone = 100.0f;
constexpr uint32_t kMidi2Marker = 0x7F800000;  // +infinity, tells MIDI 2.0 records apart

// The next free record, cleared and stamped with the event's time; null when the block's
// buffer is full (the event is then dropped without a log line).
EngineEvent* appendRecord(my_plug_t* plug, uint32_t kind, uint32_t time) {
  EngineEventBuffer& buffer = plug->eventBuffer;
  if (buffer.count >= EngineEventBuffer::kCapacity) return nullptr;
  EngineEvent* record = &buffer.events[buffer.count++];
  *record = EngineEvent{};
  record->kind = kind;
  record->sampleOffset = time;
  return record;
}

// The event as T, when the host's size covers the whole record.
template <class T>
const T* eventAs(const clap_event_header_t* header) {
  return header->size >= sizeof(T) ? reinterpret_cast<const T*>(header) : nullptr;
}

// The note id the engine knows a note by: the key when the host gave none.
int32_t engineNoteId(int32_t noteId, int16_t key) { return noteId == -1 ? key : noteId; }

void noteRecord(my_plug_t* plug, uint32_t kind, const TrackedNote& note, double velocity, uint32_t time) {
  if (EngineEvent* record = appendRecord(plug, kind, time)) {
    record->key = note.key;
    record->value = static_cast<float>(velocity);
    record->channel = note.channel;
    record->portIndex = note.port;
    record->noteId = engineNoteId(note.noteId, note.key);
  }
}

void noteOn(my_plug_t* plug, const clap_event_note_t& note) {
  const TrackedNote started{note.note_id, note.key, note.channel, note.port_index};
  noteRecord(plug, ENGINE_EVENT_NOTE_ON, started, note.velocity, note.header.time);
  plug->notes.noteOn(started);
}

// Every active note the off matches ends, each with an off of its own: the engine knows
// notes by key, so -1 in any field must become the keys it stands for. An off that names
// its key goes on as it came when the tracker knows no such note.
void noteOff(my_plug_t* plug, const clap_event_note_t& note) {
  const TrackedNote off{note.note_id, note.key, note.channel, note.port_index};
  const size_t matched = plug->notes.noteOff(off, [&](const TrackedNote& ended) {
    noteRecord(plug, ENGINE_EVENT_NOTE_OFF, ended, note.velocity, note.header.time);
  });
  if (matched == 0 && note.key != -1) noteRecord(plug, ENGINE_EVENT_NOTE_OFF, off, note.velocity, note.header.time);
}

void expressionRecord(my_plug_t* plug, const clap_event_note_expression_t& expression, int32_t noteId) {
  EngineEvent* record = appendRecord(plug, ENGINE_EVENT_NOTE_EXPRESSION, expression.header.time);
  if (!record) return;
  float value = static_cast<float>(expression.value);
  if (expression.expression_id == CLAP_NOTE_EXPRESSION_TUNING) value *= kCentsPerSemitone;
  record->key = expression.expression_id;
  record->value = value;
  record->channel = expression.channel;
  record->portIndex = expression.port_index;
  record->noteId = noteId;
}

// Without a note id, the expression goes to every active note on its key.
void noteExpression(my_plug_t* plug, const clap_event_note_expression_t& expression) {
  if (expression.note_id != -1) {
    expressionRecord(plug, expression, expression.note_id);
    return;
  }
  for (size_t i = 0; i < plug->notes.activeCount(); ++i) {
    const TrackedNote& note = plug->notes.active(i);
    if (note.key == expression.key) expressionRecord(plug, expression, note.noteId);
  }
}

template <class ParamEvent>
void parameterRecord(my_plug_t* plug, uint32_t kind, const ParamEvent& event, double value) {
  EngineEvent* record = appendRecord(plug, kind, event.header.time);
  if (!record) return;
  record->key = static_cast<int32_t>(event.param_id);
  record->value = static_cast<float>(value);
  record->channel = event.channel;
  record->portIndex = event.port_index;
  record->noteId = event.note_id;
}

void midi(my_plug_t* plug, const clap_event_midi_t& event) {
  EngineEvent* record = appendRecord(plug, ENGINE_EVENT_MIDI, event.header.time);
  if (!record) return;
  record->midiStatus = event.data[0];
  record->midiData1 = event.data[1];
  record->midiData2 = event.data[2];
  record->flags = 1;
}

// Four data words in bytes 0-15, the port at 16, +infinity at 24, the time at 28.
void midi2(my_plug_t* plug, const clap_event_midi2_t& event) {
  EngineEvent* record = appendRecord(plug, ENGINE_EVENT_MIDI, event.header.time);
  if (!record) return;
  auto* bytes = reinterpret_cast<uint8_t*>(record);
  const uint32_t port = event.port_index;
  std::memcpy(bytes, event.data, sizeof event.data);
  std::memcpy(bytes + offsetof(EngineEvent, channel), &port, sizeof port);
  std::memcpy(bytes + offsetof(EngineEvent, tuningCents), &kMidi2Marker, sizeof kMidi2Marker);
}

}  // namespace

void my_plug_process_event(my_plug_t* plug, const clap_event_header_t* event, uint32_t frames) {
  if (!event) return;
  switch (event->type) {
    case CLAP_EVENT_NOTE_ON:
      if (const auto* note = eventAs<clap_event_note_t>(event)) noteOn(plug, *note);
      break;
    case CLAP_EVENT_NOTE_OFF:
      if (const auto* note = eventAs<clap_event_note_t>(event)) noteOff(plug, *note);
      break;
    case CLAP_EVENT_NOTE_EXPRESSION:
      if (const auto* expression = eventAs<clap_event_note_expression_t>(event)) noteExpression(plug, *expression);
      break;
    case CLAP_EVENT_PARAM_VALUE:
      if (const auto* value = eventAs<clap_event_param_value_t>(event))
        parameterRecord(plug, ENGINE_EVENT_PARAM_VALUE, *value, value->value);
      break;
    case CLAP_EVENT_PARAM_MOD:
      if (const auto* mod = eventAs<clap_event_param_mod_t>(event))
        parameterRecord(plug, ENGINE_EVENT_PARAM_MOD, *mod, mod->amount);
      break;
    case CLAP_EVENT_TRANSPORT:
      if (const auto* transport = eventAs<clap_event_transport_t>(event))
        my_plug_apply_transport(plug, transport, frames);
      break;
    case CLAP_EVENT_MIDI:
      if (const auto* message = eventAs<clap_event_midi_t>(event)) midi(plug, *message);
      break;
    case CLAP_EVENT_MIDI2:
      if (const auto* message = eventAs<clap_event_midi2_t>(event)) midi2(plug, *message);
      break;
    default:  // choke, note end, gestures, system exclusive
      break;
  }
}

void my_plug_apply_transport(my_plug_t* plug, const clap_event_transport_t* clap, uint32_t frames) {
  HostTransport* transport = plug->transport.get();
  if (!transport || !clap) return;
  const uint32_t flags = clap->flags;
  const double rate = static_cast<double>(plug->sampleRate);
  if (flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE)
    transport->position = static_cast<double>(clap->song_pos_beats) / kFixedPointFactor;
  if (flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)
    transport->samplePosition = static_cast<double>(clap->song_pos_seconds) / kFixedPointFactor * rate;
  if (flags & CLAP_TRANSPORT_HAS_TEMPO) transport->tempo = clap->tempo;
  if (flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) {
    transport->numerator = clap->tsig_num;
    transport->denominator = clap->tsig_denom;
  }
  transport->playing = (flags & CLAP_TRANSPORT_IS_PLAYING) ? 1 : 0;
  transport->recording = (flags & CLAP_TRANSPORT_IS_RECORDING) ? 1 : 0;
  transport->loopActive = (flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) ? 1 : 0;
  if (transport->loopActive) {
    transport->loopStart = static_cast<double>(clap->loop_start_beats) / kFixedPointFactor;
    transport->loopEnd = static_cast<double>(clap->loop_end_beats) / kFixedPointFactor;
  }
  transport->update(static_cast<int16_t>(frames), nullptr, HostTransport::kNoDescription, rate);
}

}  // namespace zelvane
