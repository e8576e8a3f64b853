/* CLAP 1.1.8 binary interface, core records: versions, the module entry, the plug-in
 * factory and descriptor, the plug-in and host records, and ids shared by them.
 * Plain C (also compiled as C++), x86-64 Linux layout. Every size and offset below is
 * pinned by a static assertion, so a slip in a field breaks the build, not a host. */
#ifndef KORVIX_PLATFORM_CLAP_CORE_H
#define KORVIX_PLATFORM_CLAP_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <assert.h>
#include <stdbool.h>
#endif

#ifdef __cplusplus
/* CLAP_ALIGNOF gives one spelling for alignment in both languages: alignof is a C++ keyword, while
   C uses _Alignof. In the same way static_assert is a keyword in C++ but a macro from assert.h in
   C, which is why assert.h is included only in the C branch. */
#define CLAP_ALIGNOF(type) alignof(type)
#else
#define CLAP_ALIGNOF(type) _Alignof(type)
#endif

/* Checks a record's size, alignment or a field offset at compile time. */
#define CLAP_CHECK(condition) static_assert(condition, #condition)
/* The checks stringize their condition, so a failed build names the exact comparison, e.g.
   offsetof(clap_host_t, name) == (24), rather than only the file. */
#define CLAP_CHECK_OFFSET(type, field, offset) CLAP_CHECK(offsetof(type, field) == (offset))
/* Expands to two assertions joined by a semicolon, with the caller's trailing semicolon closing
   the second. It therefore works as a pair of file-scope declarations, as every use in these
   headers is, and not as a single statement. */
#define CLAP_CHECK_SIZE(type, size, alignment) \
  CLAP_CHECK(sizeof(type) == (size));          \
  CLAP_CHECK(CLAP_ALIGNOF(type) == (alignment))

/* Ids are 32 bits wide, and CLAP_INVALID_ID takes the all-ones value 4294967295 as the "none"
   marker, e.g. for clap_audio_port_info.in_place_pair. */
typedef uint32_t clap_id;
#define CLAP_INVALID_ID UINT32_MAX
/* Capacities of the fixed char arrays in the port and parameter info records, terminator included.
   They also fix those records' offsets, e.g. 16 + 256 + 1024 puts clap_param_info.min_value at
   1296. */
#define CLAP_NAME_SIZE 256
#define CLAP_PATH_SIZE 1024

/* ---- Versions ---- */

typedef struct clap_version {
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
} clap_version_t;
/* Three uint32_t fields with no padding give 12 bytes with 4-byte alignment. When the record is
   followed by a pointer, 4 padding bytes push that pointer to offset 16. */
CLAP_CHECK_SIZE(clap_version_t, 12, 4);
CLAP_CHECK_OFFSET(clap_version_t, major, 0);
CLAP_CHECK_OFFSET(clap_version_t, minor, 4);
CLAP_CHECK_OFFSET(clap_version_t, revision, 8);

/* The version this module is built against. */
#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 1
#define CLAP_VERSION_REVISION 8
/* A brace initializer filling major, minor and revision in declaration order, usable for any
   clap_version field such as the entry's or a descriptor's. */
#define CLAP_VERSION_INIT \
  { CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION }

/* 0.x versions were development versions and are not compatible. */
static inline bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

/* ---- Module entry: the one exported data symbol "clap_entry" ---- */

typedef struct clap_plugin_entry {
  /* The version covers bytes 0 to 11. The init pointer needs 8-byte alignment and so starts at 16,
     and three pointers of 8 bytes end the record at 40. */
  clap_version_t clap_version;
  bool (*init)(const char* plugin_path);
  void (*deinit)(void);
  const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;
CLAP_CHECK_SIZE(clap_plugin_entry_t, 40, 8);
CLAP_CHECK_OFFSET(clap_plugin_entry_t, clap_version, 0);
CLAP_CHECK_OFFSET(clap_plugin_entry_t, init, 16);
CLAP_CHECK_OFFSET(clap_plugin_entry_t, deinit, 24);
CLAP_CHECK_OFFSET(clap_plugin_entry_t, get_factory, 32);

/* The entry record is looked up by this symbol name, so the variable holding it must have exactly
   this name and C linkage, or C++ name mangling would hide it. */
#define CLAP_ENTRY_SYMBOL "clap_entry"
#define CLAP_ENTRY_VERSION_NODE "CLAP_ABI_1.0"

/* ---- Descriptor ---- */

typedef struct clap_plugin_descriptor {
  /* Layout: a 12-byte version padded to 16, then nine 8-byte pointers, giving 16 + 72 = 88 bytes. */
  clap_version_t clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  const char* const* features; /* ends with a null entry */
} clap_plugin_descriptor_t;
CLAP_CHECK_SIZE(clap_plugin_descriptor_t, 88, 8);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, clap_version, 0);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, id, 16);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, name, 24);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, vendor, 32);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, url, 40);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, manual_url, 48);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, support_url, 56);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, version, 64);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, description, 72);
CLAP_CHECK_OFFSET(clap_plugin_descriptor_t, features, 80);

#define CLAP_PLUGIN_FEATURE_INSTRUMENT "instrument"

/* ---- Host ---- */

typedef struct clap_host clap_host_t;
/* The version is padded to 16, then five data pointers and four callbacks of 8 bytes each give 16
   + 40 + 32 = 88. Every callback receives the host record itself, so host_data is reachable from
   any of them. */
struct clap_host {
  clap_version_t clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
  void (*request_restart)(const clap_host_t* host);
  void (*request_process)(const clap_host_t* host);
  void (*request_callback)(const clap_host_t* host);
};
CLAP_CHECK_SIZE(clap_host_t, 88, 8);
CLAP_CHECK_OFFSET(clap_host_t, clap_version, 0);
CLAP_CHECK_OFFSET(clap_host_t, host_data, 16);
CLAP_CHECK_OFFSET(clap_host_t, name, 24);
CLAP_CHECK_OFFSET(clap_host_t, vendor, 32);
CLAP_CHECK_OFFSET(clap_host_t, url, 40);
CLAP_CHECK_OFFSET(clap_host_t, version, 48);
CLAP_CHECK_OFFSET(clap_host_t, get_extension, 56);
CLAP_CHECK_OFFSET(clap_host_t, request_restart, 64);
CLAP_CHECK_OFFSET(clap_host_t, request_process, 72);
CLAP_CHECK_OFFSET(clap_host_t, request_callback, 80);

/* ---- Plug-in ---- */

typedef int32_t clap_process_status;
/* Status values are carried in the int32_t typedef rather than the enum type, so the return value
   of process is 4 bytes wide whatever size the compiler picks for enums. */
enum {
  CLAP_PROCESS_ERROR = 0,
  CLAP_PROCESS_CONTINUE = 1,
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,
  CLAP_PROCESS_SLEEP = 4,
};

/* Forward declaration, so that clap_plugin.process can take a pointer to the process record, which
   is defined as struct clap_process in ClapEvents.h. */
typedef struct clap_process clap_process_t;
typedef struct clap_plugin clap_plugin_t;
/* Two data pointers and ten callbacks of 8 bytes each give 96 bytes. Each callback gets the
   plug-in record back, which is how it reaches per-instance state through plugin_data. */
struct clap_plugin {
  const clap_plugin_descriptor_t* desc;
  void* plugin_data;
  bool (*init)(const clap_plugin_t* plugin);
  void (*destroy)(const clap_plugin_t* plugin);
  bool (*activate)(const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count,
                   uint32_t max_frames_count);
  void (*deactivate)(const clap_plugin_t* plugin);
  bool (*start_processing)(const clap_plugin_t* plugin);
  void (*stop_processing)(const clap_plugin_t* plugin);
  void (*reset)(const clap_plugin_t* plugin);
  clap_process_status (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
  const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
  void (*on_main_thread)(const clap_plugin_t* plugin);
};
CLAP_CHECK_SIZE(clap_plugin_t, 96, 8);
CLAP_CHECK_OFFSET(clap_plugin_t, desc, 0);
CLAP_CHECK_OFFSET(clap_plugin_t, plugin_data, 8);
CLAP_CHECK_OFFSET(clap_plugin_t, init, 16);
CLAP_CHECK_OFFSET(clap_plugin_t, destroy, 24);
CLAP_CHECK_OFFSET(clap_plugin_t, activate, 32);
CLAP_CHECK_OFFSET(clap_plugin_t, deactivate, 40);
CLAP_CHECK_OFFSET(clap_plugin_t, start_processing, 48);
CLAP_CHECK_OFFSET(clap_plugin_t, stop_processing, 56);
CLAP_CHECK_OFFSET(clap_plugin_t, reset, 64);
CLAP_CHECK_OFFSET(clap_plugin_t, process, 72);
CLAP_CHECK_OFFSET(clap_plugin_t, get_extension, 80);
CLAP_CHECK_OFFSET(clap_plugin_t, on_main_thread, 88);

/* ---- Plug-in factory ---- */

#define CLAP_PLUGIN_FACTORY_ID "clap.plugin-factory"

/* get_factory returns const void* so one entry point can serve any factory kind. A caller matches
   the id against CLAP_PLUGIN_FACTORY_ID and only then casts the result to this table. */
typedef struct clap_plugin_factory clap_plugin_factory_t;
struct clap_plugin_factory {
  uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
  /* Index runs from 0 to get_plugin_count() - 1. create_plugin instead selects by the descriptor's
     id string. */
  const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory,
                                                           uint32_t index);
  const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                        const char* plugin_id);
};
CLAP_CHECK_SIZE(clap_plugin_factory_t, 24, 8);
CLAP_CHECK_OFFSET(clap_plugin_factory_t, get_plugin_count, 0);
CLAP_CHECK_OFFSET(clap_plugin_factory_t, get_plugin_descriptor, 8);
CLAP_CHECK_OFFSET(clap_plugin_factory_t, create_plugin, 16);

#ifdef __cplusplus
}
#endif

#endif
