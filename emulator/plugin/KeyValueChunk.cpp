/*
 * Stores a table of numbered rows of key/value texts in an engine data block's payload and reads
 * it back. Writing makes one line per row, with empty lines filling the gaps up to each row
 * number, and encodes '=' and ';' inside values. It sets the block's size to the header plus the
 * text. Reading splits the text into lines and parses each line into the row of its line index.
 */
#include "plugin/KeyValueChunk.h"

#include <cstring>

#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

// These bytes stand in for '=' and ';' inside values, so the splits in parseRow cut only at the
// separators that writeKeyValueChunk put there.
constexpr char kStoredEquals = 0x01;
constexpr char kStoredSemicolon = 0x02;

zvnstring encodeValue(const zvnstring& value) {
  zvnstring stored = value;
  for (char& c : stored) {
    if (c == '=') c = kStoredEquals;
    else if (c == ';') c = kStoredSemicolon;
  }
  return stored;
}

zvnstring decodeValue(const zvnstring& stored) {
  zvnstring value = stored;
  for (char& c : value) {
    if (c == kStoredEquals) c = '=';
    else if (c == kStoredSemicolon) c = ';';
  }
  return value;
}

KeyValueRow parseRow(const zvnstring& line) {
  KeyValueRow row;
  StringList items;
  splitString(line, ";", items);
  for (const zvnstring& item : items) {
    StringList pieces;
    splitString(item, "=", pieces);
    // An item without exactly one '=' is dropped, for example "flag" or "a=b=c".
    if (pieces.size() == 2) row[pieces[0]] = decodeValue(pieces[1]);
  }
  return row;
}

}  // namespace

void writeKeyValueChunk(const KeyValueTable& table, OvkaDataBlock* block) {
  char* field = reinterpret_cast<char*>(dataBlockPayload(block));
  std::memset(field, 0, kKeyValueTextCapacity);
  zvnstring text;
  uint64_t line = 0;
  for (const auto& [rowNumber, row] : table) {
    // A text at or past the capacity is not stored: stop building it (row numbers can
    // be far apart).
    if (rowNumber - line >= kKeyValueTextCapacity || text.size() >= kKeyValueTextCapacity) {
      // A full-capacity text makes the size check below clear it. For example, rows 0 and 40000
      // stop here, since 40000 - 1 >= 32256.
      text.assign(kKeyValueTextCapacity, ' ');
      break;
    }
    for (; line < rowNumber; ++line) text += '\n';
    bool first = true;
    for (const auto& [key, value] : row) {
      if (!first) text += ';';
      first = false;
      text += key;
      text += '=';
      text += encodeValue(value);
    }
    text += '\n';
    line = rowNumber + 1;
  }
  if (text.size() >= kKeyValueTextCapacity) text.clear();
  std::memcpy(field, text.data(), text.size());
  // An empty text gives size 32, the header alone.
  block->size = static_cast<uint32_t>(text.size() + sizeof(OvkaDataBlock));
}

void readKeyValueChunk(const OvkaDataBlock* block, KeyValueTable& table, bool keepEmptyRows) {
  const char* field = reinterpret_cast<const char*>(dataBlockPayload(block));
  // The field's last byte is the terminator even when the engine wrote it full.
  const zvnstring text(field, strnlen(field, kKeyValueTextCapacity - 1));
  if (text.empty()) return;
  StringList lines;
  splitLines(text, lines, 0);
  for (uint64_t n = 0; n < lines.size(); ++n) {
    // Skipped lines still count in n, so the rows after them keep their numbers.
    if (lines[n].empty() && !keepEmptyRows) continue;
    table[n] = parseRow(lines[n]);
  }
}

}  // namespace zelvane
