// Locale-independent number reading and writing of the platform tools.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>

#include "ZVK/PlatformTools.h"

namespace zelvane {

namespace {

constexpr double kSmallest = 2.2250738585072014e-308;
constexpr double kLargest = 1.7976931348623157e308;
constexpr double kOverflowValue = 4294967295.0;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Scales by 10^exponent one step at a time, as the reader always has; stops as soon as
// the value is 0 or leaves the double range, so huge exponents end quickly. A mantissa
// that is already infinite (more than 308 digits) stays infinite: scaling it down would
// never bring it back into the range.
double applyExponent(double value, int exponent, bool negative) {
  if (value == 0.0 && !negative) return value;
  if (negative && std::isinf(value)) return value;
  for (int i = 0; i < exponent; ++i) {
    if (negative) {
      value *= 0.1;
      if (value < kSmallest) {
        errno = ERANGE;
        return 0.0;
      }
    } else {
      value *= 10.0;
      if (value > kLargest) {
        errno = ERANGE;
        return kOverflowValue;
      }
    }
  }
  return value;
}

}  // namespace

double parseNumber(const char* text, const char** end) {
  if (end) *end = text;
  const char* p = text;
  while (*p && (isspace(static_cast<unsigned char>(*p)) || iscntrl(static_cast<unsigned char>(*p))))
    ++p;
  double sign = 1.0;
  if (*p == '+' || *p == '-') {
    if (*p == '-') sign = -1.0;
    ++p;
  }
  double value = 0.0;
  bool integerDigits = false;
  while (isDigit(*p)) {
    value = value * 10.0 + (*p - '0');
    integerDigits = true;
    ++p;
  }
  if (*p == '.' || *p == ',') {
    if (!integerDigits && !isDigit(p[1])) return 0.0;
    ++p;
    double f = 0.1;
    while (isDigit(*p)) {
      value += (*p - '0') * f;
      f *= 0.1;
      ++p;
    }
  } else if (!integerDigits) {
    return 0.0;
  }
  if (end) *end = p;

  if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
    const char* q = p + 1;
    bool negative = false;
    if (*q == '+' || *q == '-') {
      negative = *q == '-';
      ++q;
    }
    if (isDigit(*q)) {
      // Saturate instead of wrapping: any exponent past INT_MAX scales out of range anyway.
      int exponent = 0;
      while (isDigit(*q)) {
        int digit = *q - '0';
        exponent = exponent > (INT_MAX - digit) / 10 ? INT_MAX : exponent * 10 + digit;
        ++q;
      }
      value = applyExponent(value, exponent, negative);
      if (end) *end = q;
    }
  }
  return sign * value;
}

bool parseDouble(const char* text, double& value) {
  if (!text || !*text) return false;
  const char* end = nullptr;
  value = parseNumber(text, &end);
  return end != text && *end == '\0';
}

bool parseFloat(const char* text, float& value) {
  if (!text || !*text) return false;
  const char* end = nullptr;
  double parsed = parseNumber(text, &end);
  if (end == text || *end != '\0') return false;
  value = static_cast<float>(parsed);
  return true;
}

zvnstring formatNumber(double value, bool commaToPoint) {
  // Out of range and NaN truncate to the most negative value, as the x86 conversion does.
  int64_t truncated = INT64_MIN;
  if (value > -9223372036854775808.0 && value < 9223372036854775808.0)
    truncated = static_cast<int64_t>(value);
  const char* format = "%f";
  if (std::fabs(static_cast<double>(truncated) - value) <= 2.220446049250313e-16)
    format = "%.1f";
  else if (std::fabs(value) >= 1000000000000.0 || std::fabs(value) <= 0.000001)
    format = "%.16e";
  char buffer[128];
  snprintf(buffer, sizeof buffer, format, value);
  zvnstring text(buffer);
  if (commaToPoint)
    for (auto& c : text)
      if (c == ',') c = '.';
  return text;
}

}  // namespace zelvane
