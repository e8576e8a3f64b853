#pragma once
// Descriptor of one automatable parameter. Its 64-byte layout is shared byte for byte
// with the host engine, which hands out pointers to its own descriptors.
// A descriptor has no lock: the owner of a table decides which threads touch it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "ZVK/zvnstring.h"

namespace zelvane {

// Packed to the engine's byte layout with alignment 1: the engine hands out records at
// any address, so no field may be assumed aligned.
#pragma pack(push, 1)
class ParameterInfo {
 public:
  enum Type : int32_t { Continuous = 0, Stepped = 1, Boolean = 2, List = 3 };
  enum ModeBits : uint8_t { Replace = 1, Offset = 2, Accum = 4, Scale = 8 };
  static constexpr int32_t kMagic = 2121;
  static constexpr size_t kMaxDisplayText = 511;
  static constexpr int32_t kLastDisplayMode = 12;

  int32_t magic = kMagic;
  int32_t type = Continuous;
  int32_t displayMode = 0;
  uint8_t flags = 0;
  uint8_t modes = 0;
  uint16_t flagWord = 0;
  float minValue = 0.0f;
  float maxValue = 1.0f;
  float defaultValue = 0.0f;
  float factor = 1.0f;  // display multiplier; for booleans the value that means on
  char* name = nullptr;
  char* listText = nullptr;  // items separated by '|'
  int16_t index = -1;
  int16_t layerMask = -1;
  char* displayText = nullptr;  // printf format, item list or fixed text by display mode
  float offset = 0.0f;          // display addend; for booleans the value that means off

  ParameterInfo() = default;
  ParameterInfo(const char* name, int32_t type, uint8_t modes, uint16_t flagWord, float minValue,
                float maxValue, float defaultValue);
  ParameterInfo(const ParameterInfo& other);
  ParameterInfo& operator=(const ParameterInfo& other);
  ~ParameterInfo();

  void reset();  // defaults; keeps the name
  void clear();  // defaults and no name
  void setName(const char* text);
  void clearName();
  // Two or more items set the range to 0..items-1; anything less stores nothing.
  void setListText(const char* text);
  void clearListText();
  // Texts longer than 511 characters are refused.
  void setDisplayText(const char* text);
  void clearDisplayText();

  void pack01(float& value) const;
  void unpack01(float& value) const;
  void packBool01(float& value) const;
  void unpackBool01(float& value) const;

  // Writes the text of a plain value, NUL-terminated and cut to `size`. Both argument
  // orders are offered; a call whose order cannot be told apart (value and size of the
  // same kind, a double value) does not compile.
  void toString(char* buffer, float value, size_t size) const;
  void toString(char* buffer, size_t size, float value) const { toString(buffer, value, size); }
  // The value whose text toString writes, read back from such a text (or from a bare
  // number): toString of it gives the text again. Kept within the range (a boolean reads
  // "True" and "False" as 1 and 0, as toString shows them). False when the text means
  // nothing here.
  bool fromString(const char* text, float& value) const;

  static uint32_t getDisplayModeFromText(const zvnstring& keyword);
  static void getModeName(uint8_t mode, zvnstring& name);
  static void listModeBits(std::vector<uint8_t>& bits);
  static void listFlagWordBits(std::vector<uint16_t>& bits);
  static void copyParameterMap(const std::map<uint16_t, ParameterInfo>& from,
                               std::map<uint16_t, ParameterInfo>& to);

 private:
  void copyNumbers(const ParameterInfo& other);
  void resetNumbers();
};
#pragma pack(pop)

static_assert(sizeof(ParameterInfo) == 64);
static_assert(alignof(ParameterInfo) == 1);
static_assert(offsetof(ParameterInfo, magic) == 0);
static_assert(offsetof(ParameterInfo, type) == 4);
static_assert(offsetof(ParameterInfo, displayMode) == 8);
static_assert(offsetof(ParameterInfo, flags) == 12);
static_assert(offsetof(ParameterInfo, modes) == 13);
static_assert(offsetof(ParameterInfo, flagWord) == 14);
static_assert(offsetof(ParameterInfo, minValue) == 16);
static_assert(offsetof(ParameterInfo, maxValue) == 20);
static_assert(offsetof(ParameterInfo, defaultValue) == 24);
static_assert(offsetof(ParameterInfo, factor) == 28);
static_assert(offsetof(ParameterInfo, name) == 32);
static_assert(offsetof(ParameterInfo, listText) == 40);
static_assert(offsetof(ParameterInfo, index) == 48);
static_assert(offsetof(ParameterInfo, layerMask) == 50);
static_assert(offsetof(ParameterInfo, displayText) == 52);
static_assert(offsetof(ParameterInfo, offset) == 60);

}  // namespace zelvane
