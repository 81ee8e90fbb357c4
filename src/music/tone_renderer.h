// The tone renderer: turns a TickTarget into 16-bit mono samples at a given
// rate. It counts the tick in samples exactly (tick n after a start falls on
// sample ceil(n * 2048 * rate / 1193180) after it) and sounds the square
// wave of 1193180 / divisor Hz, its phase carried from one tone to the
// next. Divisors too high to be heard at the rate (gaps and pauses) and 0
// are silence. It is pure: whoever owns it calls Render from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "music/sound_output.h"

namespace kelvo {

class ToneRenderer {
 public:
  // A moderate level: about a fifth of full scale.
  static constexpr int16_t kDefaultAmplitude = 6000;

  explicit ToneRenderer(uint32_t sample_rate, int16_t amplitude = kDefaultAmplitude);

  // Starts ticking target from the next sample rendered; nothing while
  // already ticking.
  void Start(TickTarget& target);
  // Stops ticking and goes silent.
  void Stop();
  // True while a target is ticked (until its Tick returns false).
  bool active() const { return target_ != nullptr; }

  // Fills samples, ticking the target on its samples. Returns how many of
  // them came before the target stopped: all of them while it still ticks,
  // 0 when nothing was ticking.
  size_t Render(std::span<int16_t> samples);

  uint32_t sample_rate() const { return sample_rate_; }

 private:
  // The sample, counted from the start, on which tick n falls.
  int64_t TickSample(int64_t tick) const;
  // Sets the tone, keeping the wave's phase.
  void SetDivisor(uint16_t divisor);
  int16_t NextSample();

  const uint32_t sample_rate_;
  const int16_t amplitude_;
  TickTarget* target_ = nullptr;
  int64_t position_ = 0;   // samples rendered since the start
  int64_t ticks_run_ = 0;  // ticks called since the start
  int64_t next_tick_sample_ = 0;
  // The wave's phase and period, in units of 1 / (1193180 * rate) s: a
  // sample advances the phase by 1193180, a period is divisor * rate.
  uint64_t period_ = 0;       // 0 while silent
  uint64_t last_period_ = 0;  // the period of the last tone heard
  uint64_t phase_ = 0;
};

}  // namespace kelvo
