// The terminal view's layout rules. Everything here is pure arithmetic on
// sizes and tables; the terminal applies the results.
#include "terminal/terminal_layout.h"

#include <algorithm>
#include <string_view>

#include "console/cp437.h"

namespace kelvo {
namespace {

// The terminal colour of each of the 8 PC base colours: black, blue,
// green, cyan, red, magenta, brown, light grey.
constexpr int kTerminalColourOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Look-alikes of the 256 glyphs, in byte order.
constexpr std::string_view kAsciiLookalikes =
    " oo****.#o#mfdd*><|!PS_|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--%%!<>###|++++++|+++++"
    "++++-++++++++=+++++++++++++#####"
    "aBGpSsutFTOd8fen=+><()/~o..vn2# ";
static_assert(kAsciiLookalikes.size() == 256);

// Text of a number for the notice.
std::u32string Number(int n) {
  std::u32string out;
  for (char c : std::to_string(n)) out.push_back(static_cast<char32_t>(c));
  return out;
}

// Appends text to lines, broken at blanks into lines of at most width
// characters; a word longer than width has a line of its own.
void BreakIntoLines(const std::u32string& text, size_t width, std::vector<std::u32string>& lines) {
  std::u32string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(U' ', start);
    if (end == std::u32string::npos) end = text.size();
    const std::u32string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? U"" : U" ") + word;
    start = end + 1;
  }
  lines.push_back(line);
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const ViewLayout& layout) {
  return os << "{top " << layout.top << ", left " << layout.left << ", width x" << layout.cell_width
            << "}";
}

std::ostream& operator<<(std::ostream& os, const TerminalColour& colour) {
  return os << "{colour " << colour.colour << (colour.bold ? " bold" : "")
            << (colour.blink ? " blink" : "") << "}";
}

bool LargeEnough(int terminal_columns, int terminal_rows) {
  return terminal_columns >= kNeededColumns && terminal_rows >= kNeededRows;
}

ViewLayout PlaceView(int mode_columns, int mode_rows, int terminal_columns, int terminal_rows) {
  ViewLayout layout;
  layout.cell_width = mode_columns == 40 && terminal_columns >= 80 ? 2 : 1;
  const int drawn_columns = mode_columns * layout.cell_width;
  layout.top = std::max(0, (terminal_rows - mode_rows) / 2);
  layout.left = std::max(0, (terminal_columns - drawn_columns) / 2);
  return layout;
}

TerminalColour TerminalColourOf(int pc_foreground, bool sixteen_colours) {
  TerminalColour colour;
  const int base = pc_foreground & 7;
  const bool bright = (pc_foreground & 8) != 0;
  colour.colour = kTerminalColourOfPc[base] + (bright && sixteen_colours ? 8 : 0);
  colour.bold = bright && !sixteen_colours;
  colour.blink = pc_foreground >= 16;
  return colour;
}

char AsciiLookalike(uint8_t byte) {
  return kAsciiLookalikes[byte];
}

char AsciiLookalike(char32_t c) {
  if (c == U'×') return 'x';
  const int byte = UnicodeToCp437(c);
  return byte < 0 ? '?' : AsciiLookalike(static_cast<uint8_t>(byte));
}

std::vector<std::u32string> TooSmallNotice(int terminal_columns, int terminal_rows) {
  const std::u32string sentences[] = {
      U"Le jeu a besoin d'une fenêtre de " + Number(kNeededColumns) + U" colonnes × " +
          Number(kNeededRows) + U" lignes.",
      U"Celle-ci a " + Number(terminal_columns) + U" colonnes × " + Number(terminal_rows) +
          U" lignes.",
      // The advice in two lines, each narrower than 60 columns. The window
      // comes first: in several terminals a smaller font in a window that
      // is not maximised shrinks the window with it and keeps its rows.
      U"Agrandissez ou maximisez d'abord la fenêtre,",
      U"puis réduisez la taille de la police.",
      U"Ctrl+C pour quitter.",
  };
  std::vector<std::u32string> lines;
  for (const std::u32string& sentence : sentences) {
    BreakIntoLines(sentence, static_cast<size_t>(std::max(terminal_columns, 1)), lines);
  }
  return lines;
}

}  // namespace kelvo
