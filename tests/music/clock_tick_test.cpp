// The tick kept on a clock: it wakes only at the ticks that change
// something, runs every tick up to them and none past, and stops with the
// target.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "music/clock_tick.h"

namespace kelvo {
namespace {

// A target whose events fall on the given ticks (counted from 1), and
// which stops after its last tick.
class ScriptedTarget final : public TickTarget {
 public:
  ScriptedTarget(std::vector<int64_t> events, int64_t last) : events_(events), last_(last) {}

  bool Tick() override { return ++ticks_ < last_; }
  uint16_t Divisor() const override { return 0; }
  uint32_t TicksUntilEvent() const override {
    for (int64_t event : events_) {
      if (event > ticks_) return static_cast<uint32_t>(event - ticks_);
    }
    return static_cast<uint32_t>(last_ > ticks_ ? last_ - ticks_ : 1);
  }
  int64_t ticks() const { return ticks_; }

 private:
  std::vector<int64_t> events_;
  int64_t last_;
  int64_t ticks_ = 0;
};

TEST(ClockTickTest, WakesAtEachEventAndRunsTheTicksUpToIt) {
  ScriptedTarget target({1, 5, 6, 40}, 100);
  ClockTick tick(target);
  std::vector<int64_t> wakes;
  for (;;) {
    wakes.push_back(tick.NextEventTime().count());
    if (!tick.RunToNextEvent()) break;
    EXPECT_EQ(target.ticks(), wakes.back());
  }
  EXPECT_EQ(wakes, (std::vector<int64_t>{1, 5, 6, 40, 100}));
  EXPECT_EQ(target.ticks(), 100);
}

TEST(ClockTickTest, RunsTheTicksDueByATimeAndStopsWithTheTarget) {
  // The first moment at which tick n is due.
  auto at = [](int64_t n) {
    return std::chrono::ceil<std::chrono::nanoseconds>(ClockTick::Ticks(n));
  };
  struct Case {
    std::chrono::nanoseconds elapsed;
    bool more;
    int64_t ticks;  // run by then
  } cases[] = {
      {std::chrono::nanoseconds(0), true, 0},
      {at(1) - std::chrono::nanoseconds(1), true, 0},
      {at(1), true, 1},
      {at(7), true, 7},
      {std::chrono::seconds(10), false, 20},  // the target stops at its 20th
  };
  for (const Case& c : cases) {
    ScriptedTarget target({3}, 20);
    ClockTick tick(target);
    EXPECT_EQ(tick.RunUntil(c.elapsed), c.more) << c.elapsed.count();
    EXPECT_EQ(target.ticks(), c.ticks) << c.elapsed.count();
    if (c.more) {
      EXPECT_GT(tick.NextEventTime().count(), target.ticks()) << c.elapsed.count();
    }
  }
}

TEST(ClockTickTest, GoesOnFromTicksAlreadyRun) {
  ScriptedTarget target({50}, 60);
  for (int i = 0; i < 10; ++i) target.Tick();
  ClockTick tick(target, 10);
  EXPECT_EQ(tick.NextEventTime().count(), 50);
  EXPECT_TRUE(tick.RunToNextEvent());
  EXPECT_EQ(target.ticks(), 50);
}

}  // namespace
}  // namespace kelvo
