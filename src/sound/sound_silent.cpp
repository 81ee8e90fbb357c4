// The silent output, and the worker's playing on the clock that it uses
// (as the ALSA output does once it has given its device up): the player's
// tick on the monotonic clock (ClockTick), from a thread that sleeps until
// the next tick that changes something.
#include <chrono>
#include <memory>

#include "music/clock_tick.h"
#include "sound/sound_outputs.h"
#include "sound/sound_worker.h"

namespace kelvo {

void OutputWorker::PlayOnClock(TickTarget& target, int64_t ticks_run, Clock::time_point origin) {
  ClockTick tick(target, ticks_run);
  for (;;) {
    const auto due = origin + std::chrono::duration_cast<Clock::duration>(tick.NextEventTime());
    if (SleepUntil(due, Wake::kOnStopOrEnd)) return;
    if (!tick.RunToNextEvent()) return;
  }
}

std::unique_ptr<SoundOutput> OpenSilentOutput() {
  return std::make_unique<OutputWorker>(nullptr);
}

}  // namespace kelvo
