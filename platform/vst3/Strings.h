#pragma once
// UTF-16 text of the binary interface: conversion to and from UTF-8 and the
// bounded copies into fixed-size record fields. Any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "FUnknown.h"

namespace Steinberg {

// Number of code units before the terminating zero; 0 for null.
size_t strlen16(const TChar* text);

// UTF-8 to UTF-16 with surrogate pairs; an invalid sequence becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
// UTF-16 (zero-terminated, may be null) to UTF-8. A character outside the basic
// plane ends the text: the common library's conversion is reused.
std::string utf16ToUtf8(const TChar* text);

// Copies at most capacity - 1 units and a terminating zero (capacity > 0).
void copyString16(TChar* dest, size_t capacity, std::u16string_view text);
// Zero-fills the whole field, then copies at most capacity units: a text that
// fills the field has no terminating zero.
void fillString16(TChar* dest, size_t capacity, std::u16string_view text);
// Same rule for 8-bit fields (a bounded copy that pads with zeros).
void fillString8(char8* dest, size_t capacity, std::string_view text);
// Each byte becomes one code unit (0-255), at most capacity - 1 units and a zero.
void widenBytes(TChar* dest, size_t capacity, std::string_view bytes);

// An id as text: 32 upper-case hex digits, one pair per byte in memory order (which
// equals the four words printed as 8 digits each).
std::string idToText(const char* id);
// Reads exactly 32 hex digits (either case); false for anything else.
bool idFromText(std::string_view text, InterfaceId& id);

}  // namespace Steinberg
