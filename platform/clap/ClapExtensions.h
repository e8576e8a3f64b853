/* CLAP 1.1.8 extensions used by the plug-in: each has an id string, the table the
 * plug-in answers get_extension with (a static constant that outlives the call) and the
 * table the host answers host->get_extension with (owned by the host). */
#ifndef KORVIX_PLATFORM_CLAP_EXTENSIONS_H
#define KORVIX_PLATFORM_CLAP_EXTENSIONS_H

#include "ClapEvents.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Each get_extension call is answered by matching one of these strings, and the const void* it
   returns is cast to the table type of the same section below. */
#define CLAP_EXT_LATENCY "clap.latency"
#define CLAP_EXT_AUDIO_PORTS "clap.audio-ports"
#define CLAP_EXT_NOTE_PORTS "clap.note-ports"
#define CLAP_EXT_PARAMS "clap.params"
#define CLAP_EXT_GUI "clap.gui"
#define CLAP_EXT_STATE "clap.state"
#define CLAP_EXT_VOICE_INFO "clap.voice-info"
#define CLAP_EXT_POSIX_FD_SUPPORT "clap.posix-fd-support"
#define CLAP_EXT_TIMER_SUPPORT "clap.timer-support"

/* ---- Latency ---- */

typedef struct clap_plugin_latency {
  /* The plug-in's value is read through get, and clap_host_latency.changed reports to the host
     that the value has moved. */
  uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;
CLAP_CHECK_SIZE(clap_plugin_latency_t, 8, 8);
CLAP_CHECK_OFFSET(clap_plugin_latency_t, get, 0);

typedef struct clap_host_latency {
  void (*changed)(const clap_host_t* host);
} clap_host_latency_t;
CLAP_CHECK_SIZE(clap_host_latency_t, 8, 8);
CLAP_CHECK_OFFSET(clap_host_latency_t, changed, 0);

/* ---- Audio ports ---- */

enum {
  /* Bits OR'd into clap_audio_port_info.flags. Whether data64 in a clap_audio_buffer is used for
     the port relates to SUPPORTS_64BITS and PREFERS_64BITS. */
  CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
  CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
  CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

/* port_type is stored only as a pointer that the host reads after get returns, so it must point at
   a string that outlives the call, such as one of these constants, and not at a local buffer. */
#define CLAP_PORT_MONO "mono"
#define CLAP_PORT_STEREO "stereo"

/* Layout: id at 0, name filling 4 to 259, then flags and channel_count ending at 268. 4 padding
   bytes align port_type to 272, and in_place_pair at 280 plus 4 tail bytes gives 288. name holds
   at most 255 characters plus the terminator. */
typedef struct clap_audio_port_info {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t flags;
  uint32_t channel_count;
  const char* port_type;
  clap_id in_place_pair; /* CLAP_INVALID_ID: none */
} clap_audio_port_info_t;
CLAP_CHECK_SIZE(clap_audio_port_info_t, 288, 8);
CLAP_CHECK_OFFSET(clap_audio_port_info_t, id, 0);
CLAP_CHECK_OFFSET(clap_audio_port_info_t, name, 4);
CLAP_CHECK_OFFSET(clap_audio_port_info_t, flags, 260);
CLAP_CHECK_OFFSET(clap_audio_port_info_t, channel_count, 264);
CLAP_CHECK_OFFSET(clap_audio_port_info_t, port_type, 272);
CLAP_CHECK_OFFSET(clap_audio_port_info_t, in_place_pair, 280);

typedef struct clap_plugin_audio_ports {
  /* is_input selects the direction. get fills the caller's info for an index from 0 to
     count(is_input) - 1 and returns whether it did. */
  uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
  bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;
CLAP_CHECK_SIZE(clap_plugin_audio_ports_t, 16, 8);
CLAP_CHECK_OFFSET(clap_plugin_audio_ports_t, count, 0);
CLAP_CHECK_OFFSET(clap_plugin_audio_ports_t, get, 8);

enum {
  /* Bits OR'd into the flags argument of clap_host_audio_ports.rescan, e.g. names and channel
     count together give 1 | 4 = 5. is_rescan_flag_supported asks about one bit at a time. */
  CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
  CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
  CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
  CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
  CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
  CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

typedef struct clap_host_audio_ports {
  bool (*is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);
  void (*rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;
CLAP_CHECK_SIZE(clap_host_audio_ports_t, 16, 8);
CLAP_CHECK_OFFSET(clap_host_audio_ports_t, is_rescan_flag_supported, 0);
CLAP_CHECK_OFFSET(clap_host_audio_ports_t, rescan, 8);

/* ---- Note ports ---- */

enum {
  /* Bits OR'd into supported_dialects, e.g. CLAP and MIDI together give 3. preferred_dialect holds
     one bit from that set. */
  CLAP_NOTE_DIALECT_CLAP = 1 << 0,
  CLAP_NOTE_DIALECT_MIDI = 1 << 1,
  CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
  CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

/* Three 4-byte fields put name at 12, and 12 + 256 = 268. There is no pointer, so the record is
   4-byte aligned and has no padding. */
typedef struct clap_note_port_info {
  clap_id id;
  uint32_t supported_dialects;
  uint32_t preferred_dialect; /* exactly one dialect */
  char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;
CLAP_CHECK_SIZE(clap_note_port_info_t, 268, 4);
CLAP_CHECK_OFFSET(clap_note_port_info_t, id, 0);
CLAP_CHECK_OFFSET(clap_note_port_info_t, supported_dialects, 4);
CLAP_CHECK_OFFSET(clap_note_port_info_t, preferred_dialect, 8);
CLAP_CHECK_OFFSET(clap_note_port_info_t, name, 12);

typedef struct clap_plugin_note_ports {
  uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
  bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
} clap_plugin_note_ports_t;
CLAP_CHECK_SIZE(clap_plugin_note_ports_t, 16, 8);
CLAP_CHECK_OFFSET(clap_plugin_note_ports_t, count, 0);
CLAP_CHECK_OFFSET(clap_plugin_note_ports_t, get, 8);

enum {
  CLAP_NOTE_PORTS_RESCAN_ALL = 1 << 0,
  CLAP_NOTE_PORTS_RESCAN_NAMES = 1 << 1,
};

typedef struct clap_host_note_ports {
  /* Returns the host's own dialect mask, in the same bits as
     clap_note_port_info.supported_dialects, so the two can be compared with a bitwise AND. */
  uint32_t (*supported_dialects)(const clap_host_t* host);
  void (*rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_note_ports_t;
CLAP_CHECK_SIZE(clap_host_note_ports_t, 16, 8);
CLAP_CHECK_OFFSET(clap_host_note_ports_t, supported_dialects, 0);
CLAP_CHECK_OFFSET(clap_host_note_ports_t, rescan, 8);

/* ---- Parameters ---- */

enum {
  /* Bits OR'd into clap_param_info.flags. The PER_NOTE_ID, PER_KEY, PER_CHANNEL and PER_PORT bits
     narrow AUTOMATABLE and MODULATABLE to matching parameter events, i.e. those whose note_id,
     key, channel or port_index fields are set. */
  CLAP_PARAM_IS_STEPPED = 1 << 0,
  CLAP_PARAM_IS_PERIODIC = 1 << 1,
  CLAP_PARAM_IS_HIDDEN = 1 << 2,
  CLAP_PARAM_IS_READONLY = 1 << 3,
  CLAP_PARAM_IS_BYPASS = 1 << 4,
  CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
  CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
  CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
  CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
  CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
  CLAP_PARAM_IS_MODULATABLE = 1 << 10,
  CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
  CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
  CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
  CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
  CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
};

/* Layout: id and flags fill bytes 0 to 7, cookie sits at 8, name fills 16 to 271 and module fills
   272 to 1295. The three doubles at 1296, 1304 and 1312 end the record at 1320. The cookie given
   here is what the cookie field of parameter value and modulation events carries back. */
typedef struct clap_param_info {
  clap_id id;
  uint32_t flags;
  void* cookie; /* handed back by the host in parameter events; may come back null */
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];
  double min_value; /* plain values */
  double max_value;
  double default_value;
} clap_param_info_t;
CLAP_CHECK_SIZE(clap_param_info_t, 1320, 8);
CLAP_CHECK_OFFSET(clap_param_info_t, id, 0);
CLAP_CHECK_OFFSET(clap_param_info_t, flags, 4);
CLAP_CHECK_OFFSET(clap_param_info_t, cookie, 8);
CLAP_CHECK_OFFSET(clap_param_info_t, name, 16);
CLAP_CHECK_OFFSET(clap_param_info_t, module, 272);
CLAP_CHECK_OFFSET(clap_param_info_t, min_value, 1296);
CLAP_CHECK_OFFSET(clap_param_info_t, max_value, 1304);
CLAP_CHECK_OFFSET(clap_param_info_t, default_value, 1312);

/* count and get_info work by index, while get_value and the two text conversions work by id. A
   host therefore maps index to id through get_info. value_to_text writes at most
   out_buffer_capacity bytes, terminator included. */
typedef struct clap_plugin_params {
  uint32_t (*count)(const clap_plugin_t* plugin);
  bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
  bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
  bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                        uint32_t out_buffer_capacity);
  bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                        double* out_value);
  /* Never at the same time as process. */
  void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;
CLAP_CHECK_SIZE(clap_plugin_params_t, 48, 8);
CLAP_CHECK_OFFSET(clap_plugin_params_t, count, 0);
CLAP_CHECK_OFFSET(clap_plugin_params_t, get_info, 8);
CLAP_CHECK_OFFSET(clap_plugin_params_t, get_value, 16);
CLAP_CHECK_OFFSET(clap_plugin_params_t, value_to_text, 24);
CLAP_CHECK_OFFSET(clap_plugin_params_t, text_to_value, 32);
CLAP_CHECK_OFFSET(clap_plugin_params_t, flush, 40);

/* ALL only while deactivated. */
enum {
  /* Bits OR'd into the flags argument of clap_host_params.rescan, e.g. values and text together
     give 3. */
  CLAP_PARAM_RESCAN_VALUES = 1 << 0,
  CLAP_PARAM_RESCAN_TEXT = 1 << 1,
  CLAP_PARAM_RESCAN_INFO = 1 << 2,
  CLAP_PARAM_RESCAN_ALL = 1 << 3,
};

enum {
  /* Bits OR'd into the flags argument of clap_host_params.clear for the given param_id. */
  CLAP_PARAM_CLEAR_ALL = 1 << 0,
  CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
  CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};

typedef struct clap_host_params {
  void (*rescan)(const clap_host_t* host, uint32_t flags);
  void (*clear)(const clap_host_t* host, clap_id param_id, uint32_t flags);
  /* Asks the host to arrange a call to clap_plugin_params.flush, which takes the same input and
     output event list types that process receives. */
  void (*request_flush)(const clap_host_t* host); /* not from the audio thread */
} clap_host_params_t;
CLAP_CHECK_SIZE(clap_host_params_t, 24, 8);
CLAP_CHECK_OFFSET(clap_host_params_t, rescan, 0);
CLAP_CHECK_OFFSET(clap_host_params_t, clear, 8);
CLAP_CHECK_OFFSET(clap_host_params_t, request_flush, 16);

/* ---- GUI ---- */

#define CLAP_WINDOW_API_X11 "x11"
/* clap_window.api holds one of these strings and names which union member is valid: x11 for "x11",
   a pointer for the others. */
#define CLAP_WINDOW_API_WAYLAND "wayland"
#define CLAP_WINDOW_API_WIN32 "win32"
#define CLAP_WINDOW_API_COCOA "cocoa"

/* unsigned long is 8 bytes on x86-64 Linux, the width of an X11 window id. */
typedef unsigned long clap_xwnd;

/* api occupies bytes 0 to 7 and every union member sits at 8, so the record is 16 bytes whichever
   member is in use. */
typedef struct clap_window {
  const char* api;
  union {
    clap_xwnd x11;
    void* cocoa;
    void* win32;
    void* ptr;
  };
} clap_window_t;
CLAP_CHECK_SIZE(clap_window_t, 16, 8);
CLAP_CHECK_OFFSET(clap_window_t, api, 0);
CLAP_CHECK_OFFSET(clap_window_t, x11, 8);
CLAP_CHECK_OFFSET(clap_window_t, cocoa, 8);
CLAP_CHECK_OFFSET(clap_window_t, win32, 8);
CLAP_CHECK_OFFSET(clap_window_t, ptr, 8);

/* The three bools fill bytes 0 to 2, and one padding byte aligns aspect_ratio_width to 4 and
   aspect_ratio_height to 8, giving 12 bytes. The ratio fields carry a pair such as 16 and 9 when
   preserve_aspect_ratio is true. */
typedef struct clap_gui_resize_hints {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  uint32_t aspect_ratio_width;
  uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;
CLAP_CHECK_SIZE(clap_gui_resize_hints_t, 12, 4);
CLAP_CHECK_OFFSET(clap_gui_resize_hints_t, can_resize_horizontally, 0);
CLAP_CHECK_OFFSET(clap_gui_resize_hints_t, can_resize_vertically, 1);
CLAP_CHECK_OFFSET(clap_gui_resize_hints_t, preserve_aspect_ratio, 2);
CLAP_CHECK_OFFSET(clap_gui_resize_hints_t, aspect_ratio_width, 4);
CLAP_CHECK_OFFSET(clap_gui_resize_hints_t, aspect_ratio_height, 8);

/* is_api_supported and get_preferred_api come before create. set_parent or set_transient and show
   follow it, and destroy ends the window. Several callbacks return values through pointer
   arguments, so the caller supplies the storage. */
typedef struct clap_plugin_gui {
  bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
  bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  void (*destroy)(const clap_plugin_t* plugin);
  bool (*set_scale)(const clap_plugin_t* plugin, double scale);
  bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
  bool (*can_resize)(const clap_plugin_t* plugin);
  bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
  /* Width and height come in through pointers so the plug-in can overwrite the proposed size with
     one it accepts before the host calls set_size. */
  bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
  bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
  bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
  bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
  void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
  bool (*show)(const clap_plugin_t* plugin);
  bool (*hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;
CLAP_CHECK_SIZE(clap_plugin_gui_t, 120, 8);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, is_api_supported, 0);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, get_preferred_api, 8);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, create, 16);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, destroy, 24);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, set_scale, 32);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, get_size, 40);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, can_resize, 48);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, get_resize_hints, 56);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, adjust_size, 64);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, set_size, 72);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, set_parent, 80);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, set_transient, 88);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, suggest_title, 96);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, show, 104);
CLAP_CHECK_OFFSET(clap_plugin_gui_t, hide, 112);

typedef struct clap_host_gui {
  void (*resize_hints_changed)(const clap_host_t* host);
  bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
  bool (*request_show)(const clap_host_t* host);
  bool (*request_hide)(const clap_host_t* host);
  /* was_destroyed tells the plug-in whether its window is already gone when it is closed. */
  void (*closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;
CLAP_CHECK_SIZE(clap_host_gui_t, 40, 8);
CLAP_CHECK_OFFSET(clap_host_gui_t, resize_hints_changed, 0);
CLAP_CHECK_OFFSET(clap_host_gui_t, request_resize, 8);
CLAP_CHECK_OFFSET(clap_host_gui_t, request_show, 16);
CLAP_CHECK_OFFSET(clap_host_gui_t, request_hide, 24);
CLAP_CHECK_OFFSET(clap_host_gui_t, closed, 32);

/* ---- State ---- */

typedef struct clap_plugin_state {
  /* save writes through an ostream and load reads through an istream. Both must loop over short
     transfers as the stream records require, and a false result reports failure to the host. */
  bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
  bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;
CLAP_CHECK_SIZE(clap_plugin_state_t, 16, 8);
CLAP_CHECK_OFFSET(clap_plugin_state_t, save, 0);
CLAP_CHECK_OFFSET(clap_plugin_state_t, load, 8);

typedef struct clap_host_state {
  /* Tells the host that the state save would write has changed since it was last saved. */
  void (*mark_dirty)(const clap_host_t* host);
} clap_host_state_t;
CLAP_CHECK_SIZE(clap_host_state_t, 8, 8);
CLAP_CHECK_OFFSET(clap_host_state_t, mark_dirty, 0);

/* ---- Voice info ---- */

enum {
  CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES = 1 << 0,
};

/* Two uint32_t fields end at 8, so the 64-bit flags follow with no padding, giving 16 bytes. Only
   bit 0 of flags is defined here. */
typedef struct clap_voice_info {
  uint32_t voice_count;
  uint32_t voice_capacity;
  uint64_t flags;
} clap_voice_info_t;
CLAP_CHECK_SIZE(clap_voice_info_t, 16, 8);
CLAP_CHECK_OFFSET(clap_voice_info_t, voice_count, 0);
CLAP_CHECK_OFFSET(clap_voice_info_t, voice_capacity, 4);
CLAP_CHECK_OFFSET(clap_voice_info_t, flags, 8);

typedef struct clap_plugin_voice_info {
  bool (*get)(const clap_plugin_t* plugin, clap_voice_info_t* info);
} clap_plugin_voice_info_t;
CLAP_CHECK_SIZE(clap_plugin_voice_info_t, 8, 8);
CLAP_CHECK_OFFSET(clap_plugin_voice_info_t, get, 0);

typedef struct clap_host_voice_info {
  void (*changed)(const clap_host_t* host);
} clap_host_voice_info_t;
CLAP_CHECK_SIZE(clap_host_voice_info_t, 8, 8);
CLAP_CHECK_OFFSET(clap_host_voice_info_t, changed, 0);

/* ---- POSIX file descriptors: level-triggered, so WRITE fires while writable ---- */

enum {
  CLAP_POSIX_FD_READ = 1 << 0,
  CLAP_POSIX_FD_WRITE = 1 << 1,
  CLAP_POSIX_FD_ERROR = 1 << 2,
};

typedef struct clap_plugin_posix_fd_support {
  /* flags holds whichever of READ, WRITE and ERROR are ready. Under level triggering a plug-in
     drops WRITE with modify_fd once it has nothing to send, or on_fd keeps being called. */
  void (*on_fd)(const clap_plugin_t* plugin, int fd, uint32_t flags);
} clap_plugin_posix_fd_support_t;
CLAP_CHECK_SIZE(clap_plugin_posix_fd_support_t, 8, 8);
CLAP_CHECK_OFFSET(clap_plugin_posix_fd_support_t, on_fd, 0);

typedef struct clap_host_posix_fd_support {
  /* An fd is registered once with a mask of the bits above, its mask is changed with modify_fd and
     it is removed with unregister_fd. Each call returns whether the host accepted it. */
  bool (*register_fd)(const clap_host_t* host, int fd, uint32_t flags);
  bool (*modify_fd)(const clap_host_t* host, int fd, uint32_t flags);
  bool (*unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;
CLAP_CHECK_SIZE(clap_host_posix_fd_support_t, 24, 8);
CLAP_CHECK_OFFSET(clap_host_posix_fd_support_t, register_fd, 0);
CLAP_CHECK_OFFSET(clap_host_posix_fd_support_t, modify_fd, 8);
CLAP_CHECK_OFFSET(clap_host_posix_fd_support_t, unregister_fd, 16);

/* ---- Timers ---- */

typedef struct clap_plugin_timer_support {
  /* timer_id is the value register_timer wrote, so a plug-in running several timers tells them
     apart by comparing against the ids it stored. */
  void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;
CLAP_CHECK_SIZE(clap_plugin_timer_support_t, 8, 8);
CLAP_CHECK_OFFSET(clap_plugin_timer_support_t, on_timer, 0);

/* register_timer writes the host's timer id through its last argument. */
typedef struct clap_host_timer_support {
  /* period_ms is in milliseconds, e.g. 16 asks for about 1000 / 16 = 62.5 calls a second. The id
     written through timer_id is what on_timer later receives and what unregister_timer takes. */
  bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
  bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;
CLAP_CHECK_SIZE(clap_host_timer_support_t, 16, 8);
CLAP_CHECK_OFFSET(clap_host_timer_support_t, register_timer, 0);
CLAP_CHECK_OFFSET(clap_host_timer_support_t, unregister_timer, 8);

#ifdef __cplusplus
}
#endif

#endif
