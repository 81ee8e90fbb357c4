// The music's output in the page. Start, Silence and the renderer run on
// the page's one thread: from the program, or from the page's callbacks
// while the program sleeps, so nothing here needs a lock.
#include "web/web_sound.h"

#include <algorithm>
#include <chrono>

#include "web/web_bridge.h"

namespace kelvo {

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
  if (silent_) return;
  silent_.emplace(target);
  start_ = clock_.Now();
  ArmTimer();
}

void WebSoundOutput::Silence() {
  if (renderer_) {
    renderer_->Stop();
    kelvo_page_silence();
  }
  silent_.reset();
  kelvo_page_disarm_timer();
}

void WebSoundOutput::AudioStarted(uint32_t sample_rate) {
  if (renderer_) return;
  renderer_ = std::make_unique<ToneRenderer>(sample_rate);
  if (!silent_) return;
  // Music is ticking silently: run the ticks due by now, then go on in the
  // renderer from here.
  kelvo_page_disarm_timer();
  const bool more = silent_->RunUntil(clock_.Now() - start_);
  silent_.reset();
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
  if (!silent_) return;
  if (!silent_->RunToNextEvent()) {
    silent_.reset();
    return;
  }
  ArmTimer();
}

void WebSoundOutput::ArmTimer() {
  const TimePoint due = start_ + std::chrono::duration_cast<TimePoint>(silent_->NextEventTime());
  const double milliseconds = std::chrono::duration<double, std::milli>(due - clock_.Now()).count();
  kelvo_page_arm_timer(std::max(0.0, milliseconds));
}

}  // namespace kelvo
