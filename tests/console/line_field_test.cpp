// The one field of a typed line: plain and quoted fields, the blanks around
// them, and the lines that must be typed again.
#include "console/line_field.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvo {
namespace {

TEST(LineFieldTest, FieldsOfLines) {
  const struct {
    std::string line;
    std::optional<std::string> field;  // nothing: the line is rejected
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", "abc"},
      {"  abc  ", "abc"},
      {"\t \tabc", "abc"},
      {"Jean  Dupont ", "Jean  Dupont"},
      {"abc\t", "abc\t"},  // only blanks are dropped at the end
      {"\"a,b\"", "a,b"},
      {"  \" a,b \"  ", " a,b "},
      {"\"", ""},
      {"\"\"", ""},
      {"\"open to the end  ", "open to the end  "},
      {"ab\"c", "ab\"c"},  // a quote inside a plain field is a character
      {"a,b", std::nullopt},
      {"abc,", std::nullopt},
      {",", std::nullopt},
      {"\"a\"b", std::nullopt},
      {"\"a\" b", std::nullopt},
      {"\"a\",", std::nullopt},
      {"\"a\"\t", std::nullopt},  // after the quote only blanks are skipped
      {std::string(255, 'x'), std::string(255, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("line [" + c.line + "]");
    EXPECT_EQ(ReadField(c.line), c.field);
  }
}

}  // namespace
}  // namespace kelvo
