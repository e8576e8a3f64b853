// The JSON configuration store.
#include "ZVK/config.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "ZVK/Paths.h"
#include "ZVK/PlatformTools.h"

namespace zelvane {

using json = nlohmann::json;

namespace {

// Runs one store operation; any exception (a damaged file, text that cannot be
// serialised) turns into false.
template <class Operation>
bool guarded(Operation&& operation) {
  // A false from the operation itself and a caught exception reach the caller the same way, so
  // callers cannot tell a missing key from a damaged file.
  try {
    return operation();
  } catch (...) {
    return false;
  }
}

int32_t clampToInt32(double value) {
  // Truncates toward zero, then saturates. For example, 3.9 gives 3, -3.9 gives -3 and 1e12 gives
  // INT32_MAX. The comparisons run on doubles before the cast, so in-range checks happen before
  // the conversion.
  value = std::trunc(value);
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Deeper documents only come from damaged or hostile files, and writing one back would
// recurse once per level.
constexpr int kMaxNesting = 256;

// Parses a configuration text; every failure, a number out of range or a document nested
// too deeply included, is reported as the parse error that readConfigFile documents.
json parseConfigText(const std::vector<uint8_t>& text) {
  // Runs for every parse event. Any object or array that opens at depth 256 or more throws, which
  // aborts json::parse. Returning true keeps every value, so the callback never filters the
  // document.
  const json::parser_callback_t limitNesting = [](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxNesting)
      throw json::parse_error::create(101, 0, "nested deeper than 256 levels", nullptr);
    return true;
  };
  try {
    return json::parse(text, limitNesting);
  } catch (const json::parse_error&) {
    // A parse error, the nesting one included, passes through unchanged.
    throw;
  } catch (const std::exception& error) {
    // Any other failure, such as an out-of-range number, is rethrown as parse_error 101 carrying
    // the original message.
    throw json::parse_error::create(101, 0, error.what(), nullptr);
  }
}

// The member of a configuration (null when not present) as getConfigInt reads it.
bool memberInt(const json& config, const zvnstring& key, int32_t& value) {
  // Null stands for a configuration that is not present, so there is no member to find.
  if (config.is_null()) return false;
  const auto member = config.find(key);
  if (member == config.end()) return false;
  if (member->is_boolean()) {
    value = member->get<bool>() ? 1 : 0;
  } else if (member->is_number_unsigned()) {
    value = static_cast<int32_t>(
        std::min<uint64_t>(member->get<uint64_t>(), std::numeric_limits<int32_t>::max()));
  } else if (member->is_number_integer()) {
    value = static_cast<int32_t>(std::clamp<int64_t>(member->get<int64_t>(),
                                                     std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
  } else if (member->is_number_float()) {
    value = clampToInt32(member->get<double>());
  } else {
    return false;
  }
  return true;
}

// The string at the end of a key path through nested objects, as getConfigStringByPath
// reads it.
bool memberString(const json& config, const StringList& keyPath, zvnstring& value) {
  if (config.is_null()) return false;
  const json* node = &config;
  for (const zvnstring& key : keyPath) {
    // find on a node that is not an object returns end(), so a path that runs through a string or
    // number fails here.
    const auto member = node->find(key);
    if (member == node->end()) return false;
    node = &*member;
  }
  if (node->is_string()) {
    value = node->get<zvnstring>();
  } else if (node->is_null()) {
    value.clear();
  } else {
    return false;
  }
  return true;
}

// The configuration as an object to change: a configuration that is not present
// becomes an empty object.
json readForChange(const zvnstring& name, CONFIG_LEVEL level) {
  // readConfigFile may throw. Every caller runs this inside guarded.
  json config = readConfigFile(name, level);
  if (config.is_null()) config = json::object();
  return config;
}

}  // namespace

zvnstring getJSONPath(const zvnstring& name, CONFIG_LEVEL level) {
  switch (level) {
    case CONFIG_LEVEL_USER: {
      const zvnstring home = getHomeDirectory();
      // For example, name "app" with home /home/u gives /home/u/.config/app/.config. With no home
      // directory the path is empty, and every reader and writer treats that as failure.
      return home.empty() ? zvnstring() : home + "/.config/" + name + "/.config";
    }
    case CONFIG_LEVEL_SYSTEM: return systemLocations().systemConfigRoot + "/" + name + "/.config";
  }
  // A level outside the two handled ones also yields an empty path.
  return {};
}

json readConfigFile(const zvnstring& name, CONFIG_LEVEL level) {
  const zvnstring path = getJSONPath(name, level);
  // A missing path or a file that cannot be opened reads as not present, not as an error.
  if (path.empty()) return nullptr;
  uint64_t size = 0;
  FILE* file = openRegularFileForReading(path, size);
  if (!file) return nullptr;
  // At most one byte past the limit is read: a file that grows meanwhile is refused too.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(size, kMaxConfigFileBytes) + 1));
  // Shrinks the buffer to the bytes fread actually returned.
  bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
  fclose(file);
  // With a limit of L, a file reported as L bytes that grew has L+1 bytes read, and is refused
  // here.
  if (size > kMaxConfigFileBytes || bytes.size() > kMaxConfigFileBytes)
    throw json::parse_error::create(101, 0, "larger than a configuration can be", nullptr);
  json value = parseConfigText(bytes);
  // A top-level array, scalar or empty object reads the same as no configuration.
  if (!value.is_object() || value.empty()) return nullptr;
  return value;
}

bool writeConfigFile(const json& value, const zvnstring& name, CONFIG_LEVEL level) {
  const zvnstring path = getJSONPath(name, level);
  if (path.empty()) return false;
  // Compact text. dump can throw for strings that are not valid UTF-8; the callers' guarded turns
  // that into false.
  const zvnstring text = value.dump();
  // Only the per-user folder is created here; the system level relies on its folder already
  // existing.
  if (level == CONFIG_LEVEL_USER) {
    const zvnstring folder = getDirectoryName(path);
    if (!fileExists(folder)) createDirectories(folder);
  }
  // A crash or a full disk never leaves a half-written configuration behind.
  return replaceFile(path, text.data(), text.size());
}

bool getConfigInt(const zvnstring& name, const zvnstring& key, int32_t& value, CONFIG_LEVEL level) {
  // An empty key is refused before any file is read.
  if (key.empty()) return false;
  return guarded([&] { return memberInt(readConfigFile(name, level), key, value); });
}

bool getConfigString(const zvnstring& name, const zvnstring& key, zvnstring& value,
                     CONFIG_LEVEL level) {
  if (key.empty()) return false;
  return getConfigStringByPath(name, StringList{key}, value, level);
}

bool setConfigInt(const zvnstring& name, const zvnstring& key, int32_t value, CONFIG_LEVEL level) {
  if (key.empty()) return false;
  return guarded([&] {
    // Each call reads the file again and writes it whole. A change another writer makes between
    // the read and the write is overwritten.
    json config = readForChange(name, level);
    // Replaces whatever value the key held, of any type.
    config[key] = value;
    return writeConfigFile(config, name, level);
  });
}

bool setConfigString(const zvnstring& name, const zvnstring& key, const zvnstring& value,
                     CONFIG_LEVEL level) {
  if (key.empty()) return false;
  return setConfigStringByPath(name, StringList{key}, value, level);
}

bool deleteConfigKey(const zvnstring& name, const zvnstring& key, CONFIG_LEVEL level) {
  if (key.empty()) return false;
  return guarded([&] {
    json config = readConfigFile(name, level);
    // erase returns how many members it removed. An absent key gives false and nothing is written.
    if (config.is_null() || config.erase(key) == 0) return false;
    return writeConfigFile(config, name, level);
  });
}

bool listConfigKeys(const zvnstring& name, const zvnstring& key, StringList& keys,
                    CONFIG_LEVEL level) {
  return guarded([&] {
    const json config = readConfigFile(name, level);
    if (config.is_null()) return false;
    const auto member = config.find(key);
    // A missing member is success with no keys added. keys is only ever appended to, never
    // cleared.
    if (member == config.end()) return true;
    if (member->is_object()) {
      // Only members whose values are objects are listed. For example, {"a":{},"b":1} yields "a".
      for (const auto& entry : member->items())
        if (entry.value().is_object()) keys.push_back(entry.key());
    } else if (member->is_array()) {
      // Array positions are listed as decimal strings. For example, [{},2,{}] yields "0" and "2".
      for (size_t i = 0; i < member->size(); ++i)
        if ((*member)[i].is_object()) keys.push_back(std::to_string(i));
    }
    return true;
  });
}

bool listConfigKeys(const zvnstring& name, const zvnstring& key, StringList& keys) {
  // If the system level has nothing, the user level alone decides the result.
  if (!listConfigKeys(name, key, keys, CONFIG_LEVEL_SYSTEM))
    return listConfigKeys(name, key, keys, CONFIG_LEVEL_USER);
  StringList userKeys;
  // User keys are appended after the system keys, skipping any the system level already listed.
  if (listConfigKeys(name, key, userKeys, CONFIG_LEVEL_USER)) {
    for (zvnstring& userKey : userKeys)
      if (std::find(keys.begin(), keys.end(), userKey) == keys.end())
        keys.push_back(std::move(userKey));
  }
  return true;
}

bool listConfigKeys(const zvnstring& name, const StringList& keyPath, StringList& keys,
                    CONFIG_LEVEL level) {
  // Only single-key paths are handled. Longer paths print to stderr and return false.
  if (keyPath.size() == 1) return listConfigKeys(name, keyPath.front(), keys, level);
  fprintf(stderr, "NOT IMPLEMENTED listConfigKeys(%s, keyNames, keys, level:%d\n", name.c_str(),
          static_cast<int>(level));
  return false;
}

bool listConfigStringKeys(const zvnstring& name, const zvnstring& key, StringList& /*keys*/,
                          CONFIG_LEVEL level) {
  fprintf(stderr, "NOT IMPLEMENTED! listConfigStringKeys(%s, %s, level:%d\n", name.c_str(),
          key.c_str(), static_cast<int>(level));
  return false;
}

bool getConfigStringByPath(const zvnstring& name, const StringList& keyPath, zvnstring& value,
                           CONFIG_LEVEL level) {
  if (keyPath.empty()) return false;
  return guarded([&] { return memberString(readConfigFile(name, level), keyPath, value); });
}

bool setConfigStringByPath(const zvnstring& name, const StringList& keyPath,
                           const zvnstring& value, CONFIG_LEVEL level) {
  if (keyPath.empty()) return false;
  return guarded([&] {
    json config = readForChange(name, level);
    json* node = &config;
    // Every key but the last must lead to an object. Any other value is replaced by an empty
    // object, so the path {"a","b"} on {"a":5} gives {"a":{"b":value}}.
    for (size_t i = 0; i + 1 < keyPath.size(); ++i) {
      json& child = (*node)[keyPath[i]];
      if (!child.is_object()) child = json::object();
      node = &child;
    }
    (*node)[keyPath.back()] = value;
    return writeConfigFile(config, name, level);
  });
}

// Nothing is read here; the first value() call loads the file.
CachedConfig::CachedConfig(zvnstring name, CONFIG_LEVEL level)
    : name_(std::move(name)), level_(level) {}

bool CachedConfig::reload() {
  // loaded_ is set first so value() never retries a failed read. A missing file leaves value_ null
  // without setting damaged_.
  loaded_ = true;
  damaged_ = false;
  try {
    value_ = readConfigFile(name_, level_);
  } catch (...) {
    value_ = nullptr;
    damaged_ = true;
  }
  return !damaged_;
}

json* CachedConfig::value() {
  if (!loaded_) reload();
  // nullptr only for a damaged file. A missing configuration gives a pointer to a null json.
  return damaged_ ? nullptr : &value_;
}

// The memory holds what this copy read and changed, never what other copies stored
// since: what differs from it is what this copy changed. A change that could not be
// written is not kept.
bool CachedConfig::change(const std::function<bool(json&)>& edit) {
  json* config = value();
  if (!config) return false;
  // A null cache is edited as an empty object.
  const json before = config->is_null() ? json::object() : *config;
  json changed = before;
  // An edit that returns false aborts with nothing written.
  if (!edit(changed)) return false;
  // An edit that changes nothing skips the disk entirely.
  if (changed == before) return true;
  json stored;
  try {
    // The file is read again so that keys other copies stored since are kept.
    stored = readConfigFile(name_, level_);
  } catch (...) {
    return false;  // damaged since it was read: left for the next start to set aside
  }
  if (stored.is_null()) stored = json::object();
  // The same edit is replayed on the current file contents. Its return value is not checked here.
  edit(stored);
  bool written = false;
  int error = 0;
  try {
    written = writeConfigFile(stored, name_, level_);
    // errno is taken at once, before getJSONPath can change it for the callback.
    error = errno;
  } catch (...) {
    return false;  // text that cannot be stored: no fault of the file's
  }
  if (!written) {
    if (writeFailed_) writeFailed_(getJSONPath(name_, level_), error);
    return false;
  }
  *config = std::move(changed);
  return true;
}

bool CachedConfig::getInt(const zvnstring& key, int32_t& value) {
  const json* config = this->value();
  // A missing configuration yields a pointer to null, which memberInt reports as not found.
  return !key.empty() && config && memberInt(*config, key, value);
}

bool CachedConfig::getString(const zvnstring& key, zvnstring& value) {
  const json* config = this->value();
  return !key.empty() && config && memberString(*config, StringList{key}, value);
}

bool CachedConfig::setInt(const zvnstring& key, int32_t value) {
  return !key.empty() && change([&](json& config) {
    config[key] = value;
    return true;
  });
}

bool CachedConfig::setString(const zvnstring& key, const zvnstring& value) {
  return !key.empty() && change([&](json& config) {
    config[key] = value;
    return true;
  });
}

bool CachedConfig::deleteKey(const zvnstring& key) {
  // An absent key makes the edit return false, so deleteKey reports false and writes nothing.
  return !key.empty() && change([&](json& config) { return config.erase(key) != 0; });
}

}  // namespace zelvane
