// The cell model: writing, wrapping, the scrolling area and the bottom row.
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// Drives a TextScreen directly and reads back its cells, cursor and list of changes. Rows and
// columns count from 1, and the bottom row lies outside the area that NextLine scrolls. Text goes
// in byte by byte as glyph codes with no conversion from UTF-8, so the tests here write plain
// ASCII. Each test builds its own screen, so no state passes between them.
void Put(TextScreen& screen, const std::string& text) {
  for (char c : text) screen.PutGlyph(static_cast<uint8_t>(c));
}

TEST(TextScreen, FillingTheLastColumnWrapsOnlyWithTheNextCharacter) {
  TextScreen screen(40, 25);
  Put(screen, std::string(40, 'x'));
  EXPECT_EQ(screen.cursor_row(), 1);
  // Column 41 of 40 means the row is full and the wrap still pending; the cursor stays on row 1
  // until another glyph or a newline comes.
  EXPECT_EQ(screen.cursor_column(), 41);
  screen.NextLine();  // a newline from the full state moves down one line only
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 1);
  // The 40 y's fill row 2 without leaving it; the z then wraps to row 3, column 1.
  Put(screen, std::string(40, 'y') + "z");
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 2);
  EXPECT_EQ(screen.At(3, 1).glyph, 'z');
}

TEST(TextScreen, ScrollingMovesRowsOneToRowsMinusOneAndKeepsTheBottomRow) {
  TextScreen screen(40, 25);
  screen.MoveCursor(25, 1);
  Put(screen, "bottom");
  screen.MoveCursor(1, 1);
  Put(screen, "first");
  screen.MoveCursor(24, 1);
  Put(screen, "last");
  // Row 24 is the last of the scrolling area, so this newline moves its rows up by one instead of
  // moving the cursor down.
  screen.NextLine();
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.RowText(23).substr(0, 4), "last");
  EXPECT_EQ(screen.RowText(24), std::string(40, ' '));
  EXPECT_EQ(screen.RowText(25).substr(0, 6), "bottom");
  EXPECT_EQ(screen.RowText(1), std::string(40, ' '));  // "first" scrolled away
}

TEST(TextScreen, NewLineFromTheBottomRowScrollsTheAreaAndLandsAboveIt) {
  TextScreen screen(80, 50);
  screen.MoveCursor(49, 1);
  Put(screen, "area");
  screen.MoveCursor(50, 1);
  Put(screen, "menu");
  // From row 50 the area of rows 1 to 49 still scrolls: "area" goes from 49 to 48, while "menu"
  // stays where it is.
  screen.NextLine();
  EXPECT_EQ(screen.cursor_row(), 49);
  EXPECT_EQ(screen.RowText(48).substr(0, 4), "area");
  EXPECT_EQ(screen.RowText(50).substr(0, 4), "menu");
}

TEST(TextScreen, BlankRowsTakeTheCurrentColour) {
  TextScreen screen(40, 25);
  screen.SetForeground(4);
  screen.Clear();
  // The last cell is the one looked at, which shows that Clear reaches the bottom row too.
  EXPECT_EQ(screen.At(25, 40), (Cell{' ', 4, 0}));
}

// A cursor already on a stop goes on to the next, as from 9 to 17. From 33 it reaches 41, one past
// the last column of a 40-column screen.
TEST(TextScreen, TabBlanksUpToTheNextColumnEightKPlusOne) {
  const struct {
    int from;
    int to;
  } cases[] = {{1, 9}, {2, 9}, {8, 9}, {9, 17}, {33, 41}};
  for (const auto& c : cases) {
    TextScreen screen(40, 25);
    screen.MoveCursor(3, c.from);
    screen.Tab();
    EXPECT_EQ(screen.cursor_column(), c.to) << "from " << c.from;
  }
}

TEST(TextScreen, CursorMovesStayInsideTheScrollingArea) {
  TextScreen screen(40, 25);
  screen.MoveCursor(24, 1);
  // Row 25 exists, but a cursor move down does not enter it from the area.
  screen.CursorDown();
  EXPECT_EQ(screen.cursor_row(), 24);
  screen.CursorLeft();
  EXPECT_EQ(screen.cursor_column(), 1);
  screen.MoveCursor(1, 40);
  screen.CursorUp();
  screen.CursorRight();
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 40);
}

TEST(TextScreen, ReportLinesScrollTheWholeScreen) {
  TextScreen screen(40, 25);
  screen.MoveCursor(25, 1);
  Put(screen, "menu");
  // Unlike NextLine, this takes the bottom row along: "menu" rises to row 24 and the cursor stays
  // on 25.
  screen.ReportNewLine();
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.RowText(24).substr(0, 4), "menu");
}

TEST(TextScreen, OnlyChangedCellsAreReported) {
  TextScreen screen(40, 25);
  EXPECT_TRUE(screen.all_changed());
  screen.ForgetChanges();
  Put(screen, "a ");  // the blank over a blank changes nothing
  ASSERT_EQ(screen.changed_cells().size(), 1u);
  // Changed cells are given as indexes from 0, row by row, so row 1, column 1 is 0.
  EXPECT_EQ(screen.changed_cells()[0], 0);
  screen.ForgetChanges();
  EXPECT_TRUE(screen.changed_cells().empty());
}

TEST(TextScreen, ResizeWithChangesNotYetSentStartsTheTrackingAfresh) {
  const struct {
    int from_columns, from_rows, to_columns, to_rows;
  } cases[] = {{80, 50, 40, 25}, {40, 25, 80, 50}, {80, 50, 80, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from_columns << " x " << c.from_rows << " to "
                                    << c.to_columns << " x " << c.to_rows);
    TextScreen screen(c.from_columns, c.from_rows);
    // A new screen counts as wholly changed; this clears that, so that the x below is a change of
    // its own.
    screen.ForgetChanges();
    screen.MoveCursor(c.from_rows, c.from_columns);
    Put(screen, "x");  // the last cell of the old size, not yet sent
    // The x has index 3999 on an 80 x 50 screen, but 40 x 25 ends at 999, so an index kept over
    // the resize would point outside the new cells.
    screen.Resize(c.to_columns, c.to_rows);
    EXPECT_TRUE(screen.all_changed());
    EXPECT_TRUE(screen.changed_cells().empty());
    screen.ForgetChanges();
    screen.MoveCursor(c.to_rows, c.to_columns);
    Put(screen, "y");
    EXPECT_EQ(screen.changed_cells(), std::vector<int>{c.to_columns * c.to_rows - 1});
  }
}

}  // namespace
}  // namespace kelvo
