// Engine operations that the front ends do not use: probes, program names, patch and
// list properties, the own chunk copy and the direct view calls.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "OVKAWrapper.h"
#include "ZVK/ConsoleLogger.h"
#include "ZVK/ShownText.h"

namespace zelvane {

namespace {

// Logged when a property query fails or answers nothing usable.
const char* kDispatcherError = "Engine: error from dispatcher";

}  // namespace

bool OVKAWrapper::probeEngine() {
  // Needs only the loaded library, not an instance: the probe goes out with a null handle.
  if (!entry_) return false;
  const int32_t status = call(nullptr, ENGINE_OP_PROBE, nullptr, nullptr, nullptr, kEngineProbeValue);
  // logEngineStatus writes nothing for status 0, so only a failure is logged.
  logEngineStatus(status);
  return status == 0;
}

bool OVKAWrapper::callOpcode20(void* pointer) {
  if (!hasInstance()) return false;
  return call(instance_, ENGINE_OP_CALL_20, pointer) == 0;
}

void OVKAWrapper::processMidiBlock(void* events, float** outputs, int32_t frames) {
  if (!hasInstance()) return;
  // frames goes in i1; the engine status is logged, not returned.
  logEngineStatus(call(instance_, ENGINE_OP_PROCESS_MIDI, events, outputs, nullptr, frames));
}

void OVKAWrapper::callOpcode31(uint64_t first, uint64_t second, uint64_t third, uint64_t fourth,
                               uint64_t fifth) {
  if (!hasInstance()) return;
  // All five values reach the engine in one record passed as p1.
  Opcode31Record record;
  record.first = first;
  record.second = second;
  record.third = third;
  record.fourth = fourth;
  record.fifth = fifth;
  logEngineStatus(call(instance_, ENGINE_OP_CALL_31, &record));
}

void OVKAWrapper::setParameterValue(int32_t index, float value, int16_t s1, int16_t s2) {
  if (!hasInstance()) return;
  // The instance is passed both as handle and as p1; index goes in i1, value in f, and the two
  // shorts widen into s1 and s2.
  logEngineStatus(call(instance_, ENGINE_OP_SET_PARAM_VALUE, instance_, nullptr, nullptr, index, value, s1, s2));
}

float OVKAWrapper::getParameterValue(int32_t index, int16_t s1, int16_t s2) {
  if (!hasInstance()) return 0.0f;
  float value = 0.0f;
  // The engine writes the value through p1; it stays 0.0 when the engine writes nothing.
  logEngineStatus(call(instance_, ENGINE_OP_GET_PARAM_VALUE, &value, instance_, nullptr, index, 0.0f, s1, s2));
  return value;
}

// The same query with both extra words 0.
void OVKAWrapper::getProgramName(int32_t index, char* buffer, size_t size) {
  getProgramNameEx(index, buffer, size, 0, 0);
}

void OVKAWrapper::getProgramNameEx(int32_t index, char* buffer, size_t size, int16_t s1, int16_t s2) {
  // A null buffer or a size of 0 leaves the buffer untouched; size 0 would also make size - 1
  // wrap.
  if (!hasInstance() || !buffer || size == 0) return;
  const char* name = nullptr;
  const int32_t status =
      call(instance_, ENGINE_OP_GET_PROGRAM_NAME, &name, instance_, nullptr, index, 0.0f, s1, s2);
  logEngineStatus(status);
  // An empty or missing name falls back to "p" and the index in three digits: index 7 gives
  // "p007", and with size 4 snprintf cuts it to "p00".
  if (status == 0 && name && name[0]) {
    // strncpy leaves a name of size - 1 characters or more unterminated, hence the terminator
    // written below for both branches.
    strncpy(buffer, name, size - 1);
  } else {
    snprintf(buffer, size, "p%03d", index);
  }
  buffer[size - 1] = '\0';
}

bool OVKAWrapper::queryProperty1000F(uint32_t index) {
  if (!hasInstance()) return false;
  ParameterQueryRecord record;
  record.index = index;
  // True only when the query succeeds and the engine answers 1.
  return property(ENGINE_PROPERTY_1000F, &record) == 0 && record.answer == 1;
}

bool OVKAWrapper::queryProperty10010(uint32_t index, int32_t* value) {
  if (!hasInstance()) return false;
  ParameterQueryRecord record;
  record.index = index;
  record.flag = 0;
  // The caller's value is sent as input; a null value sends 0.
  record.value = value ? *value : 0;
  // Success needs status 0, answer 1 and the engine having changed flag from 0 to 1; only then is
  // *value overwritten.
  if (property(ENGINE_PROPERTY_10010, &record) != 0 || record.answer != 1 || record.flag != 1) return false;
  if (value) *value = record.value;
  return true;
}

uint32_t OVKAWrapper::copyChunk() {
  // The previous copy is dropped first, so any failure leaves no copy behind.
  chunkCopy_.reset();
  chunkCopySize_ = 0;
  if (!hasInstance()) return 0;
  void* bytes = nullptr;
  uint32_t size = 0;
  // A null pointer with a nonzero size is refused; a null pointer with size 0 is taken as an empty
  // chunk.
  if (call(instance_, ENGINE_OP_GET_CHUNK, &bytes, &size) != 0 || (!bytes && size != 0)) return 0;
  // At least one byte is allocated, so chunkCopy_ is non-null even for an empty chunk.
  chunkCopy_.reset(new uint8_t[std::max<uint32_t>(size, 1)]);
  if (size) memcpy(chunkCopy_.get(), bytes, size);
  chunkCopySize_ = size;
  return size;
}

// Asks once for the count and once for the entries, which start as {u32 1, second word}.
// The header keeps the count the entries were made for, whatever the engine answers.
bool OVKAWrapper::fetchList(int32_t id, size_t entrySize, int32_t secondWord, EngineListHeader& header,
                            std::vector<uint8_t>& entries) {
  // Both outputs are reset first, so every failure path leaves an empty buffer and a zeroed
  // header.
  entries.clear();
  header = EngineListHeader{};
  if (!hasInstance()) return false;
  // The first call asks for the count with no entries buffer; a count of 0 counts as failure.
  if (property(id, &header) != 0 || header.count == 0) {
    header = EngineListHeader{};
    return false;
  }
  const uint32_t count = header.count;
  entries.assign(count * entrySize, 0);
  // Each entry is stamped with a u32 1 at byte 0 and the second word at byte 4 before the engine
  // fills it: -1 for fetchList10008, 0 for fetchList1000C.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t one = 1;
    memcpy(&entries[i * entrySize], &one, 4);
    memcpy(&entries[i * entrySize + 4], &secondWord, 4);
  }
  header.entries = entries.data();
  const bool ok = property(id, &header) == 0;
  // Count and buffer pointer are restored after the second call, so the header never claims more
  // entries than the buffer holds.
  header.count = count;
  header.entries = entries.data();
  if (!ok) {
    entries.clear();
    header = EngineListHeader{};
  }
  return ok;
}

// Returns the member header, valid until the next fetch of this list or freeLists; null on
// failure, with the old list already cleared.
EngineListHeader* OVKAWrapper::fetchList10008() {
  return fetchList(ENGINE_PROPERTY_10008, kList10008EntrySize, -1, list10008_, list10008Entries_)
             ? &list10008_
             : nullptr;
}

EngineListHeader* OVKAWrapper::fetchList1000C() {
  return fetchList(ENGINE_PROPERTY_1000C, kList1000CEntrySize, 0, list1000C_, list1000CEntries_)
             ? &list1000C_
             : nullptr;
}

ListItemRecord* OVKAWrapper::findListItem(const zvnstring& name) {
  if (!hasInstance()) return nullptr;
  // The name list is fetched once and reused; it is fetched again only while its entries are
  // empty.
  if (list1000CEntries_.empty() && !fetchList1000C()) return nullptr;
  // Any cached item of this name is dropped first, so even a failed lookup ends the pointer
  // returned for it before.
  itemCache_.erase(name);
  uint32_t number = 0;
  for (uint32_t i = 0; i < list1000C_.count; ++i) {
    const uint8_t* entry = &list1000CEntries_[i * kList1000CEntrySize];
    const char* entryName = reinterpret_cast<const char*>(entry + kList1000CNameOffset);
    // Names are read no further than the end of their entry, so a name without terminator stays
    // bounded.
    if (zvnstring(entryName, strnlen(entryName, kList1000CEntrySize - kList1000CNameOffset)) == name) {
      // The item's entry count is the u32 at byte 4 of the matching entry; no match, or a count of
      // 0, gives null.
      memcpy(&number, entry + 4, 4);
      break;
    }
  }
  if (number == 0) return nullptr;
  auto item = std::make_unique<CachedItem>();
  item->record.number = number;
  copyFieldText(item->record.name, name.c_str());
  item->entries.assign(size_t(number) * kItem1000DEntrySize, 0);
  // Only the first byte of each entry is set to 1.
  for (uint32_t i = 0; i < number; ++i) item->entries[i * kItem1000DEntrySize] = 1;
  item->record.entries = item->entries.data();
  // On failure the item is destroyed here and nothing is cached.
  if (property(ENGINE_PROPERTY_1000D, &item->record) != 0) return nullptr;
  // Number and pointer are restored after the query, as fetchList does for its header.
  item->record.number = number;
  item->record.entries = item->entries.data();
  ListItemRecord* record = &item->record;
  // The returned pointer lives as long as the map holds the item: until the next lookup of this
  // name or freeLists.
  itemCache_[name] = std::move(item);
  return record;
}

SubListRecord* OVKAWrapper::fetchSubList10009(int32_t id) {
  if (!hasInstance()) return nullptr;
  subListCache_.erase(id);
  uint32_t count = 0;
  // Searches list10008 as last fetched without fetching it, so before any fetchList10008 every id
  // gives null.
  for (uint32_t i = 0; i < list10008_.count; ++i) {
    const uint8_t* entry = &list10008Entries_[i * kList10008EntrySize];
    int32_t entryId = 0;
    memcpy(&entryId, entry + 4, 4);
    if (entryId == id) {
      // The sub-list size is the u32 at byte 12 of the entry whose u32 at byte 4 equals id.
      memcpy(&count, entry + 12, 4);
      break;
    }
  }
  if (count == 0) return nullptr;
  auto subList = std::make_unique<CachedSubList>();
  subList->record.id = id;
  subList->record.count = count;
  subList->entries.assign(size_t(count) * kSubList10009EntrySize, 0);
  for (uint32_t i = 0; i < count; ++i) subList->entries[i * kSubList10009EntrySize] = 1;
  subList->record.entries = subList->entries.data();
  if (property(ENGINE_PROPERTY_10009, &subList->record) != 0) return nullptr;
  subList->record.count = count;
  subList->record.entries = subList->entries.data();
  SubListRecord* record = &subList->record;
  subListCache_[id] = std::move(subList);
  return record;
}

// Makes no engine call; every pointer the fetch and find methods handed out becomes invalid.
void OVKAWrapper::freeLists() {
  list10008Entries_.clear();
  list1000CEntries_.clear();
  list10008_ = EngineListHeader{};
  list1000C_ = EngineListHeader{};
  itemCache_.clear();
  subListCache_.clear();
}

bool OVKAWrapper::setProperty1000E(int32_t first, int32_t second, const char* firstText,
                                   const char* secondText, uint64_t value) {
  if (!hasInstance()) return false;
  Property1000ERecord record;
  record.first = first;
  record.second = second;
  // Both texts are copied into fixed fields of the record by copyFieldText.
  copyFieldText(record.firstText, firstText);
  copyFieldText(record.secondText, secondText);
  record.value = value;
  return property(ENGINE_PROPERTY_1000E, &record) == 0;
}

void* OVKAWrapper::queryProperty10002() {
  if (!hasInstance()) return nullptr;
  void* pointer = nullptr;
  // A success that answers a null pointer is treated as failure and logged.
  if (property(ENGINE_PROPERTY_10002, &pointer) == 0 && pointer) return pointer;
  logError(kDispatcherError);
  return nullptr;
}

bool OVKAWrapper::loadPatch(int32_t value, const char* path, int32_t bank) {
  if (!hasInstance()) return false;
  PatchRequest request;
  request.value = value;
  request.bank = bank;
  copyFieldText(request.path, path);
  // path is copied into the request's fixed field; loadPatchFile passes bank -1.
  if (property(ENGINE_LOAD_PATCH, &request) == 0) return true;
  // The path is logged through shownText, a null path as empty.
  logError(zvnstring("Engine: error loading patch") + shownText(path ? path : "") + " bank:" + std::to_string(bank));
  return false;
}

bool OVKAWrapper::loadPatchFile(int32_t value, const char* path) { return loadPatch(value, path, -1); }

bool OVKAWrapper::setProperty10006(int32_t value) {
  if (!hasInstance()) return false;
  PatchRequest request;
  request.value = value;
  // Sends only value; the answer is the status alone.
  return property(ENGINE_PROPERTY_10006, &request) == 0;
}

bool OVKAWrapper::queryProperty10004(int32_t index, zvnstring& text, int32_t& number) {
  if (!hasInstance()) return false;
  PatchRequest request;
  request.value = index;
  if (property(ENGINE_PROPERTY_10004, &request) != 0) {
    logError(kDispatcherError);
    return false;
  }
  // A successful query whose answer is not text returns false without logging and leaves text and
  // number unchanged.
  if (request.answerType != PatchRequest::kTextAnswer) return false;
  text = fieldText(request.path);
  // The answer reuses the request's fields: the text comes back in path, the number in bank.
  number = request.bank;
  return true;
}

// The same query, with the number discarded.
bool OVKAWrapper::queryProperty10004Text(int32_t index, zvnstring& text) {
  int32_t number = 0;
  return queryProperty10004(index, text, number);
}

bool OVKAWrapper::openFile(const char* path) {
  if (!hasInstance()) return false;
  // The engine takes the path as a non-const pointer; it is passed as given, null included.
  return call(instance_, ENGINE_OP_OPEN_FILE, const_cast<char*>(path)) == 0;
}

bool OVKAWrapper::copyOpcode39Block(uint8_t* buffer) {
  if (!hasInstance()) return false;
  void* block = nullptr;
  // The status is only logged; success depends on whether the engine wrote a block pointer.
  logEngineStatus(call(instance_, ENGINE_OP_BLOCK_39, &block));
  if (!block) return false;
  // buffer must hold kOpcode39BlockSize bytes.
  memcpy(buffer, block, kOpcode39BlockSize);
  return true;
}

// Needs the instance, not a stored view: the view is passed as given and view_ is left unchanged.
bool OVKAWrapper::attachView(void* view) {
  if (!hasInstance()) return false;
  return call(instance_, ENGINE_OP_ATTACH_VIEW, view) == 0;
}

bool OVKAWrapper::detachView(void* view) {
  if (!hasInstance()) return false;
  return call(instance_, ENGINE_OP_DETACH_VIEW, view) == 0;
}

void OVKAWrapper::idleView() {
  // Idle goes to the view handle rather than the instance, and is skipped once the destructor has
  // started.
  if (destroying_ || !hasView()) return;
  logEngineStatus(call(view_, ENGINE_OP_VIEW_IDLE));
}

int32_t OVKAWrapper::callOpcode36() {
  if (!hasInstance()) return -1;  // no engine call happened: never report it as success
  return call(instance_, ENGINE_OP_CALL_36);
}

}  // namespace zelvane
