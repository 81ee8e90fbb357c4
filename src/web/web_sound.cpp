// The music's output in the page. Start, Silence and the renderer run on
// the page's one thread: from the program, or from the page's callbacks
// while the program sleeps, so nothing here needs a lock.
#include "web/web_sound.h"

#include <algorithm>
#include <chrono>

#include "music/music_state.h"
#include "web/web_bridge.h"

namespace kelvo {
namespace {

using MusicTicks = std::chrono::duration<int64_t, std::ratio<kTickDivisor, kTimerClockHz>>;

}  // namespace

void WebSoundOutput::Start(TickTarget& target) {
  target_ = &target;
  if (renderer_) {
    // Not while ticking: a start as the last music's final millisecond is
    // still being rendered (the renderer ticks that far ahead) counts from
    // its end.
    if (!renderer_->ticking()) {
      renderer_->Start(target);
      kelvo_page_play();
    }
    return;
  }
  if (ticking_) return;
  ticking_ = true;
  start_ = clock_.Now();
  ticks_run_ = 0;
  next_event_ = 1;
  ArmTimer();
}

void WebSoundOutput::Silence() {
  if (renderer_) {
    renderer_->Stop();
    kelvo_page_silence();
  }
  ticking_ = false;
  kelvo_page_disarm_timer();
}

void WebSoundOutput::AudioStarted(uint32_t sample_rate) {
  if (renderer_) return;
  renderer_ = std::make_unique<ToneRenderer>(sample_rate);
  if (!ticking_) return;
  // Music is ticking silently: run the ticks due by now, then go on in the
  // renderer from here.
  ticking_ = false;
  kelvo_page_disarm_timer();
  const auto elapsed = clock_.Now() - start_;
  const int64_t due = std::chrono::duration_cast<MusicTicks>(elapsed).count();
  bool more = true;
  while (ticks_run_ < due && more) {
    more = target_->Tick();
    ++ticks_run_;
  }
  if (!more) return;
  renderer_->Start(*target_);
  kelvo_page_play();
}

int WebSoundOutput::Render(int frames) {
  if (!renderer_ || !renderer_->active()) return -1;
  samples_.resize(static_cast<size_t>(frames));
  return static_cast<int>(renderer_->Render(samples_));
}

void WebSoundOutput::TimerFired() {
  if (!ticking_) return;
  bool more = true;
  while (ticks_run_ < next_event_ && more) {
    more = target_->Tick();
    ++ticks_run_;
  }
  if (!more) {
    ticking_ = false;
    return;
  }
  next_event_ = ticks_run_ + target_->TicksUntilEvent();
  ArmTimer();
}

void WebSoundOutput::ArmTimer() {
  const TimePoint due = start_ + std::chrono::duration_cast<TimePoint>(MusicTicks(next_event_));
  const double milliseconds = std::chrono::duration<double, std::milli>(due - clock_.Now()).count();
  kelvo_page_arm_timer(std::max(0.0, milliseconds));
}

}  // namespace kelvo
