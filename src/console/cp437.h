// Code page 437: every byte the console shows is one of its glyphs. The
// program's texts are written in the source as UTF-8 and turned into these
// bytes once; the terminal view turns the bytes back into Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

// The Unicode character of a byte's glyph (bytes 1 to 31 and 127 are the
// PC's pictographs, byte 0 a blank).
char32_t Cp437ToUnicode(uint8_t byte);

// The byte whose glyph is the character c, or -1 when there is none.
int UnicodeToCp437(char32_t c);

// Turns UTF-8 text into code page 437 bytes; a character without a glyph
// becomes '?'. Used for the program's own texts.
std::string Cp437FromUtf8(std::string_view utf8);

// Turns code page 437 bytes into UTF-8 (for tests and messages).
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace kelvo
