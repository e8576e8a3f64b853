#include "ZVK/ShownText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

namespace zelvane {

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (1 to 4), or 0 when the byte
// there starts none: a stray continuation byte, an overlong form, a surrogate, a code
// point beyond U+10FFFF or a sequence cut short.
size_t sequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[i + k]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  return length;
}

// The code point of the well-formed sequence of `length` bytes at text[i].
uint32_t codePoint(std::string_view text, size_t i, size_t length) {
  static constexpr uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t point = static_cast<uint8_t>(text[i]) & kLeadBits[length];
  for (size_t k = 1; k < length; ++k) point = point << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
  return point;
}

struct CodePointRange {
  uint32_t first, last;
};

// Characters that act on the line that shows them instead of showing themselves.
constexpr CodePointRange kEscapedCharacters[] = {
    {0x00, 0x1F},      // C0 controls
    {0x7F, 0x9F},      // DEL and C1 controls: a terminal takes U+009B as a control sequence
    {0x200B, 0x200F},  // zero-width characters and direction marks
    {0x2028, 0x202E},  // line and paragraph separators (a new line in a box or a log), direction
                       // embeddings and overrides (a name shown reordered, its ending hidden)
    {0x2066, 0x2069},  // direction isolates
    {0xFEFF, 0xFEFF},  // zero-width no-break space
};

bool isEscaped(uint32_t point) {
  return std::any_of(std::begin(kEscapedCharacters), std::end(kEscapedCharacters),
                     [point](const CodePointRange& range) { return point >= range.first && point <= range.last; });
}

void appendEscape(std::string& shown, const char* format, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, format, value);
  shown += escape;
}

constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // "…"

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The length of what a cut must keep together at text[i]: an escape that shownText
// writes, a UTF-8 character, or else the one byte.
size_t unitLength(std::string_view text, size_t i) {
  if (text[i] == '\\' && i + 1 < text.size()) {
    const size_t digits = text[i + 1] == 'x' ? 2 : text[i + 1] == 'u' ? 4 : 0;
    const std::string_view hex = text.substr(i + 2, digits);
    if (digits && hex.size() == digits && std::all_of(hex.begin(), hex.end(), isHexDigit)) return 2 + digits;
  }
  return std::max<size_t>(1, sequenceLength(text, i));
}

// The end of the longest start of the text, of at most `bytes`, that cuts nothing apart.
size_t wholeStartEnd(std::string_view text, size_t bytes) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t next = end + unitLength(text, end);
    if (next > bytes) break;
    end = next;
  }
  return end;
}

// Where the longest end of the text, of at most `bytes`, that cuts nothing apart starts.
size_t wholeEndStart(std::string_view text, size_t bytes) {
  size_t start = 0;
  while (text.size() - start > bytes) start += unitLength(text, start);
  return start;
}

// The text in at most `bytes` (no fewer than the mark's): its start and its end around
// the mark. Of a name, these tell names apart (a track's number, the extension).
std::string shortenedInTheMiddle(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  const size_t kept = bytes - kCutMark.size();
  const std::string_view head = text.substr(0, wholeStartEnd(text, kept - kept / 2));
  const std::string_view tail = text.substr(wholeEndStart(text, kept - head.size()));
  return std::string(head).append(kCutMark).append(tail);
}

// Whether the byte at text[i] would continue a word that touches it: a letter, a digit,
// an underscore or a byte of a character beyond ASCII.
bool continuesAWord(std::string_view text, size_t i) {
  if (i >= text.size()) return false;
  const auto byte = static_cast<unsigned char>(text[i]);
  return byte >= 0x80 || byte == '_' || std::isalnum(byte) != 0;
}

// Where the message quotes the name: the places where it stands whole, apart from the
// words around it. Its bytes inside a longer word ("song" in "songs") are no quote of it.
std::vector<size_t> quotedPlaces(std::string_view message, std::string_view name) {
  std::vector<size_t> places;
  for (size_t at = message.find(name); at != std::string_view::npos;) {
    const bool whole = (at == 0 || !continuesAWord(message, at - 1)) && !continuesAWord(message, at + name.size());
    if (whole) places.push_back(at);
    at = message.find(name, whole ? at + name.size() : at + 1);
  }
  return places;
}

// The message with the name shortened alike at each of the places, in at most `bytes`;
// nothing when even the mark alone at each is too long.
std::optional<std::string> shortenedAt(std::string_view message, std::string_view name, std::span<const size_t> places,
                        size_t bytes) {
  const size_t rest = message.size() - places.size() * name.size();
  if (rest + places.size() * kCutMark.size() > bytes) return std::nullopt;
  const std::string shortened = shortenedInTheMiddle(name, (bytes - rest) / places.size());
  std::string result;
  size_t from = 0;
  for (const size_t at : places) {
    result.append(message.substr(from, at - from)).append(shortened);
    from = at + name.size();
  }
  return result.append(message.substr(from));
}

}  // namespace

std::string shownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = sequenceLength(text, i);
    if (length == 0) {
      appendEscape(shown, "\\x%02x", static_cast<uint8_t>(text[i]));
      ++i;
      continue;
    }
    const uint32_t point = codePoint(text, i, length);
    if (!isEscaped(point)) shown.append(text.substr(i, length));
    else appendEscape(shown, point < 0x80 ? "\\x%02x" : "\\u%04x", point);
    i += length;
  }
  return shown;
}

std::string_view utf8Prefix(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  // Back over continuation bytes to the start of the character that does not fit.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

bool quotesName(std::string_view text, std::string_view name) {
  return !name.empty() && !quotedPlaces(text, name).empty();
}

std::string fittedMessage(std::string_view message, std::string_view name, size_t bytes) {
  if (message.size() <= bytes) return std::string(message);
  const std::vector<size_t> places = name.empty() ? std::vector<size_t>() : quotedPlaces(message, name);
  if (!places.empty()) {
    // The first quote is the name's own place. A reason that quotes the name again keeps
    // that quote whole, unless shortening it too is the only way to keep the reason's words.
    if (auto fitted = shortenedAt(message, name, std::span(places).first(1), bytes)) return *fitted;
    if (auto fitted = shortenedAt(message, name, places, bytes)) return *fitted;
  }
  if (bytes < kCutMark.size()) return std::string(message.substr(0, wholeStartEnd(message, bytes)));
  // Our messages end in their reason, which a cut in the middle keeps the most of.
  return shortenedInTheMiddle(message, bytes);
}

}  // namespace zelvane
