/* CLAP 1.1.8 events, the event lists and the process record with its audio buffers.
 * Every event starts with a header whose size field is the event's whole size: it is
 * the only length a receiver has, so it must equal the record's sizeof. */
#ifndef KORVIX_PLATFORM_CLAP_EVENTS_H
#define KORVIX_PLATFORM_CLAP_EVENTS_H

#include "ClapCore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* All fields are 4 or 2 bytes wide, so the header is 16 bytes with 4-byte alignment, and space_id
   and type pack together into bytes 8 to 11. Because every event record starts with this header at
   offset 0, a pointer to the header can be cast to the record that type names. */
typedef struct clap_event_header {
  uint32_t size;  /* whole event, header included */
  uint32_t time;  /* sample offset in the block */
  uint16_t space_id;
  /* Read together with space_id: the type enum below applies when space_id equals
     CLAP_CORE_EVENT_SPACE_ID, and e.g. CLAP_EVENT_NOTE_ON then means a clap_event_note_t whose
     header.size is 40. */
  uint16_t type;
  uint32_t flags;
} clap_event_header_t;
CLAP_CHECK_SIZE(clap_event_header_t, 16, 4);
CLAP_CHECK_OFFSET(clap_event_header_t, size, 0);
CLAP_CHECK_OFFSET(clap_event_header_t, time, 4);
CLAP_CHECK_OFFSET(clap_event_header_t, space_id, 8);
CLAP_CHECK_OFFSET(clap_event_header_t, type, 10);
CLAP_CHECK_OFFSET(clap_event_header_t, flags, 12);

#define CLAP_CORE_EVENT_SPACE_ID 0

enum {
  /* Bits OR'd into header.flags, so an event can carry both, giving the value 3. */
  CLAP_EVENT_IS_LIVE = 1 << 0,
  CLAP_EVENT_DONT_RECORD = 1 << 1,
};

/* Several types share one record: NOTE_ON through NOTE_END use clap_event_note_t,
   PARAM_GESTURE_BEGIN and END use clap_event_param_gesture_t, and the rest each have their own
   record below. */
enum {
  CLAP_EVENT_NOTE_ON = 0,
  CLAP_EVENT_NOTE_OFF = 1,
  CLAP_EVENT_NOTE_CHOKE = 2,
  CLAP_EVENT_NOTE_END = 3,
  CLAP_EVENT_NOTE_EXPRESSION = 4,
  CLAP_EVENT_PARAM_VALUE = 5,
  CLAP_EVENT_PARAM_MOD = 6,
  CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
  CLAP_EVENT_PARAM_GESTURE_END = 8,
  CLAP_EVENT_TRANSPORT = 9,
  CLAP_EVENT_MIDI = 10,
  CLAP_EVENT_MIDI_SYSEX = 11,
  CLAP_EVENT_MIDI2 = 12,
};

/* Note on, off, choke and end. -1 in note_id means none; in key or channel, any. */
typedef struct clap_event_note {
  /* note_id sits at 16 and the three int16_t fields sit at 20, 22 and 24, ending at 26. velocity
     needs 8-byte alignment, so it starts at 32 and the record ends at 40. */
  clap_event_header_t header;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double velocity;
} clap_event_note_t;
CLAP_CHECK_SIZE(clap_event_note_t, 40, 8);
CLAP_CHECK_OFFSET(clap_event_note_t, header, 0);
CLAP_CHECK_OFFSET(clap_event_note_t, note_id, 16);
CLAP_CHECK_OFFSET(clap_event_note_t, port_index, 20);
CLAP_CHECK_OFFSET(clap_event_note_t, channel, 22);
CLAP_CHECK_OFFSET(clap_event_note_t, key, 24);
CLAP_CHECK_OFFSET(clap_event_note_t, velocity, 32);

/* Held in int32_t rather than the enum type, so expression_id is always 4 bytes wide. */
typedef int32_t clap_note_expression;
enum {
  CLAP_NOTE_EXPRESSION_VOLUME = 0,
  CLAP_NOTE_EXPRESSION_PAN = 1,
  CLAP_NOTE_EXPRESSION_TUNING = 2, /* semitones */
  CLAP_NOTE_EXPRESSION_VIBRATO = 3,
  CLAP_NOTE_EXPRESSION_EXPRESSION = 4,
  CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5,
  CLAP_NOTE_EXPRESSION_PRESSURE = 6,
};

/* expression_id takes offset 16 and shifts note_id to 20 and key to 28, so although the record is
   also 40 bytes its fields do not line up with clap_event_note_t. The record must be chosen by
   header.type, not by size. */
typedef struct clap_event_note_expression {
  clap_event_header_t header;
  clap_note_expression expression_id;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
} clap_event_note_expression_t;
CLAP_CHECK_SIZE(clap_event_note_expression_t, 40, 8);
CLAP_CHECK_OFFSET(clap_event_note_expression_t, header, 0);
CLAP_CHECK_OFFSET(clap_event_note_expression_t, expression_id, 16);
CLAP_CHECK_OFFSET(clap_event_note_expression_t, note_id, 20);
CLAP_CHECK_OFFSET(clap_event_note_expression_t, port_index, 24);
CLAP_CHECK_OFFSET(clap_event_note_expression_t, channel, 26);
CLAP_CHECK_OFFSET(clap_event_note_expression_t, key, 28);
CLAP_CHECK_OFFSET(clap_event_note_expression_t, value, 32);

typedef struct clap_event_param_value {
  clap_event_header_t header;
  /* param_id ends at 20, while cookie needs 8-byte alignment and lands at 24. After key ends at
     42, value starts at 48, giving 56 bytes. */
  clap_id param_id;
  void* cookie; /* after 4 bytes of padding */
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
} clap_event_param_value_t;
CLAP_CHECK_SIZE(clap_event_param_value_t, 56, 8);
CLAP_CHECK_OFFSET(clap_event_param_value_t, header, 0);
CLAP_CHECK_OFFSET(clap_event_param_value_t, param_id, 16);
CLAP_CHECK_OFFSET(clap_event_param_value_t, cookie, 24);
CLAP_CHECK_OFFSET(clap_event_param_value_t, note_id, 32);
CLAP_CHECK_OFFSET(clap_event_param_value_t, port_index, 36);
CLAP_CHECK_OFFSET(clap_event_param_value_t, channel, 38);
CLAP_CHECK_OFFSET(clap_event_param_value_t, key, 40);
CLAP_CHECK_OFFSET(clap_event_param_value_t, value, 48);

/* Field for field the same offsets as clap_event_param_value_t, with amount in the place of value,
   so both records are 56 bytes. */
typedef struct clap_event_param_mod {
  clap_event_header_t header;
  clap_id param_id;
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double amount;
} clap_event_param_mod_t;
CLAP_CHECK_SIZE(clap_event_param_mod_t, 56, 8);
CLAP_CHECK_OFFSET(clap_event_param_mod_t, header, 0);
CLAP_CHECK_OFFSET(clap_event_param_mod_t, param_id, 16);
CLAP_CHECK_OFFSET(clap_event_param_mod_t, cookie, 24);
CLAP_CHECK_OFFSET(clap_event_param_mod_t, note_id, 32);
CLAP_CHECK_OFFSET(clap_event_param_mod_t, port_index, 36);
CLAP_CHECK_OFFSET(clap_event_param_mod_t, channel, 38);
CLAP_CHECK_OFFSET(clap_event_param_mod_t, key, 40);
CLAP_CHECK_OFFSET(clap_event_param_mod_t, amount, 48);

/* Holds no pointer or double, so the record is 20 bytes with 4-byte alignment and needs a
   header.size of 20, not 24. */
typedef struct clap_event_param_gesture {
  clap_event_header_t header;
  clap_id param_id;
} clap_event_param_gesture_t;
CLAP_CHECK_SIZE(clap_event_param_gesture_t, 20, 4);
CLAP_CHECK_OFFSET(clap_event_param_gesture_t, header, 0);
CLAP_CHECK_OFFSET(clap_event_param_gesture_t, param_id, 16);

/* Beat and second times: fixed point, real value = stored / 2^31. */
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
/* The factor is 2^31 written with LL so it is a 64-bit signed literal. To get a real value, divide
   the stored field by (double)CLAP_BEATTIME_FACTOR. */
#define CLAP_BEATTIME_FACTOR 2147483648LL
#define CLAP_SECTIME_FACTOR 2147483648LL

enum {
  /* Bits of clap_event_transport.flags. The HAS_ bits say which groups of fields carry values,
     e.g. tempo and tempo_inc when CLAP_TRANSPORT_HAS_TEMPO is set. */
  CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
  CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
  CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
  CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
  CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
  CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
  CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
  CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

typedef struct clap_event_transport {
  clap_event_header_t header;
  /* flags ends at 20, and 4 padding bytes let the 64-bit fields start at 24. bar_number at 96 and
     the two 16-bit signature fields at 100 and 102 end the record at exactly 104. */
  uint32_t flags;
  clap_beattime song_pos_beats;
  clap_sectime song_pos_seconds;
  double tempo;     /* beats per minute */
  /* Example: at tempo 120 with tempo_inc 0.001, sample 64 of the block runs at 120 + 64 × 0.001 =
     120.064 beats per minute. */
  double tempo_inc; /* per sample */
  clap_beattime loop_start_beats;
  clap_beattime loop_end_beats;
  clap_sectime loop_start_seconds;
  clap_sectime loop_end_seconds;
  clap_beattime bar_start;
  int32_t bar_number;
  uint16_t tsig_num;
  uint16_t tsig_denom;
} clap_event_transport_t;
CLAP_CHECK_SIZE(clap_event_transport_t, 104, 8);
CLAP_CHECK_OFFSET(clap_event_transport_t, header, 0);
CLAP_CHECK_OFFSET(clap_event_transport_t, flags, 16);
CLAP_CHECK_OFFSET(clap_event_transport_t, song_pos_beats, 24);
CLAP_CHECK_OFFSET(clap_event_transport_t, song_pos_seconds, 32);
CLAP_CHECK_OFFSET(clap_event_transport_t, tempo, 40);
CLAP_CHECK_OFFSET(clap_event_transport_t, tempo_inc, 48);
CLAP_CHECK_OFFSET(clap_event_transport_t, loop_start_beats, 56);
CLAP_CHECK_OFFSET(clap_event_transport_t, loop_end_beats, 64);
CLAP_CHECK_OFFSET(clap_event_transport_t, loop_start_seconds, 72);
CLAP_CHECK_OFFSET(clap_event_transport_t, loop_end_seconds, 80);
CLAP_CHECK_OFFSET(clap_event_transport_t, bar_start, 88);
CLAP_CHECK_OFFSET(clap_event_transport_t, bar_number, 96);
CLAP_CHECK_OFFSET(clap_event_transport_t, tsig_num, 100);
CLAP_CHECK_OFFSET(clap_event_transport_t, tsig_denom, 102);

/* port_index takes bytes 16 and 17 and data takes bytes 18 to 20. Only 4-byte alignment applies,
   so the record ends at 24. */
typedef struct clap_event_midi {
  clap_event_header_t header;
  uint16_t port_index;
  uint8_t data[3]; /* followed by 3 bytes of padding */
} clap_event_midi_t;
CLAP_CHECK_SIZE(clap_event_midi_t, 24, 4);
CLAP_CHECK_OFFSET(clap_event_midi_t, header, 0);
CLAP_CHECK_OFFSET(clap_event_midi_t, port_index, 16);
CLAP_CHECK_OFFSET(clap_event_midi_t, data, 18);

/* buffer needs 8-byte alignment and starts at 24, and size at 32 plus 4 tail bytes makes 40.
   header.size counts only this record, so copying the event copies the pointer, not the bytes it
   points to. */
typedef struct clap_event_midi_sysex {
  clap_event_header_t header;
  uint16_t port_index;
  const uint8_t* buffer;
  uint32_t size;
} clap_event_midi_sysex_t;
CLAP_CHECK_SIZE(clap_event_midi_sysex_t, 40, 8);
CLAP_CHECK_OFFSET(clap_event_midi_sysex_t, header, 0);
CLAP_CHECK_OFFSET(clap_event_midi_sysex_t, port_index, 16);
CLAP_CHECK_OFFSET(clap_event_midi_sysex_t, buffer, 24);
CLAP_CHECK_OFFSET(clap_event_midi_sysex_t, size, 32);

typedef struct clap_event_midi2 {
  clap_event_header_t header;
  uint16_t port_index; /* followed by 2 bytes of padding */
  /* The four words start at 20, after the 2 padding bytes, so the record is 20 + 16 = 36 bytes
     with no tail padding. */
  uint32_t data[4];
} clap_event_midi2_t;
CLAP_CHECK_SIZE(clap_event_midi2_t, 36, 4);
CLAP_CHECK_OFFSET(clap_event_midi2_t, header, 0);
CLAP_CHECK_OFFSET(clap_event_midi2_t, port_index, 16);
CLAP_CHECK_OFFSET(clap_event_midi2_t, data, 20);

/* ---- Event lists ---- */

/* An event obtained with get belongs to the list: neither freed nor kept. */
typedef struct clap_input_events clap_input_events_t;
/* ctx belongs to whoever implements the list, and size and get receive the list so they can reach
   it. Valid indexes run from 0 to size() - 1. A receiver checks space_id and type on the returned
   header before casting it to a record. */
struct clap_input_events {
  void* ctx;
  uint32_t (*size)(const clap_input_events_t* list);
  const clap_event_header_t* (*get)(const clap_input_events_t* list, uint32_t index);
};
CLAP_CHECK_SIZE(clap_input_events_t, 24, 8);
CLAP_CHECK_OFFSET(clap_input_events_t, ctx, 0);
CLAP_CHECK_OFFSET(clap_input_events_t, size, 8);
CLAP_CHECK_OFFSET(clap_input_events_t, get, 16);

/* try_push copies the event; false when it could not be queued. */
typedef struct clap_output_events clap_output_events_t;
struct clap_output_events {
  void* ctx;
  /* Because the list copies the event using header.size, the caller may push an event built on the
     stack. */
  bool (*try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};
CLAP_CHECK_SIZE(clap_output_events_t, 16, 8);
CLAP_CHECK_OFFSET(clap_output_events_t, ctx, 0);
CLAP_CHECK_OFFSET(clap_output_events_t, try_push, 8);

/* ---- Process data ---- */

typedef struct clap_audio_buffer {
  /* Per-channel sample arrays: sample i of channel n is data32[n][i] or data64[n][i], with i below
     clap_process.frames_count. Which of the two arrays holds samples depends on the port's 64-bit
     flags. The 64-bit constant_mask covers channels 0 to 63; e.g. a mask of 2 marks channel 1. */
  float** data32;
  double** data64;
  uint32_t channel_count;
  uint32_t latency;
  uint64_t constant_mask; /* bit n: channel n is constant */
} clap_audio_buffer_t;
CLAP_CHECK_SIZE(clap_audio_buffer_t, 32, 8);
CLAP_CHECK_OFFSET(clap_audio_buffer_t, data32, 0);
CLAP_CHECK_OFFSET(clap_audio_buffer_t, data64, 8);
CLAP_CHECK_OFFSET(clap_audio_buffer_t, channel_count, 16);
CLAP_CHECK_OFFSET(clap_audio_buffer_t, latency, 20);
CLAP_CHECK_OFFSET(clap_audio_buffer_t, constant_mask, 24);

struct clap_process {
  int64_t steady_time; /* -1 when unknown */
  /* frames_count ends at 12, so the transport pointer is padded to 16. Each event's header.time is
     an offset inside these frames_count samples. */
  uint32_t frames_count;
  const clap_event_transport_t* transport; /* null: free running */
  /* audio_inputs points to audio_inputs_count buffers, and audio_outputs to audio_outputs_count
     buffers that the plug-in writes into. */
  const clap_audio_buffer_t* audio_inputs;
  clap_audio_buffer_t* audio_outputs;
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const clap_input_events_t* in_events;
  const clap_output_events_t* out_events;
};
CLAP_CHECK_SIZE(clap_process_t, 64, 8);
CLAP_CHECK_OFFSET(clap_process_t, steady_time, 0);
CLAP_CHECK_OFFSET(clap_process_t, frames_count, 8);
CLAP_CHECK_OFFSET(clap_process_t, transport, 16);
CLAP_CHECK_OFFSET(clap_process_t, audio_inputs, 24);
CLAP_CHECK_OFFSET(clap_process_t, audio_outputs, 32);
CLAP_CHECK_OFFSET(clap_process_t, audio_inputs_count, 40);
CLAP_CHECK_OFFSET(clap_process_t, audio_outputs_count, 44);
CLAP_CHECK_OFFSET(clap_process_t, in_events, 48);
CLAP_CHECK_OFFSET(clap_process_t, out_events, 56);

/* ---- Streams: a transfer may move fewer bytes than asked, so whole ones loop ---- */

/* read: bytes read, 0 at the end of the stream, -1 on error. */
typedef struct clap_istream clap_istream_t;
struct clap_istream {
  void* ctx;
  /* Example: asked for 100 bytes, read may return 60. The caller then asks for the remaining 40 at
     buffer + 60 and stops early on 0 or -1. */
  int64_t (*read)(const clap_istream_t* stream, void* buffer, uint64_t size);
};
CLAP_CHECK_SIZE(clap_istream_t, 16, 8);
CLAP_CHECK_OFFSET(clap_istream_t, ctx, 0);
CLAP_CHECK_OFFSET(clap_istream_t, read, 8);

/* write: bytes written, -1 on error. */
typedef struct clap_ostream clap_ostream_t;
struct clap_ostream {
  void* ctx;
  /* Example: asked to write 4096 bytes, write may return 1024. The caller then advances the buffer
     by 1024 and asks again for 3072, stopping on -1. */
  int64_t (*write)(const clap_ostream_t* stream, const void* buffer, uint64_t size);
};
CLAP_CHECK_SIZE(clap_ostream_t, 16, 8);
CLAP_CHECK_OFFSET(clap_ostream_t, ctx, 0);
CLAP_CHECK_OFFSET(clap_ostream_t, write, 8);

#ifdef __cplusplus
}
#endif

#endif
