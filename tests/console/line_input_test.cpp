// InputLine on the headless platform: the prompt, keys typed ahead, the
// field read from the line and the lines asked again, the typed line on the
// screen as it wraps, scrolls and shrinks, the length limit and its bell,
// the cursor, and the two ways of breaking. (The bell after the background
// music is tested with the player, in divers/.)
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "no_music.h"
#include "support/headless_platform.h"

namespace kelvo {
namespace {

using std::chrono::milliseconds;
using testing::HeadlessPlatform;
using testing::NoMusic;

const std::string kRupture = "*Rupture*";

class InputLineTest : public ::testing::Test {
 protected:
  InputLineTest() : console_(platform_, platform_, platform_, music_) {}

  std::string Row(int row) const { return console_.screen().RowText(row); }
  // The first n bytes of a row.
  std::string Row(int row, size_t n) const { return Row(row).substr(0, n); }
  int CursorRow() const { return console_.screen().cursor_row(); }
  int CursorColumn() const { return console_.screen().cursor_column(); }

  // Types each byte of text as its own key, now: all of it is typed ahead.
  void TypeAhead(const std::string& text) {
    for (char c : text) platform_.TypeNow(KeyText(1, c));
  }

  // Runs InputLine, which must end the program; the exit prompt's key is
  // typed once the prompt waits.
  void ExpectBreak(std::string_view prompt) {
    platform_.TypeWhenIdle("k");  // ends the exit prompt
    try {
      console_.InputLine(prompt);
      ADD_FAILURE() << "InputLine returned";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.signal, 0);
    }
  }

  HeadlessPlatform platform_;
  NoMusic music_;
  Console console_;
};

TEST_F(InputLineTest, ThePromptAndTheLineFollowTheCursorAndEnterGoesToTheNextLine) {
  console_.SetTextMode(40, 25);
  console_.SetColor(3);
  console_.PrintItem("Essai", Ending::kStay);
  platform_.TypeEachWhenIdle("Jean\r");
  EXPECT_EQ(console_.InputLine("Nom"), "Jean");
  EXPECT_EQ(Row(1, 14), "EssaiNom? Jean");
  EXPECT_EQ(console_.screen().At(1, 12).foreground, 3);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(platform_.bells().size(), 0u);
}

TEST_F(InputLineTest, ThePromptWrapsAtTheRightEdgeWithoutMovingToAFreshLine) {
  console_.SetTextMode(40, 25);
  console_.Locate(5, 35);
  TypeAhead("ab\r");
  EXPECT_EQ(console_.InputLine("Entrez votre nom : "), "ab");
  EXPECT_EQ(Row(5).substr(34), "Entrez");
  EXPECT_EQ(Row(6, 15), " votre nom : ? ");
  EXPECT_EQ(Row(6).substr(15, 2), "ab");
}

TEST_F(InputLineTest, KeysTypedDuringAPauseAreTheFirstOfTheLine) {
  console_.SetTextMode(80, 25);
  platform_.KeyAt(milliseconds(500), "J");
  console_.Pause(3);
  platform_.TypeEachWhenIdle("ean\r");
  EXPECT_EQ(console_.InputLine("Nom"), "Jean");
}

TEST_F(InputLineTest, AnEnterTypedAheadReturnsTheEmptyTextAtOnce) {
  console_.SetTextMode(80, 25);
  platform_.KeyAt(milliseconds(500), "\r");
  platform_.KeyAt(milliseconds(500), "z");
  console_.Pause(3);
  EXPECT_EQ(console_.InputLine("Nom"), "");
  EXPECT_EQ(Row(1, 6), "Nom?  ");
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(console_.PendingKeys(), std::vector<KeyText>{"z"});  // the next read's key
}

TEST_F(InputLineTest, FieldsOfTypedLines) {
  const struct {
    std::string typed;
    std::string field;
  } cases[] = {
      {"  abc  \r", "abc"},
      {"\"a,b\"\r", "a,b"},
      {"\"  x y  \"  \r", "  x y  "},
      {"\r", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    console_.ClearScreen();
    TypeAhead(c.typed);
    EXPECT_EQ(console_.InputLine("Nom"), c.field);
    EXPECT_EQ(CursorRow(), 2);  // asked once
  }
}

TEST_F(InputLineTest, ALineWithMoreThanOneFieldIsAskedAgain) {
  console_.SetTextMode(80, 25);
  platform_.TypeEachWhenIdle("a,b\r");
  platform_.TypeEachWhenIdle("\"a\"b\r");
  platform_.TypeEachWhenIdle("ok\r");
  EXPECT_EQ(console_.InputLine("Nom"), "ok");
  const std::string again = Cp437FromUtf8("Recommencer depuis le début");
  ASSERT_EQ(again.size(), 27u);
  EXPECT_EQ(again[23], '\x82');
  const std::string expected[] = {
      "Nom? a,b", "", again, "Nom? \"a\"b", "", again, "Nom? ok", "",
  };
  for (int row = 1; row <= 8; ++row) {
    SCOPED_TRACE(row);
    const std::string& text = expected[row - 1];
    EXPECT_EQ(Row(row), text + std::string(80 - text.size(), ' '));
  }
  EXPECT_EQ(CursorRow(), 8);
}

TEST_F(InputLineTest, TheLineWrapsScrollsAndShrinksLikeOutput) {
  console_.SetTextMode(40, 25);
  console_.Locate(25, 1);
  console_.PrintItem("menu", Ending::kStay);
  console_.Locate(24, 1);
  const std::string first = "abcdefghijklmnopqrstuvwxyz0123456789AB";  // 38
  platform_.TypeEachWhenIdle(first + "CDEFGHIJKL");                    // 48 bytes: one wrap
  std::vector<std::string> rows;
  platform_.WhenIdle([&] {
    rows = {Row(23), Row(24)};
    TypeAhead(std::string(20, '\b'));  // the line shrinks to 28 bytes
  });
  platform_.WhenIdle([&] {
    rows.push_back(Row(23));
    rows.push_back(Row(24));
    // Insert at the start: the line grows across the wrap again.
    platform_.TypeNow(SpecialKey(scan::kHome));
    platform_.TypeNow(SpecialKey(scan::kInsert));
    TypeAhead(std::string(12, '<'));
  });
  platform_.TypeWhenIdle("\r");
  EXPECT_EQ(console_.InputLine("N"), std::string(12, '<') + first.substr(0, 28));

  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "N? " + first.substr(0, 37));  // scrolled up from row 24
  EXPECT_EQ(rows[1], first.substr(37) + "CDEFGHIJKL" + std::string(29, ' '));
  EXPECT_EQ(rows[2], "N? " + first.substr(0, 28) + std::string(9, ' '));
  EXPECT_EQ(rows[3], std::string(40, ' '));  // the leftovers are erased
  EXPECT_EQ(Row(22, 40), "N? " + std::string(12, '<') + first.substr(0, 25));
  EXPECT_EQ(Row(23, 3), first.substr(25, 3));
  EXPECT_EQ(Row(25, 4), "menu");  // the bottom row never scrolls
  EXPECT_EQ(CursorRow(), 24);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(InputLineTest, ALineStartingOnTheBottomRowLeavesItsFirstPartThere) {
  console_.SetTextMode(40, 25);
  console_.Locate(24, 1);
  console_.PrintItem("above", Ending::kStay);
  console_.Locate(25, 30);
  TypeAhead("0123456789abc");
  platform_.TypeNow(SpecialKey(scan::kHome));
  TypeAhead("X");  // overwrites the first byte, on the bottom row
  TypeAhead("\r");
  EXPECT_EQ(console_.InputLine("N"), "X123456789abc");
  EXPECT_EQ(Row(25).substr(29), "N? X1234567");
  // The wrap from the bottom row scrolled the area once, Enter once more.
  EXPECT_EQ(Row(22, 5), "above");
  EXPECT_EQ(Row(23), "89abc" + std::string(35, ' '));
  EXPECT_EQ(CursorRow(), 24);
}

TEST_F(InputLineTest, CharactersTypedGoIntoTheLineAsTheirGlyphsWhateverTheirBytes) {
  console_.SetTextMode(80, 25);
  // § ♥ ← ◘ ¶: the bytes of Ctrl+U, Ctrl+C, Esc, Backspace and Ctrl+T,
  // typed as characters.
  const std::string glyphs = "\x15\x03\x1b\x08\x14";
  for (char glyph : glyphs) platform_.TypeCharacterNow(static_cast<uint8_t>(glyph));
  platform_.TypeNow("\r");
  EXPECT_EQ(console_.InputLine("Nom"), glyphs);
  EXPECT_EQ(Row(1, 10), "Nom? " + glyphs);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_TRUE(platform_.bells().empty());
}

TEST_F(InputLineTest, CharactersWithoutAGlyphOrThatActWhenWrittenRingTheBellAndTypeNothing) {
  console_.SetTextMode(80, 25);
  TypeAhead("a");
  platform_.TypeNow(CharacterWithoutGlyph());  // À, Œ or €
  platform_.TypeCharacterNow(13);              // ♪, the byte of a line change
  platform_.TypeCharacterNow(12);              // ♀, the byte of a clear
  TypeAhead("b\r");
  EXPECT_EQ(console_.InputLine("Nom"), "ab");
  EXPECT_EQ(Row(1, 7), "Nom? ab");
  EXPECT_EQ(platform_.bells().size(), 3u);
}

TEST_F(InputLineTest, ALineEndingAtTheLastColumnShowsTheCursorAfterIt) {
  console_.SetTextMode(80, 25);
  TypeAhead(std::string(75, 'w'));  // "Nom? " and 75 bytes fill row 1
  std::pair<int, int> cursor;
  CursorShape shape = CursorShape::kHidden;
  platform_.WhenIdle([&] {
    cursor = {CursorRow(), CursorColumn()};
    shape = platform_.cursor();
    platform_.TypeNow("\r");
  });
  EXPECT_EQ(console_.InputLine("Nom"), std::string(75, 'w'));
  EXPECT_EQ(cursor, std::make_pair(2, 1));
  EXPECT_EQ(shape, CursorShape::kUnderline);
  // Enter goes to that next line and no further: no empty line.
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(InputLineTest, ALineOf255BytesTakesNoMoreAndTheBellSounds) {
  console_.SetTextMode(80, 25);
  const std::string typed(255, 'w');
  TypeAhead(typed + "xy\r");
  EXPECT_EQ(console_.InputLine("Nom"), typed);
  EXPECT_EQ(platform_.bells().size(), 2u);
  EXPECT_EQ(Row(1), "Nom? " + typed.substr(0, 75));
  EXPECT_EQ(Row(4), typed.substr(235) + std::string(60, ' '));
}

TEST_F(InputLineTest, TheCursorShowsOnlyWhileAKeyIsAwaitedInTheShapeOfTheMode) {
  console_.SetTextMode(80, 25);
  struct Seen {
    CursorShape shape;
    int column;
  };
  std::vector<Seen> seen;
  auto look_then_type = [&](KeyText key) {
    platform_.WhenIdle([&, key] {
      seen.push_back({platform_.cursor(), CursorColumn()});
      platform_.TypeNow(key);
    });
  };
  look_then_type("a");
  look_then_type("b");
  look_then_type(SpecialKey(scan::kLeft));
  look_then_type(SpecialKey(scan::kInsert));
  look_then_type("c");
  look_then_type(SpecialKey(scan::kRight));  // leaves insert mode
  look_then_type("\r");
  EXPECT_EQ(console_.InputLine("Nom"), "acb");
  EXPECT_EQ(platform_.cursor(), CursorShape::kHidden);
  const struct {
    CursorShape shape;
    int column;
  } expected[] = {
      {CursorShape::kUnderline, 6}, {CursorShape::kUnderline, 7}, {CursorShape::kUnderline, 8},
      {CursorShape::kUnderline, 7}, {CursorShape::kBlock, 7},     {CursorShape::kBlock, 8},
      {CursorShape::kUnderline, 9},
  };
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].shape, expected[i].shape);
    EXPECT_EQ(seen[i].column, expected[i].column);
  }
}

TEST_F(InputLineTest, CtrlCBreaksAfterTheTypedText) {
  console_.SetTextMode(80, 25);
  platform_.TypeEachWhenIdle("abc");
  platform_.WhenIdle([&] {
    platform_.TypeNow(SpecialKey(scan::kHome));
    platform_.TypeNow("\x03");
    platform_.TypeNow("z");  // typed after the break: thrown away
  });
  ExpectBreak("Nom");
  EXPECT_EQ(Row(1, 18), "Nom? abc" + kRupture + " ");
  EXPECT_EQ(Row(2, 48), Cp437FromUtf8("Appuyez sur une touche pour retourner au système"));
  EXPECT_EQ(platform_.cursor(), CursorShape::kHidden);
  EXPECT_TRUE(console_.PendingKeys().empty());
  EXPECT_FALSE(console_.break_requested());
}

TEST_F(InputLineTest, APendingBreakRequestIsActedOnAtTheFirstKeyWait) {
  console_.SetTextMode(80, 25);
  platform_.TypeNow("\x03");  // Ctrl+Break, taken by a poll that does not wait
  platform_.TypeNow("x");
  platform_.TypeNow("a");
  EXPECT_EQ(console_.PollKey(), "x");
  ASSERT_TRUE(console_.break_requested());
  ExpectBreak("Nom");
  EXPECT_EQ(Row(1, 14), "Nom? " + kRupture);  // the key typed ahead never shows
  EXPECT_EQ(Row(2, 48), Cp437FromUtf8("Appuyez sur une touche pour retourner au système"));
  EXPECT_FALSE(console_.break_requested());
}

TEST_F(InputLineTest, CtrlCIsTheBreakRequestAgainOnceTheLineIsDone) {
  console_.SetTextMode(80, 25);
  TypeAhead("a\r");
  EXPECT_EQ(console_.InputLine("Nom"), "a");
  platform_.TypeNow("\x03");
  EXPECT_EQ(console_.PollKey(), "");
  EXPECT_TRUE(console_.break_requested());
}

TEST_F(InputLineTest, ATerminationSignalEndsTheWaitAndHidesTheCursor) {
  console_.SetTextMode(80, 25);
  platform_.SignalAt(milliseconds(300), 15);
  try {
    console_.InputLine("Nom");
    ADD_FAILURE() << "InputLine returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.signal, 15);
  }
  EXPECT_EQ(platform_.cursor(), CursorShape::kHidden);
}

}  // namespace
}  // namespace kelvo
