// The padding markers of terminfo strings. A terminal's description may ask
// for a delay anywhere in a string, as "$<50>" in the clear of a VT100;
// ncurses turns the markers into delays when it sends its own strings, and
// the strings that the program sends itself go out without them.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// text without its padding markers: "$<", a number of milliseconds (its
// decimals after a point), then "*" or "/" or both, and ">". Anything else,
// a "$<" that does not open a well-formed marker included, stays as it is.
std::string WithoutPadding(std::string_view text);

}  // namespace kelvo
