// Number items: integers and single-precision reals as the console shows them.
#include "console/number_format.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Checks the text FormatInteger and FormatReal give, by tables and by comparing the two with each
// other. In every expected text a number begins with a blank or a minus sign and ends with a
// blank: 5 gives " 5 ", -7 gives "-7 ".
TEST(NumberFormat, Integers) {
  const struct {
    int16_t value;
    const char* text;
  } cases[] = {{5, " 5 "}, {30, " 30 "},       {-7, "-7 "},
               {0, " 0 "}, {32767, " 32767 "}, {-32768, "-32768 "}};
  for (const auto& c : cases) EXPECT_EQ(FormatInteger(c.value), c.text) << c.value;
}

// Seven significant digits are kept: 9999999 prints plainly, while 12345678 rounds to
// 1.234568E+07. Small values change form between 1e-7, which fits in seven decimals, and 1e-8.
TEST(NumberFormat, Reals) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, " 1 "},
      {30.0f, " 30 "},
      {-3.0f, "-3 "},
      {0.0f, " 0 "},
      {0.5f, " .5 "},
      {-0.25f, "-.25 "},
      {0.05f, " .05 "},
      {2.5f, " 2.5 "},
      {1234567.0f, " 1234567 "},
      {9999999.0f, " 9999999 "},
      {12345678.0f, " 1.234568E+07 "},
      {16777216.0f, " 1.677722E+07 "},
      {100000000.0f, " 1E+08 "},
      {0.1f, " .1 "},
      {1e-7f, " .0000001 "},
      {1e-8f, " 1E-08 "},
      {1.5e-10f, " 1.5E-10 "},
      {3.4e38f, " 3.4E+38 "},
      {123.456f, " 123.456 "},
      {9999.0f, " 9999 "},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatReal(c.value), c.text) << c.value;
}

TEST(NumberFormat, WholeRealsPrintLikeIntegers) {
  for (int v = -1000; v <= 1000; ++v) {
    EXPECT_EQ(FormatReal(static_cast<float>(v)), FormatInteger(static_cast<int16_t>(v)));
  }
}

}  // namespace
}  // namespace kelvo
