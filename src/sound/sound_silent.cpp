// The silent output: the player's tick on the monotonic clock, from a
// thread that sleeps until the next tick that changes something. A Start
// that comes as the target stops is taken up by the worker's loop. The quiet
// count-down ticks before it run all at once when it wakes; nobody can
// tell them from ticks run on time, since they change nothing observable.
#include <chrono>
#include <memory>

#include "music/music_state.h"
#include "sound/sound_outputs.h"
#include "sound/sound_worker.h"

namespace kelvo {

namespace {

using MusicTicks = std::chrono::duration<int64_t, std::ratio<kTickDivisor, kTimerClockHz>>;

class SilentOutput final : public OutputWorker {
 public:
  SilentOutput() { StartWorker(); }
  ~SilentOutput() override { StopWorker(); }

 private:
  void Play(TickTarget& target) override;
};

void SilentOutput::Play(TickTarget& target) {
  const Clock::time_point start = Clock::now();
  int64_t ticks_run = 0;
  int64_t next_event = 1;
  for (;;) {
    const auto due = start + std::chrono::duration_cast<Clock::duration>(MusicTicks(next_event));
    if (SleepUntil(due)) return;
    bool more = true;
    while (ticks_run < next_event && more) {
      more = target.Tick();
      ++ticks_run;
    }
    if (!more) return;
    next_event = ticks_run + target.TicksUntilEvent();
  }
}

}  // namespace

std::unique_ptr<SoundOutput> OpenSilentOutput() {
  return std::make_unique<SilentOutput>();
}

}  // namespace kelvo
