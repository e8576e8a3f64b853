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

// Characters that act on the line that shows them instead of showing themselves, and
// characters that show nothing: every format character (general category Cf) and every
// other default-ignorable code point, reserved ones too, so that no name holds a
// character its reader cannot see. Ordered by code point.
constexpr CodePointRange kEscapedCharacters[] = {
    {0x00, 0x1F},        // C0 controls
    {0x7F, 0x9F},        // DEL and C1 controls: a terminal takes U+009B as a control sequence
    {0xAD, 0xAD},        // soft hyphen: a format character, seen only where a line breaks at it
    {0x34F, 0x34F},      // combining grapheme joiner
    {0x600, 0x605},      // Arabic number signs, which take the digits after them
    {0x61C, 0x61C},      // Arabic letter mark: a direction mark
    {0x6DD, 0x6DD},      // Arabic end of ayah
    {0x70F, 0x70F},      // Syriac abbreviation mark
    {0x890, 0x891},      // Arabic pound and piastre marks above
    {0x8E2, 0x8E2},      // Arabic disputed end of ayah
    {0x115F, 0x1160},    // Hangul choseong and jungseong fillers
    {0x17B4, 0x17B5},    // Khmer inherent vowels
    {0x180B, 0x180F},    // Mongolian variation selectors and vowel separator
    {0x200B, 0x200F},    // zero-width characters and direction marks
    {0x2028, 0x202E},    // line and paragraph separators (a new line in a box or a log), direction
                         // embeddings and overrides (a name shown reordered, its ending hidden)
    {0x2060, 0x206F},    // word joiner, invisible operators, direction isolates, deprecated formats
    {0x3164, 0x3164},    // Hangul filler
    {0xFE00, 0xFE0F},    // variation selectors: they stand for no character of their own
    {0xFEFF, 0xFEFF},    // zero-width no-break space
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF0, 0xFFFB},    // reserved ignorables, interlinear annotation
    {0x110BD, 0x110BD},  // Kaithi number sign
    {0x110CD, 0x110CD},  // Kaithi number sign above
    {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol beams, ties, slurs and phrases
    {0xE0000, 0xE0FFF},  // tag characters (a hidden text), variation selectors, reserved
};

// Ordered and apart, so that the range a point may lie in is found by halving.
static_assert(std::adjacent_find(std::begin(kEscapedCharacters), std::end(kEscapedCharacters),
                                 [](const CodePointRange& a, const CodePointRange& b) { return a.last >= b.first; }) ==
              std::end(kEscapedCharacters));

bool isEscaped(uint32_t point) {
  // Most of a name is printable ASCII.
  if (point >= 0x20 && point < 0x7F) return false;
  // The first range that starts beyond the point: the one before it may hold it.
  const auto after = std::upper_bound(std::begin(kEscapedCharacters), std::end(kEscapedCharacters), point,
                                      [](uint32_t p, const CodePointRange& range) { return p < range.first; });
  return after != std::begin(kEscapedCharacters) && point <= std::prev(after)->last;
}

void appendEscape(std::string& shown, const char* format, unsigned value) {
  char escape[16];
  std::snprintf(escape, sizeof escape, format, value);
  shown += escape;
}

constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // "…"

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The length of what a cut must keep together at text[i]: an escape that shownText
// writes, a UTF-8 character, or else the one byte.
size_t unitLength(std::string_view text, size_t i) {
  if (text[i] == '\\' && i + 1 < text.size()) {
    const size_t digits = text[i + 1] == 'x' ? 2 : text[i + 1] == 'u' ? 4 : text[i + 1] == 'U' ? 8 : 0;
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

// Whether each byte of the text begins what a cut keeps together (an escape, a UTF-8
// character): a name read from the message begins and ends only there.
std::vector<bool> unitStarts(std::string_view text) {
  std::vector<bool> starts(text.size() + 1, false);
  for (size_t at = 0; at < text.size(); at += unitLength(text, at)) starts[at] = true;
  starts[text.size()] = true;
  return starts;
}

// Where the message quotes the name: the places where it stands whole, apart from the
// words around it. Its bytes inside a longer word ("song" in "songs") are no quote of it,
// nor are those inside an escape ("u202e…" in "\u202e…", whose backslash stands apart).
std::vector<size_t> quotedPlaces(std::string_view message, std::string_view name, const std::vector<bool>& starts) {
  std::vector<size_t> places;
  for (size_t at = message.find(name); at != std::string_view::npos;) {
    const size_t end = at + name.size();
    const bool whole = (at == 0 || !continuesAWord(message, at - 1)) && !continuesAWord(message, end) &&
                       starts[at] && starts[end];
    if (whole) places.push_back(at);
    at = message.find(name, whole ? end : at + 1);
  }
  return places;
}

// A name where the message quotes it.
struct Quote {
  size_t at;
  size_t name;  // its index among the names
};

// Where the names stand in the message, in the message's order: each name's own place
// (where it is first quoted) or every place it is quoted, apart from the places of the
// names before it, so that each gives way in a place of its own.
std::vector<Quote> quotesOf(std::string_view message, std::span<const std::string_view> names, bool everywhere) {
  const std::vector<bool> starts = unitStarts(message);
  std::vector<Quote> quotes;
  const auto clear = [&](size_t at, size_t size) {
    return std::none_of(quotes.begin(), quotes.end(), [&](const Quote& taken) {
      return at < taken.at + names[taken.name].size() && taken.at < at + size;
    });
  };
  for (size_t k = 0; k < names.size(); ++k) {
    if (names[k].empty()) continue;
    std::vector<Quote> ofName;
    for (const size_t at : quotedPlaces(message, names[k], starts)) {
      if (!clear(at, names[k].size())) continue;
      ofName.push_back({at, k});
      if (!everywhere) break;
    }
    quotes.insert(quotes.end(), ofName.begin(), ofName.end());
  }
  std::sort(quotes.begin(), quotes.end(), [](const Quote& a, const Quote& b) { return a.at < b.at; });
  return quotes;
}

// The message with each quoted name shortened alike wherever it is quoted, in at most
// `bytes`; nothing when even the mark alone in each place is too long. The names share
// the room: those shorter than an equal share stay whole, the others are cut to it.
std::optional<std::string> shortenedAt(std::string_view message, std::span<const std::string_view> names,
                                       std::span<const Quote> quotes, size_t bytes) {
  std::vector<size_t> count(names.size(), 0);
  size_t quotedBytes = 0;
  for (const Quote& quote : quotes) {
    ++count[quote.name];
    quotedBytes += names[quote.name].size();
  }
  const size_t rest = message.size() - quotedBytes;
  if (rest + quotes.size() * kCutMark.size() > bytes) return std::nullopt;
  // The most bytes a quote keeps: from the shortest name on, one that fits an equal share
  // of the room left stays whole; the share left then is each longer one's.
  std::vector<size_t> bySize;
  for (size_t k = 0; k < names.size(); ++k)
    if (count[k]) bySize.push_back(k);
  std::sort(bySize.begin(), bySize.end(), [&](size_t a, size_t b) { return names[a].size() < names[b].size(); });
  size_t room = bytes - rest, quotesLeft = quotes.size(), share = SIZE_MAX;
  for (const size_t k : bySize) {
    if (names[k].size() > room / quotesLeft) {
      share = room / quotesLeft;
      break;
    }
    room -= names[k].size() * count[k];
    quotesLeft -= count[k];
  }
  std::vector<std::string> shortened(names.size());
  for (const size_t k : bySize) shortened[k] = shortenedInTheMiddle(names[k], std::min(names[k].size(), share));
  std::string result;
  size_t from = 0;
  for (const Quote& quote : quotes) {
    result.append(message.substr(from, quote.at - from)).append(shortened[quote.name]);
    from = quote.at + names[quote.name].size();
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
    else appendEscape(shown, point < 0x80 ? "\\x%02x" : point <= 0xFFFF ? "\\u%04x" : "\\U%08x", point);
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

bool wellFormedUTF8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = sequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool quotesName(std::string_view text, std::string_view name) {
  return !name.empty() && !quotedPlaces(text, name, unitStarts(text)).empty();
}

std::string fittedMessage(std::string_view message, std::string_view name, size_t bytes) {
  return fittedMessageQuoting(message, std::span(&name, 1), bytes);
}

std::string fittedMessageQuoting(std::string_view message, std::span<const std::string_view> names, size_t bytes) {
  if (message.size() <= bytes) return std::string(message);
  // The first quote of each name is its own place. A reason that quotes a name again
  // keeps that quote whole, unless shortening it too is the only way to keep the reason's
  // words.
  for (const bool everywhere : {false, true}) {
    const std::vector<Quote> quotes = quotesOf(message, names, everywhere);
    if (quotes.empty()) break;
    if (auto fitted = shortenedAt(message, names, quotes, bytes)) return *fitted;
  }
  if (bytes < kCutMark.size()) return std::string(message.substr(0, wholeStartEnd(message, bytes)));
  // Our messages end in their reason, which a cut in the middle keeps the most of.
  return shortenedInTheMiddle(message, bytes);
}

}  // namespace zelvane
