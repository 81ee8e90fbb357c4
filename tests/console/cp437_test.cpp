// Code page 437: every byte has one glyph, the program's UTF-8 texts turn
// into the bytes of those glyphs, and characters the code page lacks turn
// into '?'.
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kelvo {
namespace {

TEST(Cp437Test, EveryByteButZeroComesBackFromItsGlyph) {
  for (int b = 1; b < 256; ++b) {
    const char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(UnicodeToCp437(glyph), b)
        << "byte " << b << " glyph U+" << std::hex << static_cast<uint32_t>(glyph);
  }
  // Byte 0 shows as a blank, whose byte is 32.
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(UnicodeToCp437(U' '), 32);
}

TEST(Cp437Test, TheGlyphsOfTheProgramsLettersAndPictographs) {
  const struct {
    uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {0x82, U'é'}, {0x8A, U'è'}, {0x85, U'à'},      {0xF8, U'°'},  // the texts' French letters
      {1, U'☺'},    {3, U'♥'},    {20, U'¶'},        {21, U'§'},  // control bytes show pictographs
      {27, U'←'},   {127, U'⌂'},  {0xFF, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << int{c.byte};
}

TEST(Cp437Test, Utf8TextsBecomeTheirBytesAndUnknownCharactersAQuestionMark) {
  const struct {
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"Mémoire insuffisante", "M\x82moire insuffisante"},
      {"Règles", "R\x8Agles"},
      {"Essai n°", "Essai n\xF8"},
      {"♥§", "\x03\x15"},
      {"À€Œ", "???"},     // letters that code page 437 lacks
      {"a\xC3z", "a?z"},  // a cut UTF-8 sequence
      {"\xFF", "?"},      // a byte that begins no UTF-8 character
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437FromUtf8(c.utf8), c.bytes) << c.utf8;
}

TEST(Cp437Test, BytesTurnBackIntoUtf8) {
  EXPECT_EQ(Cp437ToUtf8("R\x8Agles \x01\x7F"), "Règles ☺⌂");
  const std::string every_glyph = [] {
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
  }();
  EXPECT_EQ(Cp437FromUtf8(Cp437ToUtf8(every_glyph)), every_glyph);
}

}  // namespace
}  // namespace kelvo
