// The music queue and its tick, without threads or outputs.
#include <gtest/gtest.h>

#include <vector>

#include "music/music_queue.h"

namespace kelvo {
namespace {

using TickResult = MusicQueue::TickResult;

TEST(MusicQueueTest, HoldsThirtyEightEntries) {
  MusicQueue queue;
  for (int i = 0; i < 38; ++i) {
    ASSERT_FALSE(queue.Full()) << i;
    queue.Add({1, 10, 100});
  }
  EXPECT_TRUE(queue.Full());
  EXPECT_EQ(queue.waiting_notes(), 38);
  queue.StartPlaying();
  // The entry that sounds no longer takes up room, so a single tick makes space for one more.
  EXPECT_EQ(queue.PlayerTick(), TickResult::kTookEntry);
  EXPECT_FALSE(queue.Full());
}

TEST(MusicQueueTest, EntriesComeOutWholeAndInOrderAcrossTheRingsEnd) {
  MusicQueue queue;
  queue.StartPlaying();
  std::vector<ToneEntry> added;
  std::vector<ToneEntry> taken;
  // Keep the queue nearly full while many entries go through, so that they
  // run on across the end of the ring at every offset.
  for (int i = 0; i < 500; ++i) {
    // The divisors run from 40960 to 59423 without wrapping, so each is different and a lost or
    // swapped entry shows. With one tick each, every PlayerTick takes the next entry.
    const ToneEntry entry{static_cast<uint8_t>(i % 2), static_cast<uint16_t>(1),
                          static_cast<uint16_t>(0xA000 + i * 37)};
    while (queue.Full()) {
      ASSERT_EQ(queue.PlayerTick(), TickResult::kTookEntry);
      // The queue does not show the first field of the entry it took, so both lists hold 0 there
      // and the comparison covers ticks and divisor.
      taken.push_back({0, queue.ticks_left(), queue.divisor()});
    }
    queue.Add(entry);
    added.push_back({0, entry.ticks, entry.divisor});
  }
  // The loop above leaves the last 38 entries queued; they are drained here until the queue
  // reports its stop.
  while (queue.PlayerTick() == TickResult::kTookEntry) {
    taken.push_back({0, queue.ticks_left(), queue.divisor()});
  }
  EXPECT_EQ(taken, added);
}

TEST(MusicQueueTest, EachEntrySoundsForItsTicksAndTheNextFollowsOnTheSameTick) {
  MusicQueue queue;
  queue.Add({1, 3, 1000});
  queue.Add({0, 2, 18});
  queue.Add({1, 1, 2000});
  EXPECT_EQ(queue.waiting_notes(), 2);
  EXPECT_EQ(queue.PlayerTick(), TickResult::kIdle);  // not started yet
  queue.StartPlaying();

  struct After {
    TickResult result;
    uint16_t divisor;
    uint16_t ticks_left;
    uint16_t waiting_notes;
  };
  // The tick that takes an entry counts as its first: 3 ticks read 3, 2, 1, and the fourth tick
  // takes the next entry, so 0 is never seen between entries. Taking the middle entry leaves
  // waiting_notes at 1 because its first field is 0. The stop is reported once, on tick 7, and
  // then the queue is idle.
  const std::vector<After> ticks = {
      {TickResult::kTookEntry, 1000, 3, 1},   {TickResult::kCountedDown, 1000, 2, 1},
      {TickResult::kCountedDown, 1000, 1, 1}, {TickResult::kTookEntry, 18, 2, 1},
      {TickResult::kCountedDown, 18, 1, 1},   {TickResult::kTookEntry, 2000, 1, 0},
      {TickResult::kStopped, 0, 0, 0},        {TickResult::kIdle, 0, 0, 0},
  };
  for (size_t i = 0; i < ticks.size(); ++i) {
    const After& want = ticks[i];
    EXPECT_EQ(queue.PlayerTick(), want.result) << "tick " << i + 1;
    EXPECT_EQ(queue.divisor(), want.divisor) << "tick " << i + 1;
    EXPECT_EQ(queue.ticks_left(), want.ticks_left) << "tick " << i + 1;
    EXPECT_EQ(queue.waiting_notes(), want.waiting_notes) << "tick " << i + 1;
  }
  EXPECT_FALSE(queue.playing());
}

TEST(MusicQueueTest, ClearDropsEverythingAndStops) {
  MusicQueue queue;
  queue.Add({1, 5, 1000});
  queue.Add({1, 5, 1000});
  queue.StartPlaying();
  // Puts one entry into sounding and leaves the other queued, so that Clear has both to drop.
  queue.PlayerTick();
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  EXPECT_FALSE(queue.playing());
  EXPECT_EQ(queue.waiting_notes(), 0);
  EXPECT_EQ(queue.ticks_left(), 0);
  EXPECT_EQ(queue.divisor(), 0);
  // Idle, not stopped: Clear has already ended the playing, so no later tick reports it.
  EXPECT_EQ(queue.PlayerTick(), TickResult::kIdle);
}

}  // namespace
}  // namespace kelvo
