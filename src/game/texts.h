// The game's screen texts, in code page 437 bytes. They are written here in
// UTF-8 and converted once.
#pragma once

#include <string>
#include <string_view>

#include "console/cp437.h"

namespace kelvo {

// A text of the program, as the bytes the console shows.
inline std::string Text(std::string_view utf8) {
  return Cp437FromUtf8(utf8);
}

}  // namespace kelvo
