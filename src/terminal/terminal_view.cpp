// The terminal's view of the console's cells, drawn through ncurses on
// standard output. The view copies the cells it is shown, so that it can
// redraw the whole screen whenever the terminal changes size; while the
// terminal is too small for the game it shows the notice instead. Terminal
// rows and columns here count from 0, as ncurses counts them; the mode's
// rows and columns from 1, as the console counts them.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cwchar>
#include <cwctype>

#include "console/cp437.h"
#include "terminal/terminal_internal.h"
#include "terminal/terminfo_padding.h"

namespace kelvo {
namespace {

// Colour pair n + 1 is terminal colour n on black; light grey is colour 7.
constexpr short kLightGreyPair = 8;

// True when the locale can show c in one terminal column.
bool LocaleShows(wchar_t c) {
  if (!std::iswprint(static_cast<wint_t>(c)) || wcwidth(c) != 1) return false;
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, c, &state) != static_cast<size_t>(-1);
}

// The character drawn for a glyph or a notice's character: itself where
// the locale shows it, else its ASCII look-alike.
wchar_t Drawable(char32_t c) {
  const auto wide = static_cast<wchar_t>(c);
  if (LocaleShows(wide)) return wide;
  return static_cast<wchar_t>(AsciiLookalike(c));
}

}  // namespace

// --- Terminal: the display -----------------------------------------------------

void Terminal::Show(const TextScreen& screen) {
  state_->FollowSignals();
  state_->view.Show(screen);
}

bool Terminal::Fits() const {
  return state_->view.fits();
}

void Terminal::Bell() {
  beep();
}

void Terminal::SetCursor(CursorShape shape) {
  state_->view.SetCursor(shape);
}

// --- Set-up ------------------------------------------------------------------

void TerminalView::Prepare() {
  PrepareColours();
  PrepareGlyphs();
  set_cursor_shape_ = Capability("Ss");
  reset_cursor_shape_ = Capability("Se");
  if (reset_cursor_shape_.empty()) reset_cursor_shape_ = "\x1b[0q";
}

void TerminalView::Start() {
  ReadSize();
  Relayout();
  Redraw(true);
}

// Chooses the character drawn for each of the 256 glyphs.
void TerminalView::PrepareGlyphs() {
  for (int b = 0; b < 256; ++b) {
    glyphs_[static_cast<size_t>(b)] = Drawable(Cp437ToUnicode(static_cast<uint8_t>(b)));
  }
}

// Sets up one colour pair per terminal colour, each on black, and makes
// light grey on black the blank of every cell. Pair 0 stays the terminal's
// own colours, which ncurses returns to after each update at little cost.
void TerminalView::PrepareColours() {
  if (!has_colors() || start_color() == ERR) return;
  colours_ = true;
  sixteen_colours_ = COLORS >= 16 && COLOR_PAIRS > 16;
  const int count = sixteen_colours_ ? 16 : 8;
  for (int colour = 0; colour < count; ++colour) {
    init_pair(static_cast<short>(colour + 1), static_cast<short>(colour), COLOR_BLACK);
  }
  use_default_colors();
  bkgdset(' ' | COLOR_PAIR(kLightGreyPair));
}

// --- Show ----------------------------------------------------------------------

// While the notice shows, only the copy of the cells is brought up to date:
// the notice stays until a change of size makes room for the cells.
void TerminalView::Show(const TextScreen& screen) {
  const bool new_mode = screen.columns() != mode_columns_ || screen.rows() != mode_rows_;
  const bool all = new_mode || screen.all_changed();
  CopyCells(screen, all);
  cursor_row_ = screen.cursor_row();
  cursor_column_ = screen.cursor_column();
  if (new_mode) Relayout();
  if (!fits_) return;
  if (all) {
    Redraw(false);
    return;
  }
  for (int index : screen.changed_cells()) DrawCell(static_cast<size_t>(index));
  PlaceCursor();
  wrefresh(stdscr);
}

void TerminalView::SetCursor(CursorShape shape) {
  cursor_ = shape;
  ApplyCursor();
}

// Shows the cursor in the shape asked for at its place, or hides it while
// none is asked for or the notice shows.
void TerminalView::ApplyCursor() {
  const bool shown = cursor_ != CursorShape::kHidden && fits_;
  const bool shaped = shown && !set_cursor_shape_.empty();
  if (!shown) {
    curs_set(0);
  } else {
    curs_set(cursor_ == CursorShape::kBlock && !shaped ? 2 : 1);
  }
  PlaceCursor();
  wrefresh(stdscr);
  if (shaped) {
    // Blinking underline (3) or blinking block (1), as on the PC; sent after
    // the update, whose cursor-visibility sequence may reset the blinking.
    const std::string shape_bytes = WithoutPadding(
        tiparm(set_cursor_shape_.c_str(), cursor_ == CursorShape::kUnderline ? 3 : 1));
    WriteAll(STDOUT_FILENO, shape_bytes);
    cursor_shape_set_ = true;
    NoteCursorShapeSet();
  }
}

void TerminalView::ResetCursorShape() {
  if (cursor_shape_set_) WriteAll(STDOUT_FILENO, reset_cursor_shape_);
}

// Takes the screen's cells into the view's copy: all of them, or those
// marked as changed.
void TerminalView::CopyCells(const TextScreen& screen, bool all) {
  mode_columns_ = screen.columns();
  mode_rows_ = screen.rows();
  const size_t count = static_cast<size_t>(mode_columns_) * static_cast<size_t>(mode_rows_);
  cells_.resize(count);
  const auto copy = [&](size_t index) {
    const int row = static_cast<int>(index) / mode_columns_ + 1;
    const int column = static_cast<int>(index) % mode_columns_ + 1;
    cells_[index] = screen.At(row, column);
  };
  if (all) {
    for (size_t index = 0; index < count; ++index) copy(index);
  } else {
    for (int index : screen.changed_cells()) {
      assert(index >= 0 && static_cast<size_t>(index) < count);
      copy(static_cast<size_t>(index));
    }
  }
}

// --- The terminal's size -------------------------------------------------------

// Reads the terminal's size from the tty and tells ncurses.
void TerminalView::ReadSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resizeterm(size.ws_row, size.ws_col);
  }
  terminal_rows_ = LINES;
  terminal_columns_ = COLS;
}

// Places the mode's screen on the terminal as it is now.
void TerminalView::Relayout() {
  fits_ = LargeEnough(terminal_columns_, terminal_rows_);
  layout_ = PlaceView(mode_columns_, mode_rows_, terminal_columns_, terminal_rows_);
}

void TerminalView::FollowResize() {
  ReadSize();
  Relayout();
  Redraw(true);
}

void TerminalView::Retake() {
  WriteAll(STDOUT_FILENO, Capability("smcup"));
  // ncurses believes the cursor as it left it; the terminal may not show it so.
  if (cursor_ == CursorShape::kHidden) WriteAll(STDOUT_FILENO, Capability("civis"));
  FollowResize();
}

// --- Drawing -------------------------------------------------------------------

// Draws the whole view from the copy of the cells, or the notice when the
// terminal is too small. repaint_all also repaints what ncurses believes the
// terminal already shows (after a change of size it may not).
void TerminalView::Redraw(bool repaint_all) {
  werase(stdscr);
  if (repaint_all) clearok(stdscr, TRUE);
  if (!fits_) {
    DrawNotice();
  } else if (mode_columns_ > 0) {
    for (size_t index = 0; index < cells_.size(); ++index) DrawCell(index);
  }
  if (cursor_ != CursorShape::kHidden) {
    ApplyCursor();  // hidden over the notice, back with its shape after it
    return;
  }
  PlaceCursor();
  wrefresh(stdscr);
}

// The ncurses attributes and colour pair of a cell.
attr_t TerminalView::AttributesOf(const Cell& cell, short& pair) const {
  const TerminalColour colour = TerminalColourOf(cell.foreground, sixteen_colours_);
  attr_t attributes = colour.blink ? A_BLINK : A_NORMAL;
  if (colours_) {
    pair = static_cast<short>(colour.colour + 1);
    if (colour.bold) attributes |= A_BOLD;
  } else {
    pair = 0;
    if ((cell.foreground & 8) != 0) attributes |= A_BOLD;
  }
  return attributes;
}

// Draws one cell of the copy at its place: its glyph, and on a double-width
// view a blank after it in the same colours.
void TerminalView::DrawCell(size_t index) {
  const Cell& cell = cells_[index];
  const int row = static_cast<int>(index) / mode_columns_;
  const int column = static_cast<int>(index) % mode_columns_;
  short pair = 0;
  const attr_t attributes = AttributesOf(cell, pair);
  const wchar_t glyph[2] = {glyphs_[cell.glyph], L'\0'};
  cchar_t drawn;
  setcchar(&drawn, glyph, attributes, pair, nullptr);
  const int y = layout_.top + row;
  const int x = layout_.left + column * layout_.cell_width;
  mvwadd_wch(stdscr, y, x, &drawn);
  if (layout_.cell_width == 2) {
    const wchar_t blank[2] = {L' ', L'\0'};
    setcchar(&drawn, blank, attributes, pair, nullptr);
    mvwadd_wch(stdscr, y, x + 1, &drawn);
  }
}

// Writes the too-small notice, centred, in light grey.
void TerminalView::DrawNotice() {
  const std::vector<std::u32string> lines = TooSmallNotice(terminal_columns_, terminal_rows_);
  const int first_row = std::max(0, (terminal_rows_ - static_cast<int>(lines.size())) / 2);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::wstring text;
    for (char32_t c : lines[i]) text.push_back(Drawable(c));
    if (static_cast<int>(text.size()) > terminal_columns_) {
      text.resize(static_cast<size_t>(terminal_columns_));
    }
    const int left = (terminal_columns_ - static_cast<int>(text.size())) / 2;
    wattr_set(stdscr, A_NORMAL, colours_ ? kLightGreyPair : short{0}, nullptr);
    mvwaddnwstr(stdscr, first_row + static_cast<int>(i), left, text.c_str(),
                static_cast<int>(text.size()));
  }
  wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

// Puts the terminal's cursor at the screen's cursor when it is shown, and
// at the top left while it is hidden: terminals that keep the cursor in view
// would otherwise scroll the shell's lines away when the window shrinks
// with the cursor left on a low row.
void TerminalView::PlaceCursor() {
  const bool shown = cursor_ != CursorShape::kHidden && fits_ && mode_columns_ > 0;
  if (!shown) {
    wmove(stdscr, 0, 0);
    return;
  }
  const int column = std::min(cursor_column_, mode_columns_);
  wmove(stdscr, layout_.top + cursor_row_ - 1, layout_.left + (column - 1) * layout_.cell_width);
}

}  // namespace kelvo
