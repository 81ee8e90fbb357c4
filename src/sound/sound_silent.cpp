// The silent output, and the worker's playing on the clock that it uses
// (as the ALSA output does once it has given its device up): the player's
// tick on the monotonic clock, from a thread that sleeps until the next
// tick that changes something. The quiet count-down ticks before it run all
// at once when it wakes; nobody can tell them from ticks run on time, since
// they change nothing observable.
#include <chrono>
#include <memory>

#include "music/music_state.h"
#include "sound/sound_outputs.h"
#include "sound/sound_worker.h"

namespace kelvo {

namespace {

using MusicTicks = std::chrono::duration<int64_t, std::ratio<kTickDivisor, kTimerClockHz>>;

}  // namespace

void OutputWorker::PlayOnClock(TickTarget& target, int64_t ticks_run, Clock::time_point origin) {
  int64_t next_event = ticks_run + target.TicksUntilEvent();
  for (;;) {
    const auto due = origin + std::chrono::duration_cast<Clock::duration>(MusicTicks(next_event));
    if (SleepUntil(due, Wake::kOnStopOrEnd)) return;
    bool more = true;
    while (ticks_run < next_event && more) {
      more = target.Tick();
      ++ticks_run;
    }
    if (!more) return;
    next_event = ticks_run + target.TicksUntilEvent();
  }
}

std::unique_ptr<SoundOutput> OpenSilentOutput() {
  return std::make_unique<OutputWorker>(nullptr);
}

}  // namespace kelvo
