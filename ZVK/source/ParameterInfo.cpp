// Parameter descriptors: texts, normalisation and value texts.
#include "ZVK/ParameterInfo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZVK/MidiValues.h"
#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

// An empty text is stored as null, the same as a missing one, so no field holds an empty heap
// string.
char* copyText(const char* text) {
  if (!text || !*text) return nullptr;
  return strdup(text);
}

// floor(v + 0.5) as an int, saturated so that wild values cannot overflow the cast.
int roundToInt(double v) {
  // Example: 2.5 gives 3, -2.5 gives -2, and 1e12 gives INT32_MAX.
  double r = std::floor(v + 0.5);
  if (!(r >= -2147483648.0)) return INT32_MIN;  // also NaN
  if (r > 2147483647.0) return INT32_MAX;
  return static_cast<int>(r);
}

// The display text reaches us from outside (the engine's records): only a format that
// consumes exactly one double is safe to hand to printf.
bool isSingleFloatFormat(const char* format) {
  // Walks each '%' directive and skips "%%". Flags, width, precision and an optional 'l' must end
  // in a floating conversion. Example: "%.1f Hz" passes, while "%d" and "%f %f" fail.
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == 'l') ++p;  // "%lf" means "%f" for printf
    // This check also rejects a '*' width and a '%' at the very end, since each leaves a character
    // outside the accepted set.
    if (!*p || !strchr("fFeEgGaA", *p)) return false;
    ++conversions;
  }
  return conversions == 1;
}

void formatWithText(char* buffer, size_t size, const char* format, double number) {
  // Any rejected display text falls back to a plain "%f".
  if (!isSingleFloatFormat(format)) format = "%f";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(buffer, size, format, number);
#pragma GCC diagnostic pop
}

void writeText(char* buffer, size_t size, const char* text) { snprintf(buffer, size, "%s", text); }

struct DisplayKeyword {
  const char* keyword;
  uint32_t mode;
};

// Both cformat spellings map to mode 1, which formats (value + offset) * factor.
// cformatfactoroffset maps to mode 11, which formats value * factor + offset.
const DisplayKeyword kDisplayKeywords[] = {
    {"cformat", 1},         {"cformatoffsetfactor", 1}, {"cformatfactoroffset", 11},
    {"onoffcenter", 2},     {"onoffzero", 3},           {"stereopan", 4},
    {"linear2db", 5},       {"linear2dbconcave", 6},    {"float2midi7", 7},
    {"float2midi14", 8},    {"list", 9},                {"onoffvalue", 10},
    {"fixedstring", 12},
};

}  // namespace

ParameterInfo::ParameterInfo(const char* nameText, int32_t typeValue, uint8_t modeBits,
                             uint16_t flagBits, float minimum, float maximum, float defaultV)
    : type(typeValue),
      modes(modeBits),
      flagWord(flagBits),
      minValue(minimum),
      maxValue(maximum),
      defaultValue(defaultV),
      name(copyText(nameText)) {}

// Shares every copying rule with operator=.
ParameterInfo::ParameterInfo(const ParameterInfo& other) { *this = other; }

ParameterInfo& ParameterInfo::operator=(const ParameterInfo& other) {
  if (this == &other) return *this;
  copyNumbers(other);
  // The texts are copied into new heap strings, so each record owns its own.
  setName(other.name);
  setListText(other.listText);  // derives the range from the list again
  const char* display = other.displayText;
  // A display text longer than kMaxDisplayText is dropped rather than copied.
  if (display && strlen(display) <= kMaxDisplayText)
    setDisplayText(display);
  else
    clearDisplayText();
  return *this;
}

// The text pointers are unaligned members of the packed record: they are only ever
// read and assigned whole, never bound to references.
ParameterInfo::~ParameterInfo() {
  clearName();
  clearListText();
  clearDisplayText();
}

void ParameterInfo::copyNumbers(const ParameterInfo& other) {
  magic = other.magic;
  type = other.type;
  displayMode = other.displayMode;
  flags = other.flags;
  modes = other.modes;
  flagWord = other.flagWord;
  minValue = other.minValue;
  maxValue = other.maxValue;
  defaultValue = other.defaultValue;
  factor = other.factor;
  index = other.index;
  layerMask = other.layerMask;
  offset = other.offset;
}

// Copies the numbers of a freshly constructed record, so the reset values come from one place.
void ParameterInfo::resetNumbers() { copyNumbers(ParameterInfo()); }

void ParameterInfo::reset() {
  resetNumbers();
  clearListText();
  clearDisplayText();
}

void ParameterInfo::clear() {
  reset();
  clearName();
}

void ParameterInfo::setName(const char* text) {
  char* copy = copyText(text);  // copy first: text may be our own name
  free(name);
  name = copy;
}

void ParameterInfo::clearName() {
  free(name);
  name = nullptr;
}

void ParameterInfo::setListText(const char* text) {
  // Example: "Low|Mid|High" sets the range to 0..2. A single item "Low" leaves no list text and
  // does not change the range.
  char* copy = copyText(text);
  clearListText();
  if (!copy) return;
  StringList items;
  splitString(copy, "|", items);
  // With fewer than two items, the old list text is still cleared.
  if (items.size() < 2) {
    free(copy);
    return;
  }
  minValue = 0.0f;
  maxValue = static_cast<float>(items.size() - 1);
  listText = copy;
}

void ParameterInfo::clearListText() {
  free(listText);
  listText = nullptr;
}

void ParameterInfo::setDisplayText(const char* text) {
  // A text longer than kMaxDisplayText clears the display text, as if none were given.
  char* copy = text && strlen(text) <= kMaxDisplayText ? copyText(text) : nullptr;
  free(displayText);
  displayText = copy;
}

void ParameterInfo::clearDisplayText() {
  free(displayText);
  displayText = nullptr;
}

// Maps a plain value to 0..1 in place. Example: min 20, max 100 and value 60 give 0.5. An empty or
// reversed range leaves the value unchanged.
void ParameterInfo::pack01(float& value) const {
  switch (type) {
    case Continuous:
    case Stepped:
    case List:
      if (maxValue - minValue > 0.0f) value = (value - minValue) / (maxValue - minValue);
      break;
    case Boolean:
      packBool01(value);
      break;
    default:
      break;
  }
}

void ParameterInfo::unpack01(float& value) const {
  const float span = maxValue - minValue;
  switch (type) {
    case Continuous:
      if (span > 0.0f) value = span * value + minValue;
      break;
    case Stepped:
    case List:
      // Stepped and list values snap to whole steps from the minimum. Example: span 4 and value
      // 0.6 give min + floor(2.4 + 0.5) = min + 2.
      if (span > 0.0f) value = minValue + std::floor(span * value + 0.5f);
      break;
    case Boolean:
      unpackBool01(value);
      break;
    default:
      break;
  }
}

void ParameterInfo::packBool01(float& value) const {
  // A boolean packs to 0 only when it equals offset exactly, and to 1 for any other value.
  if (type == Boolean) value = value == offset ? 0.0f : 1.0f;
}

void ParameterInfo::unpackBool01(float& value) const {
  // Unpacking gives offset for 0 and factor for any other value, so offset and factor serve as the
  // off and on values.
  if (type == Boolean) value = value == 0.0f ? offset : factor;
}

void ParameterInfo::toString(char* buffer, float value, size_t size) const {
  // Writes nothing when the display mode is out of range, so the buffer may be left as it was.
  if (!buffer || size == 0 || displayMode < 0 || displayMode > kLastDisplayMode) return;
  const double v = value;
  switch (displayMode) {
    case 0:
      switch (type) {
        case Stepped:
          snprintf(buffer, size, "%d", roundToInt(v));
          return;
        case Boolean:
          writeText(buffer, size, value == 0.0f ? "False" : "True");
          return;
        case List: {
          if (!listText) return;
          StringList items;
          splitString(listText, "|", items);
          int item = roundToInt(v);
          // An index outside the list writes nothing.
          if (item < 0 || static_cast<size_t>(item) >= items.size()) return;
          writeText(buffer, size, items[item].c_str());
          return;
        }
        default:
          snprintf(buffer, size, "%f", v);
          return;
      }
    case 1:
      if (!displayText) break;
      formatWithText(buffer, size, displayText, static_cast<double>((value + offset) * factor));
      return;
    case 2:
      writeText(buffer, size, value < 0.5f ? "Off" : "On");
      return;
    case 3:
      writeText(buffer, size, value == 0.0f ? "Off" : "On");
      return;
    case 4:
      // Example: 0.25 gives " 50% L". Values from 0.49 through 0.51 show "C".
      if (value < 0.49f)
        snprintf(buffer, size, "%3.f%% L", std::fabs((v - 0.5) * 200.0));
      else if (value > 0.51f)
        snprintf(buffer, size, "%3.f%% R", (v - 0.5) * 200.0);
      else
        writeText(buffer, size, "C");
      return;
    case 5:
      if (value < 1e-6f)
        writeText(buffer, size, "-oo dB");
      else if (value == 1.0f)
        writeText(buffer, size, "0 dB");
      else
        snprintf(buffer, size, "%+3.f dB", 20.0 * std::log10(v));
      return;
    case 6:
      if (value < 1e-6f)
        writeText(buffer, size, "-oo dB");
      else if (value > 0.99999f)
        writeText(buffer, size, "0 dB");
      else
        snprintf(buffer, size, "%+3.f dB", 20.0 * std::log10(v * v));
      return;
    case 7:
      snprintf(buffer, size, "%03d", unitToMIDI7(value));
      return;
    case 8:
      snprintf(buffer, size, "%05d", bipolarToMIDI14(value));
      return;
    case 9: {
      if (!displayText) break;
      StringList items;
      splitString(displayText, "|", items);
      if (items.size() < 2) break;
      // Clamps the value to 0..1 and scales it by the item count. Example: with three items, 0.5
      // gives floor(1.5 + 0.5) = 2, and 1.0 gives 3, which is cut to the last item.
      double unit = std::fmin(std::fmax(v, 0.0), 1.0);
      size_t n = items.size();
      size_t item = static_cast<size_t>(std::floor(static_cast<double>(n) * unit + 0.5));
      if (item >= n) item = n - 1;
      writeText(buffer, size, items[item].c_str());
      return;
    }
    case 10:
      writeText(buffer, size, value == offset ? "Off" : "On");
      return;
    case 11:
      if (!displayText) break;
      formatWithText(buffer, size, displayText, static_cast<double>(value * factor + offset));
      return;
    case 12:
      writeText(buffer, size, displayText ? displayText : "");
      return;
  }
  snprintf(buffer, size, "%f", v);  // modes 1, 9 and 11 without a usable display text
}

// An unknown keyword yields 0, the default display mode.
uint32_t ParameterInfo::getDisplayModeFromText(const zvnstring& keyword) {
  for (const auto& entry : kDisplayKeywords)
    if (keyword == entry.keyword) return entry.mode;
  return 0;
}

// Leaves nameOut untouched for any value other than the four mode bits.
void ParameterInfo::getModeName(uint8_t mode, zvnstring& nameOut) {
  switch (mode) {
    case Replace: nameOut = "Replace"; break;
    case Offset: nameOut = "Offset"; break;
    case Accum: nameOut = "Accum"; break;
    case Scale: nameOut = "Scale"; break;
    default: break;
  }
}

void ParameterInfo::listModeBits(std::vector<uint8_t>& bits) {
  for (uint8_t bit : {Replace, Offset, Accum, Scale}) bits.push_back(bit);
}

void ParameterInfo::listFlagWordBits(std::vector<uint16_t>& bits) {
  // Lists the eleven single-bit values from 1 through 1024.
  for (int i = 0; i < 11; ++i) bits.push_back(static_cast<uint16_t>(1u << i));
}

void ParameterInfo::copyParameterMap(const std::map<uint16_t, ParameterInfo>& from,
                                     std::map<uint16_t, ParameterInfo>& to) {
  // Entries already in `to` are overwritten through operator=, and entries absent from `from` are
  // kept.
  for (const auto& [id, info] : from) to[id] = info;
}

}  // namespace zelvane
