// The padding markers of terminfo strings, by a table of strings as
// terminal descriptions write them.
#include "terminal/terminfo_padding.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(WithoutPadding, DropsWellFormedMarkersAndKeepsEverythingElse) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},  // a VT100's clear
      {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},       // its sgr0
      {"$<5>\x1b[K$<3>", "\x1b[K"},           // first, last, several
      {"a$<1.5>b", "ab"},                     // a decimal
      {"a$<.5>b", "ab"},
      {"a$<20*>b", "ab"},  // proportional, mandatory, both
      {"a$<20/>b", "ab"},
      {"a$<20*/>b", "ab"},
      {"a$<20/*>b", "ab"},
      {"\x1b[?1049h", "\x1b[?1049h"},  // nothing to drop
      {"", ""},
      // Not a marker: left as it is.
      {"a$<>b", "a$<>b"},
      {"a$<x>b", "a$<x>b"},
      {"a$<5**>b", "a$<5**>b"},
      {"a$<5", "a$<5"},
      {"a$5>b", "a$5>b"},
      {"$$<5>", "$"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutPadding(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kelvo
