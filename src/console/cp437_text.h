// The program's own texts, written in the sources as UTF-8 and shown as
// code page 437 bytes: Text("Règles") is the bytes that the console draws
// as those glyphs.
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
