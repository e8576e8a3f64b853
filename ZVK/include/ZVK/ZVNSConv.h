#pragma once
// Conversion of text in other encodings (UTF-16/32, Western single-byte, code page 437,
// Shift-JIS) into the system's UTF-8 strings, byte-order marks and a coarse encoding
// guess. Pure functions; any thread.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ZVK/zvnstring.h"

namespace zelvane {

enum ZVNSConvEncoding : uint32_t {
  UTF8 = 0,
  UTF16BE = 1,
  UTF16LE = 2,
  UTF32BE = 3,
  UTF32LE = 4,
  UTF7 = 5,
  UTF1 = 6,
  UTF_EBCDIC = 7,
  SCSU = 8,
  BOCU1 = 9,
  UNKNOWN_8BIT = 10,
  ASCII = 11,
  WINDOWS_LATIN = 12,
  CP_ACP = WINDOWS_LATIN,
  OEM = 13,  // code page 437
  SHIFT_JIS = 14,  // as Japanese Windows writes it (code page 932)
};

const char* ZVNSConvEncodingName(const ZVNSConvEncoding& encoding);

// `bytes` must hold at least 4 readable bytes.
bool ZVNSConvDetectBOM(const uint8_t* bytes, ZVNSConvEncoding& encoding, uint32_t& length);
bool ZVNSConvDetectFileBOM(const zvnstring& path, ZVNSConvEncoding& encoding, uint32_t& length);

// UTF-16 to UTF-8; a high surrogate ends the conversion (pairs are not combined).
zvnstring ZVNSConvCrudeUTF16_TO_UTF8(const std::u16string& text);
zvnstring ZVNSConvUTF16_TO_UTF8(const std::u16string& text);
zvnstring ZVNSConvUTF16Ptr_TO_UTF8(const char16_t* text);
// Each value is cut to 16 bits first; `text` must not be null.
zvnstring ZVNSConvCrudeUTF32_TO_UTF8(const char32_t* text);

zvnstring ZVNSConvToUTF8(const zvnstring& text, ZVNSConvEncoding encoding);
zvnstring ZVNSConvBytesToUTF8(size_t length, const void* bytes, ZVNSConvEncoding encoding);
zvnstring ZVNSConvCStringToUTF8(const char* text, ZVNSConvEncoding encoding);
zvnstring ZVNSConvCopyUTF8(const zvnstring& text);
// False, leaving `text` alone, when the bytes are not Shift-JIS of code page 932 (a lead
// byte without its second byte, a pair that names no character) or no converter for it
// is installed.
bool ZVNSConvShiftJISToUTF8(std::string_view bytes, zvnstring& text);

ZVNSConvEncoding ZVNSConvGuessEncoding(const uint8_t* bytes, size_t length, uint32_t& markLength,
                                       zvnstring* log);

}  // namespace zelvane
