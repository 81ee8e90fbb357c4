// The music's output in the page. Until the page has sound (browsers allow
// it only after the first key) the player's tick runs silently on the
// page's clock, from a timer armed for the next tick that changes
// something. Once the page has sound, the tone renderer makes the samples
// that Web Audio plays and the tick is counted in samples, as on a sound
// card: the page asks for blocks of samples to keep about 50 ms queued.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "console/platform.h"
#include "music/clock_tick.h"
#include "music/sound_output.h"
#include "music/tone_renderer.h"

namespace kelvo {

class WebSoundOutput final : public SoundOutput {
 public:
  explicit WebSoundOutput(Clock& clock) : clock_(clock) {}
  WebSoundOutput(const WebSoundOutput&) = delete;
  WebSoundOutput& operator=(const WebSoundOutput&) = delete;

  // SoundOutput
  void Start(TickTarget& target) override;
  void Silence() override;

  // The page has sound at sample_rate: from now on the renderer ticks.
  // Music ticking silently goes on in the renderer from where it is.
  void AudioStarted(uint32_t sample_rate);
  // Renders frames samples into samples(). Returns how many of them came
  // before the target stopped, or -1 when nothing was ticking.
  int Render(int frames);
  const int16_t* samples() const { return samples_.data(); }
  // The silent tick's timer has fired.
  void TimerFired();

 private:
  // Arms the page's timer for the silent tick's next event.
  void ArmTimer();

  Clock& clock_;
  TickTarget* target_ = nullptr;
  std::unique_ptr<ToneRenderer> renderer_;  // once the page has sound
  std::vector<int16_t> samples_;

  // The silent tick, before the page has sound, and when its music started.
  std::optional<ClockTick> silent_;
  TimePoint start_{};
};

}  // namespace kelvo
