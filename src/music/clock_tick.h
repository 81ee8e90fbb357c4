// The player's tick kept on a clock, for an output that has no samples to
// count it in (no sound device, or a page that may not sound yet). The
// ticks are counted from the music's start; the output sleeps until the
// tick at which something next changes and then runs every tick up to it
// at once. The quiet count-down ticks before that one change nothing
// observable, so nobody can tell them from ticks run on time.
#pragma once

#include <chrono>
#include <cstdint>

#include "music/music_state.h"
#include "music/sound_output.h"

namespace kelvo {

class ClockTick {
 public:
  // A count of tick periods of 2048/1193180 s.
  using Ticks = std::chrono::duration<int64_t, std::ratio<kTickDivisor, kTimerClockHz>>;

  // Ticks target from the start of its music, ticks_run ticks of which have
  // already run.
  explicit ClockTick(TickTarget& target, int64_t ticks_run = 0);

  // When the tick that next changes something falls, from the music's start.
  Ticks NextEventTime() const { return Ticks(next_event_); }
  // Runs the ticks up to and including that one. Returns false once the
  // target has stopped.
  bool RunToNextEvent();
  // Runs the ticks due by elapsed, the time since the music's start.
  // Returns false once the target has stopped.
  bool RunUntil(std::chrono::nanoseconds elapsed);

 private:
  // Runs ticks until ticks_run_ reaches last or the target stops.
  bool RunThrough(int64_t last);

  TickTarget& target_;
  int64_t ticks_run_;
  int64_t next_event_;
};

}  // namespace kelvo
