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

}  // namespace

std::ostream& operator<<(std::ostream& os, const ViewLayout& layout) {
  return os << "{top " << layout.top << ", left " << layout.left << ", width x" << layout.cell_width
            << (layout.fits ? "" : ", too small") << "}";
}

std::ostream& operator<<(std::ostream& os, const TerminalColour& colour) {
  return os << "{colour " << colour.colour << (colour.bold ? " bold" : "")
            << (colour.blink ? " blink" : "") << "}";
}

ViewLayout PlaceView(int mode_columns, int mode_rows, int terminal_columns, int terminal_rows) {
  ViewLayout layout;
  layout.cell_width = mode_columns == 40 && terminal_columns >= 80 ? 2 : 1;
  const int drawn_columns = mode_columns * layout.cell_width;
  layout.fits = terminal_columns >= drawn_columns && terminal_rows >= mode_rows;
  layout.top = std::max(0, (terminal_rows - mode_rows) / 2);
  layout.left = std::max(0, (terminal_columns - drawn_columns) / 2);
  return layout;
}

std::string GrowRequest(int mode_columns, int mode_rows, int terminal_columns, int terminal_rows) {
  if (terminal_columns >= mode_columns && terminal_rows >= mode_rows) return {};
  return "\x1b[8;" + std::to_string(std::max(mode_rows, terminal_rows)) + ";" +
         std::to_string(std::max(mode_columns, terminal_columns)) + "t";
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

std::vector<std::u32string> TooSmallNotice(int mode_columns, int mode_rows, int terminal_columns,
                                           int terminal_rows) {
  const std::u32string first = U"Agrandissez la fenêtre :";
  const std::u32string needed =
      Number(mode_columns) + U" × " + Number(mode_rows) + U" nécessaires,";
  const std::u32string actual =
      Number(terminal_columns) + U" × " + Number(terminal_rows) + U" actuellement";
  const std::u32string whole = first + U" " + needed + U" " + actual;
  if (static_cast<int>(whole.size()) <= terminal_columns) return {whole};
  const std::u32string rest = needed + U" " + actual;
  if (static_cast<int>(rest.size()) <= terminal_columns) return {first, rest};
  return {first, needed, actual};
}

}  // namespace kelvo
