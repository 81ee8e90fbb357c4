// The silent outputs, and the worker's playing on the clock that the silent
// one uses (as the ALSA output does while its device opens and once it has
// given its device up): the player's tick on the monotonic clock
// (ClockTick), from a thread that sleeps until the next tick that changes
// something.
#include <chrono>
#include <memory>

#include "music/clock_tick.h"
#include "sound/sound_outputs.h"
#include "sound/sound_worker.h"

namespace kelvo {

namespace {

// Without a thread there is no clock to tick on: a start runs the target's
// ticks through at once, on the caller's thread, so that the music ends as
// soon as it starts and nothing ever waits for it. A start made from
// within a tick (music added just as the queue runs dry) goes on in the
// same loop.
class ThreadlessOutput final : public SoundOutput {
 public:
  void Start(TickTarget& target) override {
    if (ticking_) {
      restarted_ = true;
      return;
    }
    ticking_ = true;
    do {
      restarted_ = false;
      while (target.Tick()) {
      }
    } while (restarted_);
    ticking_ = false;
  }
  void Silence() override {}

 private:
  bool ticking_ = false;
  bool restarted_ = false;
};

}  // namespace

OutputWorker::ClockEnd OutputWorker::PlayOnClock(TickTarget& target, int64_t ticks_run,
                                                 Clock::time_point origin) {
  ClockTick tick(target, ticks_run);
  for (;;) {
    const auto due = origin + std::chrono::duration_cast<Clock::duration>(tick.NextEventTime());
    const Waking waking = SleepUntil(due, Wake::kOnStopEndOrDevice);
    if (waking == Waking::kStopped) return ClockEnd::kStopped;
    if (waking == Waking::kDeadline) {
      if (!tick.RunToNextEvent()) return ClockEnd::kStopped;
      continue;
    }
    // The device's opening is over: the ticks due by now, then on to its
    // samples from there, unless it failed.
    if (!tick.RunUntil(Clock::now() - origin)) return ClockEnd::kStopped;
    if (FollowOpening()) return ClockEnd::kDeviceOpen;
  }
}

std::unique_ptr<SoundOutput> OpenSilentOutput(const ThreadMaker& make_thread) {
  return std::make_unique<OutputWorker>(nullptr, make_thread);
}

std::unique_ptr<SoundOutput> OpenThreadlessOutput() {
  return std::make_unique<ThreadlessOutput>();
}

}  // namespace kelvo
