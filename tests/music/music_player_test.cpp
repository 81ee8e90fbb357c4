// The music player on an output whose ticks the test runs by hand: what
// sounds and for how long, where PlayMusic returns, the wait for room, the
// playing flag, the wake-ups and StopMusic.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "music/music_player.h"
#include "music_fakes.h"

namespace kelvo {
namespace {

using testing::ManualHost;
using testing::ManualOutput;
using testing::MusicErrorRaised;
using testing::RunsOf;
using testing::ToneRun;

constexpr uint16_t kC4 = 1139, kD4 = 1015, kE4 = 904;

class MusicPlayerTest : public ::testing::Test {
 protected:
  // What text gives when read from the player's settings now.
  std::vector<ToneEntry> EntriesOf(const std::string& text) {
    MusicState state = player_.state();
    MusicVariables variables;
    return ReadMusic(state, variables, text).entries;
  }

  ManualOutput output_;
  ManualHost host_{output_};
  MusicPlayer player_{output_};
};

TEST_F(MusicPlayerTest, BackgroundStringReturnsAtOnceThenEachEntrySoundsForItsTicks) {
  player_.PlayMusic("MB L8 C D ML E", host_);
  EXPECT_EQ(output_.ticks(), 0);
  EXPECT_EQ(output_.starts(), 1);
  EXPECT_TRUE(player_.MusicPlaying());
  output_.RunUntilIdle();
  EXPECT_EQ(output_.SoundedRuns(),
            (std::vector<ToneRun>{{kC4, 130}, {18, 18}, {kD4, 130}, {18, 18}, {kE4, 150}}));
  // The first entry begins on the first tick; the player stops on the tick
  // after the last one.
  EXPECT_EQ(output_.ticks(), 1 + 130 + 18 + 130 + 18 + 150);
  EXPECT_EQ(output_.heard().back(), 0);
}

TEST_F(MusicPlayerTest, MusicPlayingStaysTrueUntilTheLastEntrysTicksHaveRun) {
  player_.PlayMusic("MB C", host_);  // 262 ticks and a gap of 37
  for (int tick = 1; tick <= 262 + 37; ++tick) {
    output_.Step();
    ASSERT_TRUE(player_.MusicPlaying()) << "tick " << tick;
  }
  output_.Step();
  EXPECT_FALSE(player_.MusicPlaying());
  EXPECT_FALSE(output_.ticking());
}

TEST_F(MusicPlayerTest, StringLongerThanTheQueueWaitsForRoomAndLosesNothing) {
  std::string text = "MB L16";
  for (int i = 0; i < 30; ++i) text += "CDEFGAB"[i % 7];
  const std::vector<ToneEntry> entries = EntriesOf(text);
  ASSERT_EQ(entries.size(), 60U);

  player_.PlayMusic(text, host_);
  EXPECT_GT(host_.waits(), 0);
  // It returned as its last entry went in: when the 22nd entry began,
  // leaving 38 in the queue.
  const int64_t ticks_before_22nd =
      std::accumulate(entries.begin(), entries.begin() + 21, int64_t{0},
                      [](int64_t sum, const ToneEntry& entry) { return sum + entry.ticks; });
  EXPECT_EQ(output_.ticks(), 1 + ticks_before_22nd);
  EXPECT_EQ(output_.starts(), 1);

  output_.RunUntilIdle();
  EXPECT_EQ(output_.SoundedRuns(), RunsOf(entries));
}

TEST_F(MusicPlayerTest, ForegroundReturnsOnTheLastTickOfTheSecondOfThreeNotes) {
  player_.PlayMusic("C C C", host_);
  // Tick 1 begins the first note (262 ticks), tick 263 its gap (37), tick
  // 300 the second note, whose last tick is tick 561.
  EXPECT_EQ(output_.ticks(), 561);
  EXPECT_TRUE(player_.MusicPlaying());
  output_.RunUntilIdle();
  EXPECT_EQ(output_.ticks(), 1 + 3 * (262 + 37));
}

TEST_F(MusicPlayerTest, ForegroundWaitThatLooksLateStillEndsAtItsMoment) {
  // The moment lasts one tick (561); a wait that looks only every 7 ticks
  // ends at its first look after it, not when the queue runs dry.
  ManualHost late(output_, 7);
  player_.PlayMusic("C C C", late);
  EXPECT_GE(output_.ticks(), 561);
  EXPECT_LT(output_.ticks(), 561 + 7);
}

TEST_F(MusicPlayerTest, ForegroundSingleNoteOrPauseIntoAnEmptyQueueReturnsAtOnce) {
  for (const char* text : {"C", "P4"}) {
    player_.StopMusic();
    const int64_t before = output_.ticks();
    player_.PlayMusic(text, host_);
    EXPECT_EQ(output_.ticks(), before) << text;
    EXPECT_TRUE(player_.MusicPlaying()) << text;
  }
}

TEST_F(MusicPlayerTest, StringPlayedWhileAnotherSoundsFollowsWithoutABreak) {
  player_.PlayMusic("MB C", host_);
  for (int i = 0; i < 100; ++i) output_.Step();
  player_.PlayMusic("D", host_);
  EXPECT_EQ(output_.starts(), 1);
  output_.RunUntilIdle();
  EXPECT_EQ(output_.SoundedRuns(),
            (std::vector<ToneRun>{{kC4, 262}, {18, 37}, {kD4, 262}, {18, 37}}));
}

TEST_F(MusicPlayerTest, StopMusicSilencesAtOnceAndDropsTheQueue) {
  player_.PlayMusic("MB L1 C D E", host_);
  for (int i = 0; i < 10; ++i) output_.Step();
  EXPECT_EQ(player_.Divisor(), kC4);
  player_.StopMusic();
  EXPECT_EQ(output_.silences(), 1);
  EXPECT_FALSE(player_.MusicPlaying());
  EXPECT_EQ(player_.Divisor(), 0);
  EXPECT_FALSE(player_.Tick());

  // What was queued never sounds: the next string starts afresh.
  const int64_t before = output_.ticks();
  player_.PlayMusic("L8 E", host_);
  EXPECT_EQ(output_.starts(), 2);
  output_.RunUntilIdle();
  EXPECT_EQ(output_.ticks() - before, 1 + 130 + 18);
  EXPECT_EQ(output_.SoundedRuns().back(), (ToneRun{18, 18}));
  EXPECT_EQ(output_.SoundedRuns()[output_.SoundedRuns().size() - 2], (ToneRun{kE4, 130}));
}

TEST_F(MusicPlayerTest, ErrorLateInALongStringComesAfterItsFirstEntriesSounded) {
  std::string text = "MB L64";
  for (int i = 0; i < 45; ++i) text += "C";
  text += "Z";
  try {
    player_.PlayMusic(text, host_);
    FAIL() << "no error";
  } catch (const MusicErrorRaised& error) {
    EXPECT_EQ(error.code, 5);
  }
  // The queue was full twice over: its first entries had to sound.
  EXPECT_GT(output_.ticks(), 0);
}

TEST_F(MusicPlayerTest, ReadingErrorsReachTheHost) {
  for (const auto& [text, code] : std::vector<std::pair<std::string, int>>{
           {"T10", 5}, {"X" + MusicReference(1, 2), 13}, {"X" + MusicReference(77), 13}}) {
    try {
      player_.PlayMusic(text, host_);
      ADD_FAILURE() << "no error for " << text;
    } catch (const MusicErrorRaised& error) {
      EXPECT_EQ(error.code, code) << text;
    }
  }
}

TEST_F(MusicPlayerTest, SubstringsAddedToThePlayerPlay) {
  const uint16_t handle = player_.AddString("L8 C");
  player_.PlayMusic("MB X" + MusicReference(handle) + "D", host_);
  output_.RunUntilIdle();
  EXPECT_EQ(output_.SoundedRuns(),
            (std::vector<ToneRun>{{kC4, 130}, {18, 18}, {kD4, 130}, {18, 18}}));
}

TEST_F(MusicPlayerTest, WakesTheProgramWhenAnEntryBeginsReachesItsLastTickOrTheMusicStops) {
  std::vector<int64_t> woken_at;
  player_.SetOnChange([&] { woken_at.push_back(output_.ticks() + 1); });
  player_.PlayMusic("MB C", host_);
  output_.RunUntilIdle();
  EXPECT_EQ(woken_at, (std::vector<int64_t>{1, 262, 263, 299, 300}));
}

TEST_F(MusicPlayerTest, TicksUntilEventSkipsOnlyTicksThatChangeNothing) {
  int wakes = 0;
  player_.SetOnChange([&] { ++wakes; });
  player_.PlayMusic("MB L16 C ML D MS E P8", host_);
  while (output_.ticking()) {
    const uint32_t quiet = player_.TicksUntilEvent() - 1;
    const uint16_t divisor = player_.Divisor();
    const int wakes_before = wakes;
    for (uint32_t i = 0; i < quiet; ++i) {
      ASSERT_TRUE(output_.Step());
      ASSERT_EQ(player_.Divisor(), divisor);
      ASSERT_EQ(wakes, wakes_before);
    }
    output_.Step();
    ASSERT_EQ(wakes, wakes_before + 1);
  }
}

TEST_F(MusicPlayerTest, InitMusicGivesTheStartValuesAndAnEmptyQueue) {
  player_.PlayMusic("T180 O2 L8 MS MB C", host_);
  player_.InitMusic();
  EXPECT_EQ(player_.state(), MusicState{});
  EXPECT_FALSE(player_.MusicPlaying());
  EXPECT_FALSE(output_.ticking());
}

}  // namespace
}  // namespace kelvo
