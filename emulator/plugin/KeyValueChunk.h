#pragma once
// A two-level table of text settings (numbered rows of named text values) stored in an
// engine data block as one line per row: "key=value;key=value", rows by line number.
// In values '=' is stored as 0x01 and ';' as 0x02; keys hold neither.
#include <cstdint>
#include <map>

#include "ZVK/zvnstring.h"
#include "plugin/OvkaDataBlock.h"

namespace zelvane {

using KeyValueRow = std::map<zvnstring, zvnstring>;
using KeyValueTable = std::map<uint64_t, KeyValueRow>;

// Room for the text after the block header; the last byte always stays 0.
constexpr uint32_t kKeyValueTextCapacity = 32256;

// Writes the table into a block with room for kKeyValueTextCapacity text bytes. A text
// that does not fit is not stored (the block then holds an empty text).
void writeKeyValueChunk(const KeyValueTable& table, OvkaDataBlock* block);
// Replaces the rows that the block's text names; other rows stay. With keepEmptyRows
// an empty line gives an empty row, otherwise empty lines are skipped.
void readKeyValueChunk(const OvkaDataBlock* block, KeyValueTable& table, bool keepEmptyRows);

}  // namespace zelvane
