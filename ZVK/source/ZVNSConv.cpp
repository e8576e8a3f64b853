// Text-encoding conversion into UTF-8.
#include "ZVK/ZVNSConv.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>

#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

const char* const kEncodingNames[16] = {
    "UTF8",  "UTF16BE", "UTF16LE",    "UTF32BE", "UTF32LE",      "UTF7",  "UTF1",
    "UTF_EBCDIC", "SCSU", "BOCU1", "UNKNOWN_8BIT", "ASCII", "WINDOWS_LATIN/CP_ACP", "OEM",
    "SHIFT_JIS", ""};

// signature holds length meaningful bytes; the rest is zero.
struct ByteOrderMark {
  ZVNSConvEncoding encoding;
  uint8_t signature[4];
  uint32_t length;
};

// Order matters: the UTF-32 LE mark begins with the UTF-16 LE mark.
const ByteOrderMark kMarks[] = {
    {UTF8, {0xEF, 0xBB, 0xBF}, 3},          {UTF16BE, {0xFE, 0xFF}, 2},
    {UTF32LE, {0xFF, 0xFE, 0x00, 0x00}, 4}, {UTF16LE, {0xFF, 0xFE}, 2},
    {UTF32BE, {0x00, 0x00, 0xFE, 0xFF}, 4}, {UTF7, {0x2B, 0x2F, 0x76}, 3},
    {UTF1, {0xF7, 0x64, 0x4C}, 3},          {UTF_EBCDIC, {0xDD, 0x73, 0x66, 0x73}, 4},
    {SCSU, {0x0E, 0xFE, 0xFF}, 3},          {BOCU1, {0xFB, 0xEE, 0x28}, 3},
};

// Code page 437: the display symbols for 0x01-0x1F, ASCII, then the IBM PC upper half.
const char16_t kCodePage437[] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20-0x7F
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A,
    0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035,
    0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B,
    0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056,
    0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C,
    0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    // 0x80-0xFF
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// Guards the table length, since bytes index it directly with 0 to 255.
static_assert(sizeof kCodePage437 / sizeof kCodePage437[0] == 256);

// Encodes one UTF-16 unit as one to three UTF-8 bytes: 0x00E9 gives C3 A9 and 0x2500 gives E2 94
// 80. Each unit is encoded alone, so surrogate pairs are not combined.
void appendUnit(zvnstring& out, char16_t u) {
  if (u <= 0x7F) {
    out.push_back(static_cast<char>(u));
  } else if (u <= 0x7FF) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

// The mask keeps any value inside the sixteen names; values above 15 wrap onto lower ones.
const char* ZVNSConvEncodingName(const ZVNSConvEncoding& encoding) {
  return kEncodingNames[encoding & 0x0F];
}

// Returns the first mark in kMarks that matches. The caller must pass at least four readable
// bytes, because a four-byte mark may be compared.
bool ZVNSConvDetectBOM(const uint8_t* bytes, ZVNSConvEncoding& encoding, uint32_t& length) {
  for (const auto& mark : kMarks) {
    if (memcmp(bytes, mark.signature, mark.length) == 0) {
      encoding = mark.encoding;
      length = mark.length;
      return true;
    }
  }
  return false;
}

bool ZVNSConvDetectFileBOM(const zvnstring& path, ZVNSConvEncoding& encoding, uint32_t& length) {
  FILE* file = openRegularFileStream(path, "rb");
  if (!file) return false;
  uint8_t head[4];
  // If fewer than four bytes are read, no mark is reported, even for a shorter file that starts
  // with one.
  size_t got = fread(head, 1, sizeof head, file);
  fclose(file);
  return got == sizeof head && ZVNSConvDetectBOM(head, encoding, length);
}

// Stops at the first high surrogate and keeps what came before; every other unit, including a lone
// low surrogate, is encoded by appendUnit.
zvnstring ZVNSConvCrudeUTF16_TO_UTF8(const std::u16string& text) {
  zvnstring out;
  for (char16_t u : text) {
    if (isHighSurrogate(u)) break;
    appendUnit(out, u);
  }
  return out;
}

zvnstring ZVNSConvUTF16_TO_UTF8(const std::u16string& text) {
  return ZVNSConvCrudeUTF16_TO_UTF8(text);
}

zvnstring ZVNSConvUTF16Ptr_TO_UTF8(const char16_t* text) {
  if (!text) return {};
  return ZVNSConvCrudeUTF16_TO_UTF8(std::u16string(text));
}

// text must be non-null and end with a zero; each code point keeps only its low 16 bits before the
// UTF-16 pass.
zvnstring ZVNSConvCrudeUTF32_TO_UTF8(const char32_t* text) {
  std::u16string units;
  for (; *text; ++text) units.push_back(static_cast<char16_t>(*text & 0xFFFF));
  return ZVNSConvCrudeUTF16_TO_UTF8(units);
}

zvnstring ZVNSConvToUTF8(const zvnstring& text, ZVNSConvEncoding encoding) {
  // Each byte is taken as the code point of the same value, so 0xE9 becomes C3 A9.
  if (encoding == WINDOWS_LATIN) {
    zvnstring out;
    for (char c : text) appendUnit(out, static_cast<unsigned char>(c));
    return out;
  }
  if (encoding == OEM) {
    // Each byte is looked up in the code page 437 table, and the units then go through the UTF-16
    // conversion.
    std::u16string units;
    for (char c : text) units.push_back(kCodePage437[static_cast<unsigned char>(c)]);
    return ZVNSConvCrudeUTF16_TO_UTF8(units);
  }
  return text;  // UTF-8, ASCII and everything else pass through unchecked
}

zvnstring ZVNSConvBytesToUTF8(size_t length, const void* bytes, ZVNSConvEncoding encoding) {
  // A zero length returns empty before bytes is read.
  if (length == 0) return {};
  return ZVNSConvToUTF8(zvnstring(static_cast<const char*>(bytes), length), encoding);
}

zvnstring ZVNSConvCStringToUTF8(const char* text, ZVNSConvEncoding encoding) {
  if (!text) return {};
  return ZVNSConvToUTF8(zvnstring(text), encoding);
}

zvnstring ZVNSConvCopyUTF8(const zvnstring& text) { return text; }

// Through the C library's converter, which refuses what code page 932 does not assign.
bool ZVNSConvShiftJISToUTF8(std::string_view bytes, zvnstring& text) {
  const iconv_t converter = iconv_open("UTF-8", "CP932");
  // iconv_open signals failure with (iconv_t)-1, which also happens when the system has no CP932
  // converter.
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // A character of one or two bytes becomes at most three.
  zvnstring converted(bytes.size() * 3, '\0');
  // iconv takes a non-const pointer; it advances in and out and lowers both counts as it converts.
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* out = converted.data();
  size_t outLeft = converted.size();
  // Success needs iconv to report no error and to have consumed all input; the unused tail of the
  // buffer is then cut off.
  const bool whole = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(converter);
  if (!whole) return false;
  converted.resize(converted.size() - outLeft);
  text = std::move(converted);
  return true;
}

// A mark is looked for only when there are more than four bytes; markLength tells the caller how
// many bytes to skip. Empty input, or input with no byte at or above 0x80, is ASCII.
ZVNSConvEncoding ZVNSConvGuessEncoding(const uint8_t* bytes, size_t length, uint32_t& markLength,
                                       zvnstring* log) {
  markLength = 0;
  if (length > 4) {
    ZVNSConvEncoding marked;
    uint32_t markBytes;
    if (ZVNSConvDetectBOM(bytes, marked, markBytes)) {
      markLength = markBytes;
      return marked;
    }
  }
  size_t first = 0;
  while (first < length && bytes[first] < 0x80) ++first;
  if (first == length) return ASCII;
  if (log) {
    char text[96];
    // Logs the offset and value of the first non-ASCII byte.
    snprintf(text, sizeof text, "Binary detected! off:%lu = %d", static_cast<unsigned long>(first),
             bytes[first]);
    *log += text;
  }
  // Any byte at or above 0xC0 followed by one at or above 0x80 is taken as UTF-8. For the four
  // bytes 61 62 C3 A9, no mark check runs, first is 2, the log reads off:2 = 195, and C3 A9
  // returns UTF8.
  for (size_t i = 0; i + 1 < length; ++i) {
    if (bytes[i] >= 0xC0 && bytes[i + 1] >= 0x80) {
      if (log) *log += " brute force detected UTF-8!\n";
      return UTF8;
    }
  }
  // Non-ASCII input with no such pair falls back to WINDOWS_LATIN.
  if (log) *log += " Exhausted heuristics! Will use WINDOWS LATIN encoding!\n";
  return WINDOWS_LATIN;
}

}  // namespace zelvane
