// Reading a value back from the text that ParameterInfo::toString writes, mode by mode.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "ZVK/ParameterInfo.h"
#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

std::string trimmed(const char* text) {
  std::string result;
  trimWhitespace(text, result);
  return result;
}

bool sameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A number at the start of the text, read as everywhere else in the program: '.' or ','
// as the decimal mark, whatever the locale of the host. One beyond a double's range is
// none. `end` is where it ends.
bool leadingNumber(const std::string& text, double& number, const char*& end) {
  errno = 0;
  number = parseNumber(text.c_str(), &end);
  const bool overflow = errno == ERANGE && number != 0.0;
  return end != text.c_str() && !overflow && std::isfinite(number);
}

// A number that makes up the whole text.
bool wholeNumber(const std::string& text, double& number) {
  const char* end = nullptr;
  return leadingNumber(text, number, end) && trimmed(end).empty();
}

// The number in a text made with a one-conversion printf format: the format's fixed text
// around it may be there or not.
bool formattedNumber(const std::string& text, const char* format, double& number) {
  std::string prefix;
  const char* p = format;
  for (; *p; ++p) {
    if (*p != '%') {
      prefix += *p;
    } else if (p[1] == '%') {
      prefix += '%';
      ++p;
    } else {
      break;
    }
  }
  std::string rest = text;
  const std::string lead = trimmed(prefix.c_str());
  if (!lead.empty() && rest.size() >= lead.size() && sameText(rest.substr(0, lead.size()), lead))
    rest = trimmed(rest.c_str() + lead.size());
  const char* end = nullptr;
  return leadingNumber(rest, number, end);
}

// The index of the item equal to the text, or -1.
int itemIndex(const char* list, const std::string& text) {
  if (!list) return -1;
  StringList items;
  splitString(list, "|", items);
  for (size_t i = 0; i < items.size(); ++i)
    if (sameText(trimmed(items[i].c_str()), text)) return static_cast<int>(i);
  return -1;
}

// "On" and "Off" (1 and 0), whatever their case.
bool onOff(const std::string& text, bool& on) {
  if (sameText(text, "On")) return on = true, true;
  if (sameText(text, "Off")) return on = false, true;
  return false;
}

// A level in decibels, "-oo dB" for none; the number without " dB" too.
bool decibels(const std::string& text, double& db, bool& silent) {
  std::string number = text;
  if (number.size() >= 2 && sameText(number.substr(number.size() - 2), "dB"))
    number = trimmed(number.substr(0, number.size() - 2).c_str());
  silent = number == "-oo";
  return silent || wholeNumber(number, db);
}

}  // namespace

bool ParameterInfo::fromString(const char* text, float& value) const {
  if (!text) return false;
  const std::string t = trimmed(text);
  double number = 0.0;
  double result = 0.0;
  bool parsed = false;
  bool on = false;
  switch (displayMode) {
    case 0:
      if (type == Boolean) {
        if (sameText(t, "True") || sameText(t, "False")) {
          result = sameText(t, "True") ? 1.0 : 0.0;
          parsed = true;
        }
      } else if (type == List) {
        const int item = itemIndex(listText, t);
        if (item >= 0) result = item, parsed = true;
      }
      break;
    case 1:
    case 11:
      if (displayText && formattedNumber(t, displayText, number)) {
        if (displayMode == 1 && factor != 0.0f) result = number / factor - offset, parsed = true;
        if (displayMode == 11 && factor != 0.0f) result = (number - offset) / factor, parsed = true;
      }
      break;
    case 2:
    case 3:
      if (onOff(t, on)) result = on ? 1.0 : 0.0, parsed = true;
      break;
    case 4: {
      if (sameText(t, "C")) {
        result = 0.5, parsed = true;
      } else if (t.size() > 1) {
        const char side = static_cast<char>(std::toupper(static_cast<unsigned char>(t.back())));
        std::string amount = trimmed(t.substr(0, t.size() - 1).c_str());
        if (!amount.empty() && amount.back() == '%') amount.pop_back();
        if ((side == 'L' || side == 'R') && wholeNumber(trimmed(amount.c_str()), number))
          result = 0.5 + (side == 'L' ? -1.0 : 1.0) * std::fabs(number) / 200.0, parsed = true;
      }
      break;
    }
    case 5:
    case 6: {
      bool silent = false;
      if (decibels(t, number, silent)) {
        const double gain = silent ? 0.0 : std::pow(10.0, number / 20.0);
        result = displayMode == 5 ? gain : std::sqrt(gain);
        parsed = true;
      }
      break;
    }
    case 7:
      if (wholeNumber(t, number)) result = number / 127.0, parsed = true;
      break;
    case 8:
      if (wholeNumber(t, number)) result = (number - 8192.0) / 8192.0, parsed = true;
      break;
    case 9: {
      StringList items;
      if (displayText) splitString(displayText, "|", items);
      if (items.size() >= 2) {
        const int item = itemIndex(displayText, t);
        if (item >= 0) result = static_cast<double>(item) / static_cast<double>(items.size()), parsed = true;
      }
      break;
    }
    case 10:
      if (onOff(t, on)) result = on ? (factor != offset ? factor : maxValue) : offset, parsed = true;
      break;
    case 12:
      if (sameText(t, trimmed(displayText ? displayText : ""))) result = defaultValue, parsed = true;
      break;
    default:
      break;
  }
  // Any mode takes a bare number as the plain value itself.
  if (!parsed && wholeNumber(t, number)) result = number, parsed = true;
  if (!parsed || !std::isfinite(result)) return false;
  if (maxValue > minValue && type != Boolean)
    result = std::clamp(result, static_cast<double>(minValue), static_cast<double>(maxValue));
  value = static_cast<float>(result);
  return true;
}

}  // namespace zelvane
