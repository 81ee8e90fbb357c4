// The console's cells: the truth of what the screen shows. A TextScreen
// holds the current mode's rows x columns of cells, the cursor, the colours
// and the scrolling area, and applies the console's rules for writing a
// character, going to the next line and scrolling. It knows nothing of
// terminals; it records which cells changed so that a display can send only
// those. Rows and columns are numbered from 1, as the program numbers them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kelvo {

struct Cell {
  uint8_t glyph = ' ';     // a byte, shown as its code page 437 glyph
  uint8_t foreground = 7;  // 0..15, or 16..31 for the same colour blinking
  uint8_t background = 0;  // always black in this program
  bool operator==(const Cell&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Cell& cell);

class TextScreen {
 public:
  // A blank screen of the given size, cursor at row 1, column 1, colour 7.
  TextScreen(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cursor_row() const { return cursor_row_; }
  // 1 to columns + 1; columns + 1 means the line is full and the next
  // character goes to the start of the next line.
  int cursor_column() const { return cursor_column_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }

  const Cell& At(int row, int column) const;
  // The glyph bytes of one row, for tests and reports.
  std::string RowText(int row) const;

  // Switches to a new size: every cell blank, cursor home; colours stay.
  void Resize(int columns, int rows);
  // Blanks every cell in the current colours; cursor home.
  void Clear();
  // Places the cursor; the caller has checked the position.
  void MoveCursor(int row, int column);
  void SetForeground(int foreground) { foreground_ = static_cast<uint8_t>(foreground); }

  // Writes one byte as a glyph at the cursor, wrapping first when the line
  // is full. Control bytes are not interpreted here.
  void PutGlyph(uint8_t byte);
  // Goes to the next line inside the scrolling area (rows 1 to rows - 1),
  // scrolling it when needed; from the bottom row the cursor goes to row
  // rows - 1 and the area scrolls.
  void NextLine();
  // Tab: blanks up to the next column of the form 8k + 1.
  void Tab();
  // Cursor moves of bytes 28 to 31, kept inside the scrolling area.
  void CursorRight();
  void CursorLeft();
  void CursorUp();
  void CursorDown();

  // Plain terminal output for the end-of-program reports: a carriage return
  // and line feed that scroll the whole screen when they pass its bottom.
  void ReportNewLine();
  // Writes one glyph for a report, wrapping at the right edge and scrolling
  // the whole screen.
  void ReportPut(uint8_t byte);

  // Change tracking for the display.
  bool all_changed() const { return all_changed_; }
  const std::vector<int>& changed_cells() const { return changed_; }  // indexes row-major, 0-based
  // The scrolls since the changes were last forgotten, in order: each moved
  // rows 1 to the given row up by one.
  const std::vector<int>& scrolls() const { return scrolls_; }
  void ForgetChanges();

 private:
  Cell& CellAt(int row, int column);
  void Touch(int row, int column);
  void TouchAll();
  void ScrollUp(int first_row, int last_row);  // rows 1-based, inclusive
  void BlankRow(int row);

  int columns_;
  int rows_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  uint8_t foreground_ = 7;
  uint8_t background_ = 0;
  std::vector<Cell> cells_;
  std::vector<bool> touched_;
  std::vector<int> changed_;
  std::vector<int> scrolls_;
  bool all_changed_ = true;
};

}  // namespace kelvo
