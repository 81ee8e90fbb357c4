// The two tunes read by the music string reader, entry by entry: the short
// tune at the start tempo, the finale, and the short tune again at the
// finale's tempo.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "divers/tunes.h"
#include "music/music_reader.h"
#include "music_fakes.h"

namespace kelvo {
namespace {

using testing::Gap;
using testing::Note;
using testing::Pause;

// The 64-bit start value makes the whole sum 64-bit, whatever the width of an entry's ticks.
int64_t TotalTicks(const std::vector<ToneEntry>& entries) {
  return std::accumulate(entries.begin(), entries.end(), int64_t{0},
                         [](int64_t sum, const ToneEntry& entry) { return sum + entry.ticks; });
}

// The short tune with the note and gap ticks of an eighth and of a half.
std::vector<ToneEntry> ShortTune(uint16_t eighth, uint16_t eighth_gap, uint16_t half,
                                 uint16_t half_gap) {
  // Eight eighths and a half, each a note followed by its gap, make the eighteen entries. At the
  // start tempo that is 8 * (130 + 18) + 525 + 75 = 1784 ticks.
  std::vector<ToneEntry> entries;
  for (uint16_t divisor : {1810, 1918, 1810, 1918, 1810, 2415, 2032, 2281}) {
    entries.push_back(Note(divisor, eighth));
    entries.push_back(Gap(eighth_gap));
  }
  entries.push_back(Note(2711, half));
  entries.push_back(Gap(half_gap));
  return entries;
}

// Two opening pauses, then twice three short notes and a long one, with two more pauses between
// the groups: 2 + 6 + 4 + 6 + 2 = 20 entries. Pauses stay entries of their own, even next to a gap
// or to each other.
std::vector<ToneEntry> Finale() {
  std::vector<ToneEntry> entries = {Pause(399), Pause(99)};
  for (int i = 0; i < 3; ++i) entries.insert(entries.end(), {Note(3043, 85), Gap(12)});
  entries.insert(entries.end(), {Note(3836, 348), Gap(49), Pause(33), Pause(99)});
  for (int i = 0; i < 3; ++i) entries.insert(entries.end(), {Note(3418, 85), Gap(12)});
  entries.insert(entries.end(), {Note(4058, 348), Gap(49)});
  return entries;
}

class TuneReadingTest : public ::testing::Test {
 protected:
  // The tune is not in the string itself: X plays it through a reference to the variable that
  // holds it, so this read also covers the lookup by handle.
  ReadResult ReadFoundNumber() {
    return ReadMusic(state_, variables_, "MB X" + MusicReference(tune_handle_));
  }
  ReadResult ReadFinale() {
    return ReadMusic(state_, variables_,
                     std::string(kFinaleFirstHalf) + std::string(kFinaleSecondHalf));
  }

  // Both read helpers use this one state, so a tempo set by one tune holds for the next; the
  // fixture gives each test a fresh one.
  MusicState state_;
  MusicVariables variables_;
  // Must come after variables_, which its initializer uses.
  uint16_t tune_handle_ = variables_.AddString(std::string(kFoundNumberTune));
};

TEST_F(TuneReadingTest, ShortTuneAtTheStartTempoGivesItsEighteenEntries) {
  const ReadResult result = ReadFoundNumber();
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.entries, ShortTune(130, 18, 525, 75));
  EXPECT_EQ(TotalTicks(result.entries), 1784);
  EXPECT_EQ(state_.mode, PlayMode::kBackground);
}

TEST_F(TuneReadingTest, FinaleGivesItsTwentyEntries) {
  const ReadResult result = ReadFinale();
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.entries, Finale());
  EXPECT_EQ(TotalTicks(result.entries), 2006);
}

TEST_F(TuneReadingTest, ShortTuneAfterTheFinaleKeepsItsTempo) {
  // The first two results are dropped; the reads matter for the state they leave. The finale sets
  // tempo 180, and the short tune, which sets none, shrinks from 1784 ticks to 1173.
  ReadFoundNumber();
  ReadFinale();
  const ReadResult result = ReadFoundNumber();
  EXPECT_EQ(result.entries, ShortTune(85, 12, 348, 49));
  EXPECT_EQ(TotalTicks(result.entries), 1173);
  EXPECT_EQ(state_.tempo, 180);
}

}  // namespace
}  // namespace kelvo
