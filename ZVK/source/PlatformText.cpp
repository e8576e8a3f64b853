// Path texts and string helpers of the platform tools.
#include <cctype>
#include <string_view>

#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

// Returns whichever of the last '/' and the last '\\' comes later, or npos when neither occurs, so
// mixed separators both count: in "a\\b/c" the slash at 3 beats the backslash at 1.
size_t lastSeparator(const zvnstring& path) {
  size_t slash = path.rfind('/');
  size_t backslash = path.rfind('\\');
  if (slash == zvnstring::npos) return backslash;
  if (backslash == zvnstring::npos) return slash;
  return slash > backslash ? slash : backslash;
}

// Appends the pieces between separators to what the list already holds, so "a,,b" split at ","
// adds "a", "", "b", and a trailing separator adds a final empty piece. A text without the
// separator is added whole only when the list starts empty.
template <class Char>
void splitRange(std::basic_string_view<Char> text, std::basic_string_view<Char> separator,
                std::vector<std::basic_string<Char>>& list) {
  size_t at = text.find(separator);
  if (at != std::basic_string_view<Char>::npos) {
    size_t start = 0;
    while (at != std::basic_string_view<Char>::npos) {
      list.emplace_back(text.substr(start, at - start));
      start = at + separator.size();
      at = text.find(separator, start);
    }
    list.emplace_back(text.substr(start));
  }
  if (list.empty()) list.emplace_back(text);
}

template <class Char>
void replaceAllIn(const std::basic_string<Char>& text, std::basic_string<Char>& result,
                  const std::basic_string<Char>& from, const std::basic_string<Char>& to) {
  // The pieces are taken from text before result is written, so text and result may be the same
  // string, as escapeXML passes them.
  std::vector<std::basic_string<Char>> pieces;
  splitRange<Char>(text, from, pieces);
  // A single piece equal to the text means the text never holds the searched string, so it is
  // copied unchanged.
  if (pieces.size() == 1 && pieces[0] == text) {
    result = text;
    return;
  }
  std::basic_string<Char> joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) joined += to;
    joined += pieces[i];
  }
  result = std::move(joined);
}

template <class String>
void replaceBackslashes(String& text) {
  for (auto& c : text)
    if (c == '\\') c = '/';
}

template <class String>
void eraseLineBreaks(String& text) {
  // Removes every CR and LF byte anywhere in the text, not only at its ends.
  std::erase_if(text, [](auto c) { return c == '\r' || c == '\n'; });
}

}  // namespace

// Only a leading '/' makes a path absolute; an empty path and one starting with a backslash count
// as relative.
bool isRelativePath(const zvnstring& path) { return path.empty() || path[0] != '/'; }

zvnstring getFileExtension(const zvnstring& path) {
  // The last dot is searched in the whole path, directories included: "dir.d/file" gives "d/file".
  size_t dot = path.rfind('.');
  return dot == zvnstring::npos ? zvnstring() : path.substr(dot + 1);
}

zvnstring removeFileExtension(const zvnstring& path) {
  // Like getFileExtension, a dot in a directory name counts: "dir.d/file" gives "dir".
  size_t dot = path.rfind('.');
  return dot == zvnstring::npos ? path : path.substr(0, dot);
}

zvnstring getFileName(const zvnstring& path) {
  size_t at = lastSeparator(path);
  // A path ending in a separator, such as "a/b/", gives an empty name.
  return at == zvnstring::npos ? path : path.substr(at + 1);
}

zvnstring getDirectoryName(const zvnstring& path) {
  if (path.empty()) return {};
  size_t at = lastSeparator(path);
  // A bare name gives ".", while "/file" gives an empty string, because the separator sits at
  // index 0.
  return at == zvnstring::npos ? zvnstring(".") : path.substr(0, at);
}

void sanitizeFileName(zvnstring& text) {
  // Everything from the first embedded NUL on is dropped before the remaining bytes are checked.
  size_t zero = text.find('\0');
  if (zero != zvnstring::npos) text.resize(zero);
  for (auto& c : text) {
    switch (c) {
      case '\\': case '/': case '*': case '?': case '>': case '<': case '|': case ':': case ' ':
        c = '_';
        break;
      default:
        break;
    }
  }
}

void makeForwardSlashes(const zvnstring& text, zvnstring& result) {
  result = text;
  replaceBackslashes(result);
}

void assignForwardSlashes(const char* text, zvnstring& result) {
  // A null pointer yields an empty result instead of a string built from it.
  result = text ? text : "";
  replaceBackslashes(result);
}

void makeForwardSlashesWide(const zvnwstring& text, zvnwstring& result) {
  result = text;
  replaceBackslashes(result);
}

void removeLineBreaks(zvnstring& text) { eraseLineBreaks(text); }

void removeLineBreaksWide(zvnwstring& text) { eraseLineBreaks(text); }

void trimLeadingSpaces(const zvnstring& text, zvnstring& result) {
  // Only the space character is trimmed here, not tabs; an all-space text gives an empty result.
  size_t first = text.find_first_not_of(' ');
  result = first == zvnstring::npos ? zvnstring() : text.substr(first);
}

void trimTrailingSpaces(const zvnstring& text, zvnstring& result) {
  size_t last = text.find_last_not_of(' ');
  result = last == zvnstring::npos ? zvnstring() : text.substr(0, last + 1);
}

void trimWhitespace(const zvnstring& text, zvnstring& result) {
  // Every byte up to 32 counts as blank, so tabs, line breaks and other control bytes are trimmed
  // too. The cast keeps bytes of 128 and above from counting as blank.
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t begin = 0, end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  result = text.substr(begin, end - begin);
}

void toLowerCase(const zvnstring& text, zvnstring& result) {
  result = text;
  // The cast keeps bytes above 127 from reaching tolower as negative values; the conversion
  // follows the current C locale.
  for (auto& c : result) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
}

void toUpperCase(const zvnstring& text, zvnstring& result) {
  result = text;
  for (auto& c : result) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
}

void splitString(const zvnstring& text, const zvnstring& separator, StringList& list) {
  splitRange<char>(text, separator, list);
}

void splitStringView(size_t length, const char* text, size_t separatorLength,
                     const char* separator, StringList& list) {
  // The lengths are given explicitly, so both texts may hold NUL bytes.
  splitRange<char>({text, length}, {separator, separatorLength}, list);
}

void splitWideString(const zvnwstring& text, const zvnwstring& separator, WideStringList& list) {
  splitRange<char32_t>(text, separator, list);
}

void splitWideStringView(size_t length, const char32_t* text, size_t separatorLength,
                         const char32_t* separator, WideStringList& list) {
  splitRange<char32_t>({text, length}, {separator, separatorLength}, list);
}

void replaceAll(const zvnstring& text, zvnstring& result, const zvnstring& from,
                const zvnstring& to) {
  replaceAllIn(text, result, from, to);
}

void replaceAllWide(const zvnwstring& text, zvnwstring& result, const zvnwstring& from,
                    const zvnwstring& to) {
  replaceAllIn(text, result, from, to);
}

zvnstring escapeXML(const zvnstring& text) {
  // The ampersand goes first so that the entities written later are not escaped again.
  static const char* const entities[][2] = {
      {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"}};
  zvnstring result = text;
  // Each pass reads and writes the same string, which replaceAllIn allows.
  for (const auto& entity : entities) replaceAll(result, result, entity[0], entity[1]);
  return result;
}

// CR, LF and CRLF each end a line. A NUL that is the very last byte is dropped, and a nonzero
// skipEmpty drops empty lines. The result is false when no line is kept, as with "\n\n" and
// skipEmpty set.
bool splitLines(const zvnstring& text, StringList& lines, int skipEmpty) {
  lines.clear();
  if (text.empty()) return true;
  zvnstring current;
  auto endLine = [&] {
    if (!current.empty() || !skipEmpty) lines.push_back(current);
    current.clear();
  };
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == '\n') {
      endLine();
    } else if (c == '\r') {
      endLine();
      if (i + 1 < n && text[i + 1] == '\n') ++i;
    } else if (!(c == '\0' && i + 1 == n)) {
      current.push_back(c);
    }
  }
  // A last line without a break is closed here; after a trailing break nothing more is added, so
  // "a\n" gives just "a".
  char last = text[n - 1];
  if (last != '\n' && last != '\r') endLine();
  return !lines.empty();
}

// Adds n/4096, n/16384 and 11 to n: for n = 65536 the bound is 65536 + 16 + 4 + 11 = 65567.
uint64_t maxCompressedSize(uint64_t n) { return n + (n >> 12) + (n >> 14) + 11; }

}  // namespace zelvane
