#pragma once
// Named JSON configurations, one object per file, at user level (the home folder's
// ".config") and system level (below "/opt"). Each call reads the whole file and, for a
// change, writes it whole again (atomically: a new file renamed over the old one).
// There is no lock: callers keep to their control thread. Every operation but the three
// file-level ones returns false on any failure, a damaged file included, and leaves a
// damaged file as it is. A file larger than any configuration needs counts as damaged.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>

#include "ZVK/zvnstring.h"

namespace zelvane {

enum CONFIG_LEVEL : int { CONFIG_LEVEL_USER = 0, CONFIG_LEVEL_SYSTEM = 1 };

// Configurations hold a few paths and settings; a file above this size is refused unread,
// so that a runaway file cannot stall whoever reads it.
inline constexpr uint64_t kMaxConfigFileBytes = 1u << 20;

// User: HOME + "/.config/" + name + "/.config"; system: "/opt/" + name + "/.config".
// "" for a user-level path when there is no home folder, and for any other level.
zvnstring getJSONPath(const zvnstring& name, CONFIG_LEVEL level);
// The parsed object when it has at least one member, otherwise null (also when the file
// cannot be opened or is not a regular file). Throws nlohmann::json::parse_error, and no
// other exception, for a file that does not parse: a number out of range and a document
// nested deeper than 256 levels count as such, as does a file over kMaxConfigFileBytes.
nlohmann::json readConfigFile(const zvnstring& name, CONFIG_LEVEL level);
// Writes the value on one line (creating the user-level folder). False when the file
// could not be written in full. Throws nlohmann::json::type_error for invalid UTF-8.
bool writeConfigFile(const nlohmann::json& value, const zvnstring& name, CONFIG_LEVEL level);

// True with the value when the member is a number (floats truncated toward zero, both
// limited to the int32 range) or a boolean (0 or 1); otherwise false, `value` untouched.
bool getConfigInt(const zvnstring& name, const zvnstring& key, int32_t& value, CONFIG_LEVEL level);
// True with the value when the member is a string (null gives ""); otherwise false.
bool getConfigString(const zvnstring& name, const zvnstring& key, zvnstring& value,
                     CONFIG_LEVEL level);
// Set the member and rewrite the file; a missing or empty configuration becomes an object
// holding just this member. False for an empty key, a damaged file or a failed write.
bool setConfigInt(const zvnstring& name, const zvnstring& key, int32_t value, CONFIG_LEVEL level);
bool setConfigString(const zvnstring& name, const zvnstring& key, const zvnstring& value,
                     CONFIG_LEVEL level);
// Erases the member and rewrites the file; false when it is not there.
bool deleteConfigKey(const zvnstring& name, const zvnstring& key, CONFIG_LEVEL level);

// Appends the names of the object-valued entries under `key` (decimal indices for an
// array). False when the configuration is not present.
bool listConfigKeys(const zvnstring& name, const zvnstring& key, StringList& keys,
                    CONFIG_LEVEL level);
// The system-level listing followed by the user-level names it does not hold yet.
bool listConfigKeys(const zvnstring& name, const zvnstring& key, StringList& keys);
// A path of exactly one key lists as above; longer paths are not supported (false).
bool listConfigKeys(const zvnstring& name, const StringList& keyPath, StringList& keys,
                    CONFIG_LEVEL level);
// Not supported: prints a notice and returns false, `keys` untouched.
bool listConfigStringKeys(const zvnstring& name, const zvnstring& key, StringList& keys,
                          CONFIG_LEVEL level);

// A string through nested objects, one key per level.
bool getConfigStringByPath(const zvnstring& name, const StringList& keyPath, zvnstring& value,
                           CONFIG_LEVEL level);
// Sets a string through nested objects, creating (or replacing non-objects by) objects on
// the way, and rewrites the file.
bool setConfigStringByPath(const zvnstring& name, const StringList& keyPath,
                           const zvnstring& value, CONFIG_LEVEL level);

// One configuration read once and then kept in memory: reads are answered from memory,
// and each change is written through at once (atomically, as above). Several running
// copies of one program may share the file: a change is made to the file as it is now,
// read again, so that what another copy stored under other keys stays; and a value set
// to what this copy already holds is no change and is not written, so that this copy
// never undoes what another stored. Of two copies that change the same key, the last one
// wins. Reads and changes behave as the functions above; a damaged file is read as not
// present and never overwritten. Control thread.
class CachedConfig {
 public:
  // Told the file's path and the errno of every change that could not be written.
  using WriteFailureListener = std::function<void(const zvnstring& path, int error)>;

  CachedConfig(zvnstring name, CONFIG_LEVEL level);

  // Reads the file again (the first use reads it too); false when it is damaged.
  bool reload();
  bool getInt(const zvnstring& key, int32_t& value);
  bool getString(const zvnstring& key, zvnstring& value);
  bool setInt(const zvnstring& key, int32_t value);
  bool setString(const zvnstring& key, const zvnstring& value);
  bool deleteKey(const zvnstring& key);
  void setWriteFailureListener(WriteFailureListener listener) { writeFailed_ = std::move(listener); }

 private:
  // The parsed configuration, read on first use; null when damaged.
  nlohmann::json* value();
  // Applies an edit to a copy of memory; when that changes it, applies the edit to the
  // file as it is now and writes it, and keeps the copy once written. False when the
  // edit declines, the file is damaged or the write fails.
  bool change(const std::function<bool(nlohmann::json&)>& edit);

  zvnstring name_;
  CONFIG_LEVEL level_;
  bool loaded_ = false;
  bool damaged_ = false;
  nlohmann::json value_;
  WriteFailureListener writeFailed_;
};

}  // namespace zelvane
