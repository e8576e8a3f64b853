/*
 * Provides the text helpers for the plug-in code: UTF-8 to UTF-16 conversion with a strict
 * decoder, bounded copies into fixed char16 and char8 fields, and a 32-digit hex form for 16-byte
 * ids.
 */
#include "Strings.h"

#include <algorithm>

#include "ZVK/ZVNSConv.h"

namespace Steinberg {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; advances i past what it used.
char32_t decodeUtf8(std::string_view text, size_t& i) {
  // ASCII bytes pass through as one code point each.
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int more = 0;
  char32_t cp = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    more = 1, cp = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, cp = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3, cp = lead & 0x07, least = 0x10000;
  } else {
    // Continuation bytes and bytes of 0xF8 or higher cannot start a sequence; only that one byte
    // is consumed.
    return kReplacement;
  }
  for (int k = 0; k < more; ++k) {
    if (i >= text.size()) return kReplacement;
    const auto next = static_cast<unsigned char>(text[i]);
    // i is not advanced here, so the offending byte is read again as the start of the next
    // sequence.
    if ((next & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (next & 0x3F);
    ++i;
  }
  // Rejects overlong forms, values above U+10FFFF and surrogates. Example: C0 80 decodes to 0,
  // which is below 0x80, so it becomes U+FFFD.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

}  // namespace

size_t strlen16(const TChar* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // No UTF-8 sequence yields more UTF-16 units than it has bytes, so this reserves enough
  // capacity.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = decodeUtf8(text, i);
    if (cp >= 0x10000) {
      // Example: U+1F600 minus 0x10000 is 0xF600, which gives the units 0xD83D and 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16ToUtf8(const TChar* text) { return zelvane::ZVNSConvUTF16Ptr_TO_UTF8(text); }

void copyString16(TChar* dest, size_t capacity, std::u16string_view text) {
  // capacity must be at least 1; longer text is cut to capacity - 1 units so the terminating zero
  // always fits.
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, dest);
  dest[n] = 0;
}

void fillString16(TChar* dest, size_t capacity, std::u16string_view text) {
  // The whole field is zeroed first; a text of capacity units or more leaves no terminating zero.
  std::fill_n(dest, capacity, TChar(0));
  std::copy_n(text.data(), std::min(text.size(), capacity), dest);
}

void fillString8(char8* dest, size_t capacity, std::string_view text) {
  std::fill_n(dest, capacity, char8(0));
  std::copy_n(text.data(), std::min(text.size(), capacity), dest);
}

void widenBytes(TChar* dest, size_t capacity, std::string_view bytes) {
  const size_t n = std::min(bytes.size(), capacity - 1);
  // Bytes 0x80..0xFF become U+0080..U+00FF.
  for (size_t i = 0; i < n; ++i) dest[i] = static_cast<unsigned char>(bytes[i]);
  dest[n] = 0;
}

std::string idToText(const char* id) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  // Reads exactly 16 bytes and writes two uppercase digits per byte, high nibble first.
  for (int i = 0; i < 16; ++i) {
    const auto byte = static_cast<unsigned char>(id[i]);
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

bool idFromText(std::string_view text, InterfaceId& id) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (text.size() != 32) return false;
  InterfaceId parsed{};
  for (size_t i = 0; i < 16; ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed[i] = static_cast<char>(high << 4 | low);
  }
  // id is written only after all 32 digits have parsed, so a failed parse leaves it unchanged.
  id = parsed;
  return true;
}

}  // namespace Steinberg
