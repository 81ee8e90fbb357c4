// KeyQueue: keys leave in the order they came, with their arrival times,
// and a key that gives no code never enters.
#include "console/key_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace kelvo {
namespace {

using std::chrono::milliseconds;

// Push stores a key behind the others with its time and Pop takes from the front, so once "a" has
// left, OldestArrival moves from 1 ms to 2 ms.
TEST(KeyQueueTest, KeysLeaveOldestFirstWithTheTimeOfTheOldest) {
  KeyQueue queue;
  queue.Push("a", milliseconds(1));
  queue.Push(SpecialKey(scan::kUp), milliseconds(2));
  queue.Push("b", milliseconds(3));
  EXPECT_EQ(queue.Keys(), (std::vector<KeyText>{"a", SpecialKey(scan::kUp), "b"}));

  // Looking at the time removes nothing. Ask for it before Pop, which gives back the text alone.
  EXPECT_EQ(queue.OldestArrival(), milliseconds(1));
  EXPECT_EQ(queue.Pop(), "a");
  EXPECT_EQ(queue.OldestArrival(), milliseconds(2));
  EXPECT_EQ(queue.Pop(), SpecialKey(scan::kUp));
  EXPECT_EQ(queue.Pop(), "b");
  EXPECT_TRUE(queue.empty());
}

TEST(KeyQueueTest, AnEmptyQueueGivesTheEmptyTextAndNoTime) {
  KeyQueue queue;
  // Push drops empty texts, so an empty result from Pop can only mean that no key was waiting.
  EXPECT_EQ(queue.Pop(), "");
  EXPECT_EQ(queue.OldestArrival(), std::nullopt);
  queue.Push("x", milliseconds(5));
  queue.Pop();
  EXPECT_EQ(queue.Pop(), "");
}

TEST(KeyQueueTest, AKeyWithoutACodeNeverEnters) {
  KeyQueue queue;
  queue.Push("", milliseconds(1));
  EXPECT_TRUE(queue.empty());
  queue.Push("q", milliseconds(2));
  // The empty text is dropped behind a waiting key too, and "q" stays in place.
  queue.Push("", milliseconds(3));
  EXPECT_EQ(queue.Keys(), std::vector<KeyText>{"q"});
}

TEST(KeyQueueTest, ClearDropsEveryKey) {
  KeyQueue queue;
  for (const char* key : {"1", "2", "3"}) queue.Push(key, milliseconds(1));
  queue.Clear();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.Pop(), "");
}

}  // namespace
}  // namespace kelvo
