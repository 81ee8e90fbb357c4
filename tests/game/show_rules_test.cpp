// The rules screen: its finished cells, its slow banners and the keys it
// leaves for the menu.
#include <gtest/gtest.h>

#include "scenario.h"

namespace kelvo::testing {
namespace {

using std::chrono::milliseconds;

class ShowRulesTest : public Scenario {
 protected:
  // Types r at the board and records when the rules started.
  // after_start, when given, types a key that long after the rules began.
  void OpenRulesFromTheBoard(TimePoint after_start = kForever, KeyText key = {}) {
    platform_.WhenIdle([this, after_start, key] {
      rules_start_ = platform_.Now();
      platform_.TypeNow("r");
      if (after_start != kForever) platform_.KeyAt(rules_start_ + after_start, key);
    });
  }
  TimePoint rules_start_{};
};

TEST_F(ShowRulesTest, TheFinishedScreen) {
  OpenRulesFromTheBoard();
  TextScreen finished(40, 25);
  TimePoint finished_at{};
  platform_.WhenIdle([&] {
    finished = screen();
    finished_at = platform_.Now();
    platform_.TypeNow("q");  // ends the final wait; stays pending for the menu
  });
  EXPECT_EQ(Run(), 0);

  // Six and twelve one-second pauses.
  EXPECT_LT(std::chrono::abs(finished_at - rules_start_ - PcTicks(18 * 18)), milliseconds(1));
  ExpectText(finished, 5, 10, "R è g l e s ", 5);
  ExpectText(finished, 5, 23, "d u   j e u ", 5);
  ExpectText(finished, 10, 1, "Il s'agit de découvrir  5 ", 4);
  ExpectText(finished, 11, 1, " nombres cachés en dépensant", 4);
  ExpectText(finished, 12, 1, "le moins d'essais possibles.", 4);
  ExpectText(finished, 14, 1, " Les nombres sont des entiers de  3 ", 4);
  ExpectText(finished, 15, 1, " chiffres", 4);
  ExpectText(finished, 17, 1, " plus petit, ou plus grand", 4);
  ExpectText(finished, 18, 1, "seront mes seules indications", 4);
  ExpectText(finished, 23, 12, "B O N N E   C H A N C E ", 3);
  ExpectText(finished, 25, 10, " presser une touche", 4);
  EXPECT_EQ(finished.At(10, 25).glyph, '5');
  EXPECT_EQ(finished.At(14, 35).glyph, '3');
  for (int row : {1, 2, 3, 4, 6, 7, 8, 9, 13, 16, 19, 20, 21, 22, 24}) {
    ExpectBlankRow(finished, row);
  }
  EXPECT_EQ(finished.RowText(5).substr(0, 9), std::string(9, ' '));
  EXPECT_EQ(finished.RowText(25).substr(28), std::string(12, ' '));
}

TEST_F(ShowRulesTest, AKeyDuringASlowBannerAndTheFinalKeyAreReadByTheMenuInOrder) {
  OpenRulesFromTheBoard(milliseconds(500), "x");
  // After r, a non-menu key during "du jeu", then j to leave: the game
  // starts right after the intro; q at its first digit stops the program.
  platform_.WhenIdle([&] { platform_.TypeNow("j"); });
  platform_.WhenIdle([&] {
    EXPECT_EQ(screen().columns(), 80);
    EXPECT_NE(Row(2).find("Encore"), std::string::npos) << "the game did not start";
    platform_.TypeNow("q");
  });
  platform_.WhenIdle([&] { platform_.TypeNow(" "); });  // the exit prompt
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(platform_.idle_actions_left(), 0u);
}

TEST_F(ShowRulesTest, LeavingWithRShowsTheRulesAgainWithoutAnotherKey) {
  OpenRulesFromTheBoard();
  int rules_screens = 0;
  platform_.WhenIdle([&] {
    ++rules_screens;
    platform_.TypeNow("R");
  });
  platform_.WhenIdle([&] {
    ++rules_screens;
    EXPECT_EQ(Row(25).substr(9, 19), " presser une touche");
    platform_.TypeNow("+");
  });
  platform_.WhenIdle([&] {
    // "+" is no menu key: the board waits.
    EXPECT_EQ(screen().rows(), 50);
    platform_.TypeNow("q");
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(rules_screens, 2);
}

TEST_F(ShowRulesTest, KeysTypedBeforeTheFinalWaitDoNotEndIt) {
  OpenRulesFromTheBoard(PcTicks(6 * 18) + milliseconds(100), "z");
  // A key during "BONNE CHANCE" cuts one pause; the final wait still needs
  // a new key.
  bool waited = false;
  platform_.WhenIdle([&] {
    waited = true;
    EXPECT_EQ(console().PendingKeys(), (std::vector<KeyText>{"z"}));
    platform_.TypeNow("Q");
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(waited);
}

TEST_F(ShowRulesTest, TheIntroAfterTheRulesStartsOnABlankScreen) {
  OpenRulesFromTheBoard();
  TextScreen intro(40, 25);
  platform_.WhenIdle([&] {
    platform_.RunAt(platform_.Now() + milliseconds(1), [&] { intro = screen(); });
    platform_.TypeNow("q");
  });
  EXPECT_EQ(Run(), 0);
  ExpectBlankRow(intro, 25);
  ExpectBlankRow(intro, 10);
  ExpectText(intro, 12, 5, "B R U M A T O L I S ", 3);
}

}  // namespace
}  // namespace kelvo::testing
