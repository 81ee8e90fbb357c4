// The reading of the screen: each line once, when the cursor leaves it or
// the program waits, its later part as the rest of it; scrolls, blanked
// rows, frames and a change of mode.
#include "console/spoken_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/text_screen.h"

namespace kelvo {
namespace {

class SpokenLinesTest : public ::testing::Test {
 protected:
  // Writes UTF-8 text at the cursor.
  void Put(const std::string& text) {
    for (char c : Cp437FromUtf8(text)) screen_.PutGlyph(static_cast<uint8_t>(c));
  }
  // Shows the screen to the reading, as a display is shown it.
  std::vector<SpokenLine> Show() {
    std::vector<SpokenLine> out;
    reading_.Update(screen_, out);
    screen_.ForgetChanges();
    return out;
  }
  std::vector<SpokenLine> Wait() {
    std::vector<SpokenLine> out;
    reading_.Flush(out);
    return out;
  }

  TextScreen screen_{80, 50};
  SpokenLines reading_;
};

using Lines = std::vector<SpokenLine>;

TEST_F(SpokenLinesTest, APromptIsSaidAtTheWaitAndTheTryAndItsAnswerAsItsRest) {
  screen_.NextLine();
  Put("Encore  5 nombres à trouver.  Essai n°  1  >  ");
  EXPECT_EQ(Show(), Lines{});  // the cursor is still on the line
  EXPECT_EQ(Wait(), (Lines{{"Encore  5 nombres à trouver.  Essai n°  1  >", false}}));
  EXPECT_EQ(Wait(), Lines{});  // said once
  Put("5");
  EXPECT_EQ(Show(), Lines{});
  EXPECT_EQ(Wait(), (Lines{{"  5", true}}));
  Put("00   trop grand ");
  screen_.NextLine();
  EXPECT_EQ(Show(), (Lines{{"00   trop grand", true}}));
  EXPECT_EQ(Wait(), Lines{});  // the new line is still blank
}

TEST_F(SpokenLinesTest, LinesWrittenTogetherAreSaidInOrderOfTheirRows) {
  screen_.MoveCursor(10, 1);
  Put("╔══════╗");
  screen_.MoveCursor(11, 1);
  Put("║ 1  Jean  12 ║");
  screen_.MoveCursor(12, 1);
  Put("╚══════╝");
  screen_.MoveCursor(50, 1);
  Put("Jouer/Règles/Quitter");
  EXPECT_EQ(Show(), (Lines{{"1  Jean  12", false}}));  // frames say nothing
  EXPECT_EQ(Wait(), (Lines{{"Jouer/Règles/Quitter", false}}));
}

TEST_F(SpokenLinesTest, ScrolledLinesAreNotSaidAgain) {
  for (int i = 1; i <= 60; ++i) {
    Put("ligne " + std::to_string(i));
    screen_.NextLine();
    const Lines said = Show();
    ASSERT_EQ(said, (Lines{{"ligne " + std::to_string(i), false}})) << "line " << i;
  }
  // A line left waiting at the bottom of the area, then scrolled up by the
  // newline that ends it.
  Put("Essai  >  ");
  Show();
  EXPECT_EQ(Wait(), (Lines{{"Essai  >", false}}));
  Put("123 BRAVO !");
  screen_.NextLine();
  screen_.NextLine();
  EXPECT_EQ(Show(), (Lines{{"  123 BRAVO !", true}}));
}

TEST_F(SpokenLinesTest, ARowChangedOtherwiseThanAtItsEndIsSaidAnewWhole) {
  Put("Entrez votre nom : ? Jea");
  Show();
  EXPECT_EQ(Wait(), (Lines{{"Entrez votre nom : ? Jea", false}}));
  screen_.MoveCursor(1, 24);
  Put(" ");  // Backspace as the line input draws it
  screen_.MoveCursor(1, 24);
  Show();
  EXPECT_EQ(Wait(), (Lines{{"Entrez votre nom : ? Je", false}}));
  screen_.Clear();
  EXPECT_EQ(Show(), Lines{});  // a blanked row says nothing
  Put("Entrez votre nom : ? Je");
  Show();
  EXPECT_EQ(Wait(), (Lines{{"Entrez votre nom : ? Je", false}}));  // after a clear, anew
}

TEST_F(SpokenLinesTest, ANewModeAndTheReportsScrollOfTheWholeScreen) {
  screen_.MoveCursor(50, 1);
  Put("Jouer/Règles/Quitter");
  Show();
  Wait();
  screen_.Resize(40, 25);
  Put("K   E   L   V   O");
  screen_.NextLine();
  EXPECT_EQ(Show(), (Lines{{"K   E   L   V   O", false}}));
  screen_.MoveCursor(25, 1);
  Put("Programme interrompu");
  Show();
  EXPECT_EQ(Wait(), (Lines{{"Programme interrompu", false}}));
  screen_.ReportNewLine();  // from the bottom row: the whole screen scrolls
  Put("Appuyez sur une touche");
  Show();
  EXPECT_EQ(Wait(), (Lines{{"Appuyez sur une touche", false}}));
}

}  // namespace
}  // namespace kelvo
