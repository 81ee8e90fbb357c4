// How the console's screen is laid out on a terminal of some size, with no
// terminal in sight: whether the terminal is large enough for the game,
// where the mode's cells go, how wide each is drawn, the terminal colour of
// each PC colour, the character shown where the locale lacks a glyph, and
// the notice shown while the terminal is too small. Terminal rows and
// columns here are counted from 0, as ncurses counts them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kelvo {

// The terminal size that every screen of the game needs: that of the
// board's 80 x 50 mode, the largest.
inline constexpr int kNeededColumns = 80;
inline constexpr int kNeededRows = 50;

// True when a terminal of the given size shows every screen of the game;
// a smaller one shows the notice instead, whatever the mode in force.
bool LargeEnough(int terminal_columns, int terminal_rows);

// Where the mode's screen lies on the terminal.
struct ViewLayout {
  int top = 0;         // terminal row of the mode's row 1
  int left = 0;        // terminal column of the mode's column 1
  int cell_width = 1;  // 2 when 40 columns are drawn double width
  bool operator==(const ViewLayout&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ViewLayout& layout);

// Centres a mode of mode_columns x mode_rows on a terminal of the given
// size; 40 columns are drawn double width on a terminal of 80 or more.
ViewLayout PlaceView(int mode_columns, int mode_rows, int terminal_columns, int terminal_rows);

// A PC foreground as the terminal shows it.
struct TerminalColour {
  int colour = 7;      // one of the terminal's 8 or 16 standard colours
  bool bold = false;   // the bright half on a terminal of 8 colours
  bool blink = false;  // PC colours 16 to 31
  bool operator==(const TerminalColour&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TerminalColour& colour);

// The terminal colour of PC foreground 0 to 31, on a terminal with 16
// colours or with 8.
TerminalColour TerminalColourOf(int pc_foreground, bool sixteen_colours);

// A printable ASCII character that looks most like a code page 437 glyph.
char AsciiLookalike(uint8_t byte);
// The same for any character: the glyph's look-alike, or '?'.
char AsciiLookalike(char32_t c);

// The lines of the notice shown on a terminal that is not large enough:
// the size needed and the size there is, in columns x rows, how to get
// there, and how to leave. Its sentences are broken between words into
// lines of at most terminal_columns characters where the words allow.
std::vector<std::u32string> TooSmallNotice(int terminal_columns, int terminal_rows);

}  // namespace kelvo
