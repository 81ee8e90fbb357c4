// The code page 437 table and the conversions built on it.
#include "console/cp437.h"

#include <array>

namespace kelvo {
namespace {

// clang-format off
constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    // 0x10
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};
// clang-format on

// Decodes one UTF-8 character at text[i], advancing i; malformed bytes give
// U+FFFD.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  // The caller must ensure i < text.size(). At least one byte is consumed whatever it holds, which
  // is what makes the loop in Cp437FromUtf8 end.
  const uint8_t lead = byte(i++);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t c = 0;
  // The lead byte's high bits give the number of continuation bytes, and its low bits start the
  // value. For é, C3 A9: C3 leaves 3, then (3 << 6) | 0x29 = 0xE9.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    c = lead & 0x07;
  } else {
    // A continuation byte without a lead, or a byte from 0xF8 up, is consumed alone.
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    // The size is tested before the byte is read, so a cut-off character stays in bounds. A byte
    // that does not continue the character is not consumed but decoded next: C3 41 gives U+FFFD,
    // then 'A'.
    if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (byte(i++) & 0x3F);
  }
  return c;
}

// The inverse of DecodeUtf8: the lead byte takes the top bits and each following byte six more. █,
// U+2588, takes the three-byte branch and gives E2 96 88.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
  // The table has 256 entries, so no byte can index past it.
  return kGlyphs[byte];
}

int UnicodeToCp437(char32_t c) {
  // 0x7F is left out because that byte's glyph is ⌂, not the character U+007F.
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  for (int b = 0x80; b < 0x100; ++b) {
    if (kGlyphs[static_cast<size_t>(b)] == c) return b;
  }
  // The byte found here may be one that the console acts on: '♪' gives 13, which Console::Write
  // takes as a carriage return. Byte 0 is not searched, as a space has already given 0x20. Control
  // characters match no glyph, so a line feed gives -1.
  for (int b = 1; b < 0x20; ++b) {
    if (kGlyphs[static_cast<size_t>(b)] == c) return b;
  }
  if (c == U'⌂') return 0x7F;
  return -1;
}

std::string Cp437FromUtf8(std::string_view utf8) {
  std::string bytes;
  // DecodeUtf8 advances i, so the loop has no step of its own.
  for (size_t i = 0; i < utf8.size();) {
    const int b = UnicodeToCp437(DecodeUtf8(utf8, i));
    // Each decoded character gives exactly one byte, so the size of the result counts characters:
    // "à" is two bytes in and 0x85 out. Malformed input arrives as U+FFFD, which has no glyph, and
    // becomes '?' too.
    bytes.push_back(static_cast<char>(b < 0 ? '?' : b));
  }
  return bytes;
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  // The cast keeps bytes from 0x80 up positive where char is signed.
  for (char b : bytes) AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(b)));
  return out;
}

}  // namespace kelvo
