/*
 * Runs a TickTarget's ticks up to a count that comes either from its next event or from elapsed
 * time; both ways share one loop, which ends early when the target stops.
 */
#include "music/clock_tick.h"

namespace kelvo {

ClockTick::ClockTick(TickTarget& target, int64_t ticks_run)
    : target_(target), ticks_run_(ticks_run), next_event_(ticks_run + target.TicksUntilEvent()) {}

bool ClockTick::RunThrough(int64_t last) {
  while (ticks_run_ < last) {
    ++ticks_run_;
    if (!target_.Tick()) return false;
  }
  return true;
}

bool ClockTick::RunToNextEvent() {
  if (!RunThrough(next_event_)) return false;
  next_event_ = ticks_run_ + target_.TicksUntilEvent();
  return true;
}

bool ClockTick::RunUntil(std::chrono::nanoseconds elapsed) {
  // The cast truncates, so a tick is due only once its whole period has passed: 2 ms is about 1.16
  // periods, hence 1 tick.
  const int64_t due = std::chrono::duration_cast<Ticks>(elapsed).count();
  if (!RunThrough(due)) return false;
  // Short of the event, the old value still holds.
  if (next_event_ <= ticks_run_) next_event_ = ticks_run_ + target_.TicksUntilEvent();
  return true;
}

}  // namespace kelvo
