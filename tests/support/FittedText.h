#pragma once
// What a text fitted to a room (zelvane::fittedMessage) must be, in the words of the
// tests that check it.
#include <cctype>
#include <string>

namespace testing_support {

// The mark of a name shortened to fit: "…".
inline const std::string kCutMark = "\xE2\x80\xA6";

// Whether a "\x", "\u" or "\U" in the text lacks the hex digits of its escape, as a cut
// inside one leaves it.
inline bool holdsABrokenEscape(const std::string& text) {
  for (size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 1)) {
    const char kind = at + 1 < text.size() ? text[at + 1] : '\0';
    const size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
    for (size_t k = 0; k < digits; ++k)
      if (at + 2 + k >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at + 2 + k]))) return true;
  }
  return false;
}

}  // namespace testing_support
