// The screen helpers on the headless platform.
#include "divers/divers.h"

#include <gtest/gtest.h>

#include "divers/music_link.h"
#include "music/music_player.h"
#include "support/headless_platform.h"

namespace kelvo {
namespace {

using testing::HeadlessPlatform;
using testing::PcTicks;

// Joins real parts on a simulated platform: the console writes to a TextScreen the tests can read,
// and the platform's clock shows how long a call waited. The members are declared in the order
// they depend on each other, since C++ initializes them in that order and each is built from
// earlier ones.
class DiversTest : public ::testing::Test {
 protected:
  DiversTest()
      : music_(platform_),
        control_(music_),
        console_(platform_, platform_, platform_, control_),
        divers_(console_, random_) {
    music_.InitMusic();
    console_.SetTextMode(80, 50);
  }

  HeadlessPlatform platform_;
  MusicPlayer music_;
  PlayerControl control_;
  Console console_;
  RandomGenerator random_;
  Divers divers_;
};

// Each letter is followed by a blank, so "NOM" takes columns 15 to 20 and leaves the cursor on 21.
// The clock still at zero shows that no pause was made.
TEST_F(DiversTest, SpacedBannerLetterSpacesAtItsPlaceAndColour) {
  divers_.SpacedBanner("NOM", 5, 15, 3, "non");
  const TextScreen& screen = console_.screen();
  EXPECT_EQ(screen.RowText(5).substr(14, 6), "N O M ");
  for (int column = 15; column <= 20; ++column) EXPECT_EQ(screen.At(5, column).foreground, 3);
  EXPECT_EQ(screen.cursor_column(), 21);
  EXPECT_EQ(platform_.Now(), TimePoint{0});
}

TEST_F(DiversTest, OnlyExactlyOuiIsSlow) {
  const struct {
    // Each of the three letters costs a pause of 18 ticks. The match is exact: capitals or a
    // trailing blank make the banner fast.
    const char* slow;
    TimePoint length;
  } cases[] = {{"oui", PcTicks(18 * 3)}, {"OUI", {}}, {"non", {}}, {"", {}}, {"oui ", {}}};
  for (const auto& c : cases) {
    // The clock runs on from case to case, so only the difference counts.
    const TimePoint start = platform_.Now();
    divers_.SpacedBanner("abc", 10, 1, 4, c.slow);
    EXPECT_EQ(platform_.Now() - start, c.length) << '"' << c.slow << '"';
  }
}

TEST_F(DiversTest, AnEmptyBannerOnlyPlacesAndColours) {
  divers_.SpacedBanner("", 7, 9, 5, "oui");
  EXPECT_EQ(console_.screen().cursor_row(), 7);
  EXPECT_EQ(console_.screen().cursor_column(), 9);
  EXPECT_EQ(console_.screen().foreground(), 5);
  EXPECT_EQ(console_.screen().RowText(7), std::string(80, ' '));
}

TEST_F(DiversTest, AKeyDuringASlowBannerCutsOnePause) {
  platform_.KeyAt(std::chrono::milliseconds(500), "j");
  divers_.SpacedBanner("ab", 1, 1, 2, "oui");
  // The key ends the first pause at 500 ms; the second runs its full 18 ticks although the key is
  // still pending, and PollKey then finds it unread.
  EXPECT_EQ(platform_.Now(), std::chrono::milliseconds(500) + PcTicks(18));
  EXPECT_EQ(console_.PollKey(), "j");
}

// The fraction is dropped, so 2.5 gives two lines and 0.5 none; a negative count writes nothing.
TEST_F(DiversTest, BlankLinesWritesTheWholePart) {
  const struct {
    float n;
    int rows;
  } cases[] = {{0, 0}, {0.5f, 0}, {1, 1}, {2.5f, 2}, {5, 5}, {-3, 0}};
  for (const auto& c : cases) {
    console_.ClearScreen();
    divers_.BlankLines(c.n);
    EXPECT_EQ(console_.screen().cursor_row(), 1 + c.rows) << c.n;
  }
}

TEST_F(DiversTest, WaitKeySeedWithAKeyPendingCountsOnePoll) {
  platform_.TypeNow("j");
  KeyText key;
  divers_.WaitKeySeed(key);
  EXPECT_EQ(key, "j");
  // The state that seeding with 1.0 gives from the start state, 0x3FF000.
  EXPECT_EQ(random_.state(), 4190208u);
}

TEST_F(DiversTest, WaitKeySeedReturnsSpecialKeys) {
  platform_.TypeNow(SpecialKey(scan::kF1));
  KeyText key;
  divers_.WaitKeySeed(key);
  EXPECT_EQ(key, SpecialKey(59));
}

TEST_F(DiversTest, WaitKeySeedCountsWithTheWaitingTime) {
  platform_.KeyAt(std::chrono::microseconds(25), "r");  // 2.5 polls' time: count 3
  KeyText key;
  divers_.WaitKeySeed(key);
  // A fresh generator has the same low byte as random_, which seeding leaves alone, so the whole
  // states can be compared.
  RandomGenerator expected;
  expected.SeedRandom(3.0);
  EXPECT_EQ(random_.state(), expected.state());
}

// The count is one plus the whole periods of 10 microseconds waited: 9 give 1, 10 give 2. By 168
// seconds it would be 16800001, so it is held at 16777216, beyond which a float can no longer hold
// every whole number.
TEST(PollCount, GrowsAtAHundredThousandASecondAndStopsAtTwoToTheTwentyFour) {
  const struct {
    TimePoint waited;
    float count;
  } cases[] = {
      {TimePoint{0}, 1},
      {std::chrono::microseconds(9), 1},
      {std::chrono::microseconds(10), 2},
      {std::chrono::seconds(1), 100001},
      {std::chrono::seconds(167), 16700001},
      {std::chrono::seconds(168), 16777216},
      {std::chrono::hours(5), 16777216},
  };
  for (const auto& c : cases) EXPECT_EQ(Divers::PollCount(c.waited), c.count);
}

}  // namespace
}  // namespace kelvo
