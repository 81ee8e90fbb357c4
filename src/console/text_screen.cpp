// The cell model's rules: all positions here are 1-based.
#include "console/text_screen.h"

#include <cassert>

namespace kelvo {

// A uint8_t streams as a character, so the numbers go through int. Printable ASCII glyphs are
// shown quoted and the rest by byte value: 65 gives 'A', 219 gives 219.
std::ostream& operator<<(std::ostream& os, const Cell& cell) {
  os << "Cell{";
  if (cell.glyph >= 32 && cell.glyph < 127) {
    os << '\'' << static_cast<char>(cell.glyph) << '\'';
  } else {
    os << static_cast<int>(cell.glyph);
  }
  return os << ", fg " << static_cast<int>(cell.foreground) << ", bg "
            << static_cast<int>(cell.background) << '}';
}

TextScreen::TextScreen(int columns, int rows) {
  Resize(columns, rows);
}

const Cell& TextScreen::At(int row, int column) const {
  assert(row >= 1 && row <= rows_ && column >= 1 && column <= columns_);
  // Row-major and 0-based: with 80 columns, row 2, column 3 is index 80 + 2 = 82. Touch must use
  // the same formula.
  return cells_[static_cast<size_t>((row - 1) * columns_ + (column - 1))];
}

Cell& TextScreen::CellAt(int row, int column) {
  assert(row >= 1 && row <= rows_ && column >= 1 && column <= columns_);
  return cells_[static_cast<size_t>((row - 1) * columns_ + (column - 1))];
}

std::string TextScreen::RowText(int row) const {
  // Sized first: the row is read at every refresh, and the loop then calls
  // nothing that may throw (no exception path per cell).
  std::string text(static_cast<size_t>(columns_), ' ');
  for (int column = 1; column <= columns_; ++column) {
    text[static_cast<size_t>(column - 1)] = static_cast<char>(At(row, column).glyph);
  }
  return text;
}

void TextScreen::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  cells_.assign(static_cast<size_t>(columns * rows), Cell{' ', foreground_, background_});
  cursor_row_ = 1;
  cursor_column_ = 1;
  // Must follow the assign, since TouchAll sizes the touched flags from cells_.
  TouchAll();
}

void TextScreen::Clear() {
  for (int row = 1; row <= rows_; ++row) BlankRow(row);
  cursor_row_ = 1;
  cursor_column_ = 1;
}

void TextScreen::MoveCursor(int row, int column) {
  // columns_ + 1 is accepted here, unlike in At, because it stands for a full line whose wrap is
  // still pending.
  assert(row >= 1 && row <= rows_ && column >= 1 && column <= columns_ + 1);
  cursor_row_ = row;
  cursor_column_ = column;
}

// The wrap is delayed: a glyph in column 80 of 80 leaves the cursor at 81, and the next glyph
// calls NextLine before it is written, so filling a line does not scroll by itself.
void TextScreen::PutGlyph(uint8_t byte) {
  if (cursor_column_ > columns_) NextLine();
  Cell& cell = CellAt(cursor_row_, cursor_column_);
  Cell written{byte, foreground_, background_};
  if (!(cell == written)) {
    cell = written;
    Touch(cursor_row_, cursor_column_);
  }
  ++cursor_column_;
}

void TextScreen::NextLine() {
  const int bottom_of_area = rows_ - 1;
  cursor_column_ = 1;
  if (cursor_row_ < bottom_of_area) {
    ++cursor_row_;
    return;
  }
  // Reached from row rows_ - 1 and from the bottom row alike: with 50 rows, both end on row 49.
  // The scroll stops above the bottom row, which keeps its cells.
  cursor_row_ = bottom_of_area;
  ScrollUp(1, bottom_of_area);
}

// Writes at least one blank, even from a tab stop: columns 9 and 10 both go to 17. The second test
// stops at a full line, before another blank could wrap.
void TextScreen::Tab() {
  do {
    PutGlyph(' ');
  } while ((cursor_column_ - 1) % 8 != 0 && cursor_column_ <= columns_);
}

void TextScreen::CursorRight() {
  if (cursor_column_ < columns_) ++cursor_column_;
}

void TextScreen::CursorLeft() {
  // A pending wrap is first brought back to the last column, so with 80 columns one step left from
  // 81 lands on 79.
  if (cursor_column_ > columns_) cursor_column_ = columns_;
  if (cursor_column_ > 1) --cursor_column_;
}

void TextScreen::CursorUp() {
  if (cursor_row_ > 1) --cursor_row_;
  if (cursor_row_ > rows_ - 1) cursor_row_ = rows_ - 1;
}

void TextScreen::CursorDown() {
  if (cursor_row_ < rows_ - 1) ++cursor_row_;
}

void TextScreen::ReportNewLine() {
  cursor_column_ = 1;
  if (cursor_row_ < rows_) {
    ++cursor_row_;
  } else {
    ScrollUp(1, rows_);
  }
}

void TextScreen::ReportPut(uint8_t byte) {
  if (cursor_column_ > columns_) ReportNewLine();
  Cell& cell = CellAt(cursor_row_, cursor_column_);
  cell = Cell{byte, foreground_, background_};
  Touch(cursor_row_, cursor_column_);
  ++cursor_column_;
}

void TextScreen::ForgetChanges() {
  // Resets just the flags listed in changed_, which spares a pass over the whole screen. After
  // TouchAll the list is empty and the flags are already false.
  for (int index : changed_) touched_[static_cast<size_t>(index)] = false;
  changed_.clear();
  scrolls_.clear();
  all_changed_ = false;
}

void TextScreen::Touch(int row, int column) {
  if (all_changed_) return;
  const int index = (row - 1) * columns_ + (column - 1);
  if (!touched_[static_cast<size_t>(index)]) {
    touched_[static_cast<size_t>(index)] = true;
    changed_.push_back(index);
  }
}

// Marks every cell as changed, at the size the cells have now: the list of
// single changes, which may hold places of an earlier size, is dropped.
void TextScreen::TouchAll() {
  changed_.clear();
  scrolls_.clear();
  touched_.assign(cells_.size(), false);
  all_changed_ = true;
}

// Copies from the top down, so each source row is read before it is overwritten. A cell is marked
// when its content differs from what stood at that same position, so equal neighbouring rows mark
// nothing.
void TextScreen::ScrollUp(int first_row, int last_row) {
  assert(first_row == 1);
  if (!all_changed_) scrolls_.push_back(last_row);
  for (int row = first_row; row < last_row; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      const Cell& below = At(row + 1, column);
      Cell& cell = CellAt(row, column);
      if (!(cell == below)) {
        cell = below;
        Touch(row, column);
      }
    }
  }
  BlankRow(last_row);
}

void TextScreen::BlankRow(int row) {
  const Cell blank{' ', foreground_, background_};
  for (int column = 1; column <= columns_; ++column) {
    Cell& cell = CellAt(row, column);
    if (!(cell == blank)) {
      cell = blank;
      Touch(row, column);
    }
  }
}

}  // namespace kelvo
