// Whole cycles of the main loop: intro, title, board and menu.
#include <gtest/gtest.h>
#include <new>

#include "scenario.h"

namespace kelvo::testing {
namespace {

using std::chrono::milliseconds;

// Runs the whole program against a scripted platform and checks its start screens, its menu keys,
// the score file and the ways it can end. The script has to be queued before the run, because the
// run returns only once the program has ended. Timed actions fire at a moment of the program's own
// clock, idle actions when it waits for a key. Screens that change later are therefore copied
// inside such an action and compared after the run.
class MainLoopTest : public Scenario {};

TEST_F(MainLoopTest, IntroTitleAndBoardAppearInTurnAtTheirTimes) {
  std::vector<std::pair<TimePoint, TextScreen>> frames;
  // Nine pauses of 18 ticks make 162 ticks, one pause for each letter of PRESENTE and its colon.
  // Sampling 1 ms either side of tick 162 catches the full line and then the title that replaces
  // it.
  const TimePoint moments[] = {milliseconds(1), PcTicks(18) + milliseconds(1),
                               PcTicks(9 * 18) - milliseconds(1), PcTicks(9 * 18) + milliseconds(1),
                               FirstBoardTime() + milliseconds(1)};
  for (TimePoint moment : moments) {
    // The moment is captured by value because the action runs after this loop has ended.
    platform_.RunAt(moment, [this, moment, &frames] { frames.emplace_back(moment, screen()); });
  }
  platform_.TypeWhenIdle("q");
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(frames.size(), 5u);

  const TextScreen& first = frames[0].second;
  EXPECT_EQ(first.columns(), 40);
  EXPECT_EQ(first.rows(), 25);
  ExpectText(first, 12, 5, "B R U M A T O L I S ", 3);
  ExpectText(first, 14, 10, "P ", 4);
  // Columns count from 1 but substr from 0: "P " fills columns 10 and 11, so index 11 is column 12
  // and 29 columns remain of 40.
  EXPECT_EQ(first.RowText(14).substr(11), std::string(29, ' '));

  ExpectText(frames[1].second, 14, 10, "P R ", 4);
  EXPECT_EQ(frames[1].second.RowText(14).substr(13), std::string(27, ' '));
  ExpectText(frames[2].second, 14, 10, "P R E S E N T E : ", 4);

  const TextScreen& title = frames[3].second;
  ExpectText(title, 12, 1, "  K   E   L   V   O     3   4   0 ", 5);
  for (int row = 1; row <= 25; ++row) {
    if (row != 12) ExpectBlankRow(title, row);
  }

  const TextScreen& board = frames[4].second;
  EXPECT_EQ(board.columns(), 80);
  EXPECT_EQ(board.rows(), 50);
  ExpectText(board, 1, 25, "M E I L L E U R S   S C O R E S ", 2);
  ExpectText(board, 5, 15, "N O M ", 3);
  ExpectText(board, 5, 50, "E S S A I S ", 3);
  for (int row = 6; row <= 49; ++row) ExpectBlankRow(board, row);
  const struct {
    int column;
    const char* text;
    int colour;
  } menu[] = {{35, "J", 2},      {36, "ouer/", 1}, {41, "R", 2},
              {42, "ègles/", 1}, {48, "Q", 2},     {49, "uitter", 1}};
  for (const auto& item : menu) ExpectText(board, 50, item.column, item.text, item.colour);
  EXPECT_EQ(board.RowText(50).substr(0, 34), std::string(34, ' '));
  EXPECT_EQ(board.RowText(50).substr(54), std::string(26, ' '));
}

TEST_F(MainLoopTest, QuitEndsAtOnceWithStatusZeroAndTheStartMode) {
  for (const char* quit : {"q", "Q"}) {
    HeadlessPlatform platform;
    Program program(platform, platform, platform, platform, MachineFileSystem(), directory_);
    platform.TypeWhenIdle(quit);
    EXPECT_EQ(program.Run(), 0);
    // No action left over means the program did reach the menu and took the key there.
    EXPECT_EQ(platform.idle_actions_left(), 0u);
    EXPECT_EQ(program.console().screen().columns(), 80);
    EXPECT_EQ(program.console().screen().rows(), 25);
    EXPECT_LT(platform.Now(), FirstBoardTime() + milliseconds(1)) << "the intro came again";
  }
}

TEST_F(MainLoopTest, OtherKeysAtTheMenuAreIgnored) {
  for (const KeyText& key : {KeyText("x"), KeyText("\r"), KeyText("\x1b"), SpecialKey(scan::kUp),
                             SpecialKey(scan::kF1), KeyText("1"), KeyText(" ")}) {
    // Each key waits for its own idle moment, so the menu has dealt with one before the next
    // arrives.
    platform_.TypeWhenIdle(key);
  }
  TextScreen before(80, 50);
  platform_.WhenIdle([&] {
    before = screen();
    platform_.TypeNow("Q");
  });
  EXPECT_EQ(Run(), 0);
  ExpectText(before, 50, 35, "J", 2);
  ExpectText(before, 1, 25, "M E I L L E U R S ", 2);
  EXPECT_LT(platform_.Now(), FirstBoardTime() + milliseconds(1));
}

TEST_F(MainLoopTest, KeysDuringPresenteCutOnePauseEachAndAreTheMenuChoice) {
  TextScreen at_250ms(40, 25);
  // The x ends the first pause and the Q the second. Both stay pending, and the menu drops the x
  // before it reads the Q.
  platform_.KeyAt(milliseconds(100), "x");
  platform_.KeyAt(milliseconds(200), "Q");
  platform_.RunAt(milliseconds(250), [&] { at_250ms = screen(); });
  EXPECT_EQ(Run(), 0);  // no idle action: the pending Q ends it
  ExpectText(at_250ms, 14, 10, "P R E ", 4);
  EXPECT_EQ(at_250ms.At(14, 16).glyph, ' ');
  // The seven remaining pauses and the title kept their lengths.
  EXPECT_EQ(platform_.Now(), milliseconds(200) + PcTicks(7 * 18 + 36));
}

TEST_F(MainLoopTest, TheIntroTunePlaysFromTheStart) {
  platform_.TypeWhenIdle("q");
  Run();
  ASSERT_FALSE(platform_.tones().empty());
  EXPECT_EQ(platform_.tones()[0], (ToneChange{MusicTicks(1), 1810}));  // E of octave 3
  EXPECT_EQ(platform_.tones().back().divisor, 0);
}

TEST_F(MainLoopTest, TheBoardShowsThirtyRecordsOfALongerFile) {
  std::string file;
  for (int i = 1; i <= 35; ++i) {
    // Records 3 and 4 get 0 and -7 out of order, which shows that the board keeps the file's order
    // and prints such values as they are.
    const int16_t tries = i == 3 ? int16_t{0} : i == 4 ? int16_t{-7} : static_cast<int16_t>(i * 10);
    file += Record("Joueur " + std::to_string(i), tries);
  }
  WriteScoreFile(file);
  TextScreen board(80, 50);
  platform_.WhenIdle([&] {
    board = screen();
    platform_.TypeNow("q");
  });
  Run();
  // Record n stands on row n + 7, so record 30 is on row 37 and records 31 to 35 would have filled
  // rows 38 to 42.
  ExpectText(board, 8, 2, " 1 ", 1);
  ExpectText(board, 8, 15, "Joueur 1            ", 1);
  ExpectText(board, 8, 50, " 10 ", 5);
  ExpectText(board, 10, 50, " 0 ", 5);
  // The minus sign takes the place of the blank that precedes other numbers.
  ExpectText(board, 11, 50, "-7 ", 5);
  ExpectText(board, 19, 2, " 12 ", 1);
  ExpectText(board, 37, 2, " 30 ", 1);
  ExpectText(board, 37, 15, "Joueur 30           ", 1);
  ExpectText(board, 37, 50, " 300 ", 5);
  for (int row = 38; row <= 49; ++row) ExpectBlankRow(board, row);
  EXPECT_EQ(ReadScoreFile(), file);  // the board only reads
}

TEST_F(MainLoopTest, AMissingScoreFileIsCreatedEmpty) {
  ASSERT_FALSE(ScoreFileExists());
  platform_.TypeWhenIdle("q");
  Run();
  EXPECT_TRUE(ScoreFileExists());
  EXPECT_EQ(ReadScoreFile(), "");
}

// Memory that cannot be had, wherever it is asked for, ends the program
// with error 7 through the error report and its exit prompt, status 0.
TEST_F(MainLoopTest, MemoryThatCannotBeHadIsErrorSevenThroughTheReport) {
  // Three seconds falls among the pauses of the intro, while the screen still has 40 columns.
  platform_.RunAt(std::chrono::seconds(3), [] { throw std::bad_alloc(); });
  std::string report;
  platform_.WhenIdle([&] {
    // The rows of the 40-column screen end to end, as the report runs on.
    for (int row = 1; row <= screen().rows(); ++row) report += Row(row);
    platform_.TypeNow(" ");
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(report.find(Cp437FromUtf8("Mémoire insuffisante dans module TEST     à l'adresse ")),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(Cp437FromUtf8("Appuyez sur une touche pour retourner au système")),
            std::string::npos)
      << report;
  // The 80 by 25 mode must be back even though the error struck in the 40-column mode.
  EXPECT_EQ(screen().columns(), 80);
  EXPECT_EQ(screen().rows(), 25);
}

TEST_F(MainLoopTest, ATerminationSignalDuringTheIntroEndsTheRun) {
  platform_.SignalAt(std::chrono::seconds(3), 15);
  // The signal's number becomes the exit status, unlike the error above, which ends with 0.
  EXPECT_EQ(Run(), 15);
  // A divisor of 0 is silence, so no tone may be left sounding when the run is cut short.
  EXPECT_TRUE(platform_.tones().empty() || platform_.tones().back().divisor == 0);
}

}  // namespace
}  // namespace kelvo::testing
