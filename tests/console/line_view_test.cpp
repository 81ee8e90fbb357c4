// The line view on the cells: the line runs on from where the cursor stood,
// wraps and scrolls like output, keeps track of where its bytes went when
// the area scrolls, and blanks what a shorter line leaves behind.
#include "console/line_view.h"

#include <gtest/gtest.h>

#include <string>

#include "console/text_screen.h"

namespace kelvo {
namespace {

class LineViewTest : public ::testing::Test {
 protected:
  // A 40 x 25 screen with the cursor at row, column.
  void StartAt(int row, int column) { screen_.MoveCursor(row, column); }
  std::string Row(int row) const { return screen_.RowText(row); }
  // The cursor as (row, column).
  std::pair<int, int> Cursor() const { return {screen_.cursor_row(), screen_.cursor_column()}; }

  TextScreen screen_{40, 25};
};

TEST_F(LineViewTest, TheLineStartsAtTheCursorAndWrapsAtTheRightEdge) {
  StartAt(3, 35);
  LineView view(screen_);
  view.Show("abcdefghij", 10);
  EXPECT_EQ(Row(3).substr(34), "abcdef");
  EXPECT_EQ(Row(4).substr(0, 5), "ghij ");
  EXPECT_EQ(Cursor(), std::make_pair(4, 5));
  view.Show("abcdefghij", 2);
  EXPECT_EQ(Cursor(), std::make_pair(3, 37));
}

TEST_F(LineViewTest, AShorterLineBlanksTheCellsOfTheBytesThatAreGone) {
  StartAt(5, 38);
  LineView view(screen_);
  view.Show("abcdefgh", 8);
  view.Show("aXc", 3);
  EXPECT_EQ(Row(5).substr(37), "aXc");
  EXPECT_EQ(Row(6), std::string(40, ' '));
}

TEST_F(LineViewTest, AfterAFullRowTheCursorWaitsAtTheStartOfTheNextLine) {
  StartAt(5, 38);
  LineView view(screen_);
  view.Show("abc", 3);
  EXPECT_EQ(Cursor(), std::make_pair(6, 1));  // where the next byte goes
  view.Show("abcd", 4);
  EXPECT_EQ(Row(6).substr(0, 2), "d ");
  EXPECT_EQ(Cursor(), std::make_pair(6, 2));
  view.Show("abc", 2);
  EXPECT_EQ(Cursor(), std::make_pair(5, 40));
  // A newline after the full row goes to that next line, and no further.
  view.Finish("abc");
  EXPECT_EQ(Cursor(), std::make_pair(6, 1));
  EXPECT_EQ(Row(6), std::string(40, ' '));
}

TEST_F(LineViewTest, AFullRowAtTheBottomOfTheAreaScrollsOnceForTheCursor) {
  StartAt(24, 38);
  LineView view(screen_);
  view.Show("abc", 3);
  EXPECT_EQ(Row(23).substr(37), "abc");  // the area scrolled to make room
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
  view.Show("abcd", 4);  // the room made is used: no second scroll
  EXPECT_EQ(Row(23).substr(37), "abc");
  EXPECT_EQ(Row(24).substr(0, 2), "d ");
  view.Finish("abc");
  EXPECT_EQ(Row(23).substr(37), "abc");
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
}

TEST_F(LineViewTest, ALineThatEndsShortOfTheEdgeFinishesOnTheNextLine) {
  StartAt(24, 1);
  LineView view(screen_);
  view.Show("abc", 3);
  EXPECT_EQ(Cursor(), std::make_pair(24, 4));
  view.Finish("abc");
  EXPECT_EQ(Row(23).substr(0, 3), "abc");  // the newline scrolled the area
  EXPECT_EQ(Cursor(), std::make_pair(24, 1));
}

TEST_F(LineViewTest, PastTheBottomOfTheAreaItScrollsAndEditsStillFindTheirCells) {
  for (int row = 1; row <= 25; ++row) {
    screen_.MoveCursor(row, 1);
    screen_.PutGlyph(static_cast<uint8_t>('A' + row - 1));
  }
  StartAt(24, 36);
  LineView view(screen_);
  view.Show("abcdefgh", 8);
  EXPECT_EQ(Row(23).substr(0, 1) + Row(23).substr(35), "Xabcde");  // row 24 moved up
  EXPECT_EQ(Row(24).substr(0, 4), "fgh ");
  EXPECT_EQ(Row(25).substr(0, 1), "Y");  // the bottom row never scrolls
  EXPECT_EQ(Row(1).substr(0, 1), "B");

  view.Show("aBcdeFgh", 0);
  EXPECT_EQ(Row(23).substr(35), "aBcde");
  EXPECT_EQ(Row(24).substr(0, 4), "Fgh ");
  EXPECT_EQ(Cursor(), std::make_pair(23, 36));
}

TEST_F(LineViewTest, ALineStartedOnTheBottomRowGoesOnAtTheBottomOfTheArea) {
  StartAt(25, 39);
  LineView view(screen_);
  view.Show("abcd", 4);
  EXPECT_EQ(Row(25).substr(38), "ab");
  EXPECT_EQ(Row(24).substr(0, 3), "cd ");
  EXPECT_EQ(Cursor(), std::make_pair(24, 3));
}

TEST_F(LineViewTest, BytesScrolledOffTheTopAreKeptButNotDrawn) {
  StartAt(24, 1);
  LineView view(screen_);
  const std::string line(40 * 25, 'w');  // 24 scrolls: the start leaves the screen
  view.Show(line, 0);
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));  // the cursor waits on the top row
  std::string edited = line;
  edited[0] = 'X';                // scrolled off: not drawn
  edited[40] = 'Y';               // the first byte of row 1
  edited[line.size() - 1] = 'Z';  // the last byte, on row 24
  view.Show(edited, line.size() - 1);
  EXPECT_EQ(Row(1), "Y" + std::string(39, 'w'));
  EXPECT_EQ(Row(24), std::string(39, 'w') + "Z");
  EXPECT_EQ(Row(25), std::string(40, ' '));
  EXPECT_EQ(Cursor(), std::make_pair(24, 40));
}

}  // namespace
}  // namespace kelvo
