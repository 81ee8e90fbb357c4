// The two tune routines on a hand-ticked output: they play in the
// background, sound their tables, and the short tune takes the finale's
// tempo once the finale has played.
#include <gtest/gtest.h>

#include <vector>

#include "divers/tunes.h"
#include "music_fakes.h"

namespace kelvo {
namespace {

using testing::ManualHost;
using testing::ManualOutput;
using testing::ToneRun;

std::vector<ToneRun> ShortTuneRuns(int64_t eighth, int64_t eighth_gap, int64_t half,
                                   int64_t half_gap) {
  std::vector<ToneRun> runs;
  for (uint16_t divisor : {1810, 1918, 1810, 1918, 1810, 2415, 2032, 2281}) {
    runs.push_back({divisor, eighth});
    runs.push_back({18, eighth_gap});
  }
  runs.push_back({2711, half});
  runs.push_back({18, half_gap});
  return runs;
}

std::vector<ToneRun> FinaleRuns() {
  std::vector<ToneRun> runs = {{18, 399 + 99}};
  for (int i = 0; i < 3; ++i) runs.insert(runs.end(), {{3043, 85}, {18, 12}});
  runs.insert(runs.end(), {{3836, 348}, {18, 49 + 33 + 99}});
  for (int i = 0; i < 3; ++i) runs.insert(runs.end(), {{3418, 85}, {18, 12}});
  runs.insert(runs.end(), {{4058, 348}, {18, 49}});
  return runs;
}

class TunesTest : public ::testing::Test {
 protected:
  // Plays a tune, which must return before anything sounds, and gives what
  // sounded and how many ticks it took from its first entry to its end.
  std::vector<ToneRun> Play(void (Tunes::*tune)(MusicHost&), int64_t& ticks) {
    const int64_t before = output_.ticks();
    (tunes_.*tune)(host_);
    EXPECT_EQ(output_.ticks(), before);
    output_.RunUntilIdle();
    ticks = output_.ticks() - before - 1;
    return output_.SoundedRuns(before);
  }

  ManualOutput output_;
  ManualHost host_{output_};
  MusicPlayer player_{output_};
  Tunes tunes_{player_};
};

TEST_F(TunesTest, ShortTuneThenFinaleThenTheShortTuneAtTheFinalesTempo) {
  int64_t ticks = 0;
  EXPECT_EQ(Play(&Tunes::TuneFoundNumber, ticks), ShortTuneRuns(130, 18, 525, 75));
  EXPECT_EQ(ticks, 1784);
  EXPECT_EQ(Play(&Tunes::TuneFinale, ticks), FinaleRuns());
  EXPECT_EQ(ticks, 2006);
  EXPECT_EQ(Play(&Tunes::TuneFoundNumber, ticks), ShortTuneRuns(85, 12, 348, 49));
  EXPECT_EQ(ticks, 1173);
  EXPECT_EQ(host_.waits(), 0);
}

}  // namespace
}  // namespace kelvo
