// The engine's preset text: an XML-like file whose target element for this instrument
// lists the parameters as <Param id="n" value="v"/>. Only the patch fields are read,
// by a plain text scan that stops at the first parameter out of id order.
#include <algorithm>
#include <cstdint>

#include "instrument/FMPatch.h"

namespace {

constexpr std::string_view kTarget = "<Target name=\"com.Zelvane.Emulator.MD\">";
constexpr std::string_view kParamId = "Param id=\"";
constexpr std::string_view kValue = "value=\"";

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A decimal integer at text[pos] as "%d" reads one: blanks, a sign, at least one digit.
// On success pos moves past the digits; a value beyond 32 bits holds just past int32.
bool readInteger(std::string_view text, size_t& pos, int64_t& value) {
  size_t i = pos;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t digitsStart = i;
  int64_t magnitude = 0;
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min(magnitude * 10 + (text[i] - '0'), kLimit);
  if (i == digitsStart) return false;
  value = negative ? -magnitude : magnitude;
  pos = i;
  return true;
}

// Moves pos just past the next occurrence of token; false when there is none.
bool skipPast(std::string_view text, std::string_view token, size_t& pos) {
  size_t found = text.find(token, pos);
  if (found == std::string_view::npos) return false;
  pos = found + token.size();
  return true;
}

}  // namespace

void FMPatch::readCadenzoPreset(std::string_view text) {
  size_t pos = 0;
  if (!skipPast(text, kTarget, pos)) return;
  for (int i = 0; i < kFieldCount; ++i) {
    field(i) = 0;
    int64_t id = 0;
    if (!skipPast(text, kParamId, pos) || !readInteger(text, pos, id) || id != i) return;
    int64_t value = 0;
    if (skipPast(text, kValue, pos)) readInteger(text, pos, value);
    field(i) = clampToRange(i, value);
  }
}
