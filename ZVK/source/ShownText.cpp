#include "ZVK/ShownText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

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

size_t occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::string replaced(std::string_view text, std::string_view part, std::string_view by) {
  std::string result;
  size_t from = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, from)) {
    result.append(text.substr(from, at - from)).append(by);
    from = at + part.size();
  }
  return result.append(text.substr(from));
}

}  // namespace

std::string shownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = sequenceLength(text, i);
    const auto lead = static_cast<uint8_t>(text[i]);
    if (length == 0) {
      appendEscape(shown, "\\x%02x", lead);
      ++i;
      continue;
    }
    if (length == 1 && (lead < 0x20 || lead == 0x7F)) {
      appendEscape(shown, "\\x%02x", lead);
    } else if (length == 2 && lead == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0) {
      // U+0080 to U+009F: a terminal takes U+009B as the start of a control sequence.
      appendEscape(shown, "\\u%04x", static_cast<uint8_t>(text[i + 1]));
    } else {
      shown.append(text.substr(i, length));
    }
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

std::string fittedMessage(std::string_view message, std::string_view name, size_t bytes) {
  if (message.size() <= bytes) return std::string(message);
  const size_t count = name.empty() ? 0 : occurrences(message, name);
  const size_t rest = message.size() - count * name.size();
  if (count > 0 && rest + count * kCutMark.size() <= bytes)
    return replaced(message, name, shortenedInTheMiddle(name, (bytes - rest) / count));
  if (bytes < kCutMark.size()) return std::string(message.substr(0, wholeStartEnd(message, bytes)));
  // Our messages end in their reason, which a cut in the middle keeps the most of.
  return shortenedInTheMiddle(message, bytes);
}

}  // namespace zelvane
