// The console's number format: a sign position (a blank or "-"), the
// digits, and one trailing blank. Reals keep at most 7 significant digits
// and switch to the exponent form when the plain form would need more.
#pragma once

#include <cstdint>
#include <string>

namespace kelvo {

// 5 -> " 5 ", -7 -> "-7 ".
std::string FormatInteger(int16_t value);
// 30 -> " 30 ", 0.5 -> " .5 ", 12345678 -> " 1.234568E+07 ".
std::string FormatReal(float value);

}  // namespace kelvo
