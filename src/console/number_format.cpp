// Number items as text. Reals are rounded from their exact decimal value:
// the eighth significant digit decides, 5 or more rounding up.
#include "console/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kelvo {

std::string FormatInteger(int16_t value) {
  const int v = value;
  std::string text = v < 0 ? "-" : " ";
  text += std::to_string(std::abs(v));
  text += ' ';
  return text;
}

std::string FormatReal(float value) {
  std::string text = std::signbit(value) && value != 0.0f ? "-" : " ";
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == 0.0) return text + "0 ";
  if (!std::isfinite(magnitude)) return text + (std::isnan(magnitude) ? "NaN " : "Inf ");

  // The exact decimal expansion, long enough that nothing before the
  // eighth digit has been rounded.
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%.60e", magnitude);
  std::string digits;
  digits.push_back(buffer[0]);
  const char* p = buffer + 2;  // skip "d."
  while (*p != 'e') digits.push_back(*p++);
  int exponent = std::atoi(p + 1);

  // Keep 7 digits, rounding up on an eighth digit of 5 or more.
  std::string kept = digits.substr(0, 7);
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      kept = "1000000";
      ++exponent;
    } else {
      ++kept[static_cast<size_t>(i)];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();

  const int kept_count = static_cast<int>(kept.size());
  const int integer_digits = exponent + 1;
  const int fraction_places = kept_count - 1 - exponent;
  if (fraction_places <= 7 && integer_digits <= 7) {
    if (integer_digits <= 0) {
      text += '.';
      text.append(static_cast<size_t>(-integer_digits), '0');
      text += kept;
    } else if (kept_count <= integer_digits) {
      text += kept;
      text.append(static_cast<size_t>(integer_digits - kept_count), '0');
    } else {
      text += kept.substr(0, static_cast<size_t>(integer_digits));
      text += '.';
      text += kept.substr(static_cast<size_t>(integer_digits));
    }
  } else {
    text += kept[0];
    if (kept_count > 1) {
      text += '.';
      text += kept.substr(1);
    }
    text += 'E';
    text += exponent < 0 ? '-' : '+';
    const int e = std::abs(exponent);
    if (e < 10) text += '0';
    text += std::to_string(e);
  }
  text += ' ';
  return text;
}

}  // namespace kelvo
