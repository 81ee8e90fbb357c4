// The terminal view's layout: which terminals are large enough for the
// game, where a mode's cells go on terminals of various sizes, the colour
// each PC colour becomes, the look-alikes where a locale lacks a glyph, and
// the too-small notice.
#include "terminal/terminal_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "console/cp437.h"

namespace kelvo {
namespace {

// Both limits are inclusive and tested separately: 80 x 50 passes, while 79 x 50 and 80 x 49 each
// fail by one. 100 x 30 shows that spare columns don't make up for missing rows.
TEST(LargeEnough, TheBoardsEightyByFiftyFromTheFirstScreenOn) {
  const struct {
    int columns, rows;
    bool large_enough;
  } cases[] = {
      {80, 50, true},  {81, 51, true},  {200, 60, true},  {79, 50, false},
      {80, 49, false}, {80, 24, false}, {100, 30, false}, {40, 25, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LargeEnough(c.columns, c.rows), c.large_enough) << c.columns << "x" << c.rows;
  }
}

// Sizes are given columns first, but the expected layout starts with the top row, then the left
// column, then the terminal columns each cell takes.
struct PlacementCase {
  int mode_columns, mode_rows, terminal_columns, terminal_rows;
  ViewLayout expected;
};

TEST(PlaceView, CentresTheModeAndDoublesFortyColumnsOnWideTerminals) {
  // Each offset is half the space left over, rounded down and never below 0. 40 x 25 on 100 x 30
  // is drawn 80 wide, so it starts at row (30 - 25) / 2 = 2 and column (100 - 80) / 2 = 10. On 79
  // columns it stays single, at (79 - 40) / 2 = 19. The 80-column modes stay single even on 200
  // columns.
  const PlacementCase cases[] = {
      // 40 x 25: double width from 80 columns on.
      {40, 25, 80, 25, {0, 0, 2}},
      {40, 25, 100, 30, {2, 10, 2}},
      {40, 25, 81, 26, {0, 0, 2}},
      {40, 25, 79, 25, {0, 19, 1}},
      {40, 25, 40, 25, {0, 0, 1}},
      {40, 25, 80, 24, {0, 0, 2}},
      {40, 25, 39, 30, {2, 0, 1}},
      {40, 25, 80, 50, {12, 0, 2}},
      // 80 x 50.
      {80, 50, 80, 50, {0, 0, 1}},
      {80, 50, 120, 60, {5, 20, 1}},
      {80, 50, 81, 51, {0, 0, 1}},
      {80, 50, 80, 24, {0, 0, 1}},
      {80, 50, 200, 49, {0, 60, 1}},
      // The start mode, 80 x 25.
      {80, 25, 80, 24, {0, 0, 1}},
      {80, 25, 132, 43, {9, 26, 1}},
  };
  for (const PlacementCase& c : cases) {
    EXPECT_EQ(PlaceView(c.mode_columns, c.mode_rows, c.terminal_columns, c.terminal_rows),
              c.expected)
        << c.mode_columns << "x" << c.mode_rows << " on " << c.terminal_columns << "x"
        << c.terminal_rows;
  }
}

TEST(TerminalColourOf, MapsPcColoursToTheTerminalsStandardColours) {
  // The same PC colour is expected in two forms, for terminals with sixteen colours and for those
  // with eight.
  struct Case {
    int pc;
    TerminalColour sixteen;
    TerminalColour eight;
  };
  // The PC numbers blue 1 and red 4, terminals the reverse, so 1 becomes 4 and 4 becomes 1. Adding
  // 8 brightens: sixteen colours add 8 to the number, eight set the second field instead. Adding
  // 16 sets the third field. So 28 = 16 + 8 + 4 gives 9 with the third field set, or 1 with both
  // set.
  const Case cases[] = {
      {0, {0, false, false}, {0, false, false}},  {1, {4, false, false}, {4, false, false}},
      {2, {2, false, false}, {2, false, false}},  {3, {6, false, false}, {6, false, false}},
      {4, {1, false, false}, {1, false, false}},  {5, {5, false, false}, {5, false, false}},
      {6, {3, false, false}, {3, false, false}},  {7, {7, false, false}, {7, false, false}},
      {8, {8, false, false}, {0, true, false}},   {9, {12, false, false}, {4, true, false}},
      {14, {11, false, false}, {3, true, false}}, {15, {15, false, false}, {7, true, false}},
      {17, {4, false, true}, {4, false, true}},   {18, {2, false, true}, {2, false, true}},
      {28, {9, false, true}, {1, true, true}},    {31, {15, false, true}, {7, true, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalColourOf(c.pc, true), c.sixteen) << "PC colour " << c.pc;
    EXPECT_EQ(TerminalColourOf(c.pc, false), c.eight) << "PC colour " << c.pc;
  }
}

TEST(AsciiLookalike, EveryGlyphHasAPrintableStandIn) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    const char c = AsciiLookalike(static_cast<uint8_t>(b));
    // The cast matters where char is signed, as isprint is undefined for negative values other
    // than EOF.
    EXPECT_TRUE(std::isprint(static_cast<unsigned char>(c))) << "byte " << b;
  }
}

TEST(AsciiLookalike, StandsInForTheGameLettersAndBoxes) {
  // The explicit uint8_t picks the overload for code page 437 bytes; the char32_t literals further
  // down pick the one for Unicode characters.
  EXPECT_EQ(AsciiLookalike(uint8_t{0x82}), 'e');  // é
  EXPECT_EQ(AsciiLookalike(uint8_t{0x8a}), 'e');  // è
  EXPECT_EQ(AsciiLookalike(uint8_t{0x85}), 'a');  // à
  EXPECT_EQ(AsciiLookalike(uint8_t{0xf8}), 'o');  // °
  EXPECT_EQ(AsciiLookalike(uint8_t{0xc9}), '+');  // ╔
  EXPECT_EQ(AsciiLookalike(uint8_t{0xcd}), '=');  // ═
  EXPECT_EQ(AsciiLookalike(uint8_t{0x1b}), '<');  // ← never an escape
  EXPECT_EQ(AsciiLookalike(U'ê'), 'e');
  EXPECT_EQ(AsciiLookalike(U'×'), 'x');
  // A character with no look-alike falls back to a question mark.
  EXPECT_EQ(AsciiLookalike(U'€'), '?');
}

TEST(TooSmallNotice, NamesBothSizesHowToGetThereAndHowToLeave) {
  EXPECT_EQ(TooSmallNotice(80, 24),
            (std::vector<std::u32string>{
                U"Le jeu a besoin d'une fenêtre de 80 colonnes × 50 lignes.",
                U"Celle-ci a 80 colonnes × 24 lignes.",
                U"Agrandissez ou maximisez d'abord la fenêtre,",
                U"puis réduisez la taille de la police.",
                U"Ctrl+C pour quitter.",
            }));
}

// Lines are filled greedily: the first takes 29 of the 30 columns, and " de" would make 32. The
// break before "puis" is fixed, since that word would still have fitted after "fenêtre,".
TEST(TooSmallNotice, BreaksItsSentencesBetweenWordsOnNarrowTerminals) {
  EXPECT_EQ(TooSmallNotice(30, 20), (std::vector<std::u32string>{
                                        U"Le jeu a besoin d'une fenêtre",
                                        U"de 80 colonnes × 50 lignes.",
                                        U"Celle-ci a 30 colonnes × 20",
                                        U"lignes.",
                                        U"Agrandissez ou maximisez",
                                        U"d'abord la fenêtre,",
                                        U"puis réduisez la taille de la",
                                        U"police.",
                                        U"Ctrl+C pour quitter.",
                                    }));
  // A word longer than the line stands alone, to be cut where it is drawn.
  const std::vector<std::u32string> lines = TooSmallNotice(8, 50);
  // Exactly 8 characters, so a line may fill the whole width.
  EXPECT_EQ(lines.front(), U"Le jeu a");
  // At 11 characters the word exceeds the width of 8 yet must come back whole.
  EXPECT_NE(std::find(lines.begin(), lines.end(), U"Agrandissez"), lines.end());
}

}  // namespace
}  // namespace kelvo
