// The tone renderer. Sample positions and the wave's phase are whole
// numbers, so that every tick and every period falls where it should, to
// the sample, however long the music runs.
#include "music/tone_renderer.h"

#include <algorithm>
#include <cassert>

#include "music/music_state.h"

namespace kelvo {

ToneRenderer::ToneRenderer(uint32_t sample_rate, int16_t amplitude)
    : sample_rate_(sample_rate), amplitude_(amplitude) {
  assert(sample_rate > 0);
}

void ToneRenderer::Start(TickTarget& target) {
  if (target_ != nullptr) return;
  target_ = &target;
  position_ = 0;
  ticks_run_ = 0;
  next_tick_sample_ = TickSample(1);
  SetDivisor(0);
}

void ToneRenderer::Stop() {
  target_ = nullptr;
  SetDivisor(0);
}

size_t ToneRenderer::Render(std::span<int16_t> samples) {
  size_t index = 0;
  size_t ticked = target_ != nullptr ? samples.size() : 0;
  while (index < samples.size()) {
    if (target_ != nullptr && position_ == next_tick_sample_) {
      ++ticks_run_;
      if (target_->Tick()) {
        SetDivisor(target_->Divisor());
        next_tick_sample_ = TickSample(ticks_run_ + 1);
      } else {
        Stop();
        ticked = index;
      }
      continue;
    }
    size_t end = samples.size();
    if (target_ != nullptr) {
      end = std::min(end, index + static_cast<size_t>(next_tick_sample_ - position_));
    }
    position_ += static_cast<int64_t>(end - index);
    for (; index < end; ++index) samples[index] = NextSample();
  }
  return ticked;
}

int64_t ToneRenderer::TickSample(int64_t tick) const {
  const int64_t numerator = tick * kTickDivisor * static_cast<int64_t>(sample_rate_);
  return (numerator + kTimerClockHz - 1) / kTimerClockHz;
}

void ToneRenderer::SetDivisor(uint16_t divisor) {
  const uint64_t period = static_cast<uint64_t>(divisor) * sample_rate_;
  // Silent below two samples a period: gaps and pauses, and 0.
  if (period < 2ULL * kTimerClockHz) {
    period_ = 0;
    return;
  }
  if (period == period_) return;
  if (last_period_ != 0) {
    // Keep the fraction of the period that the wave had reached.
    phase_ = static_cast<uint64_t>(static_cast<double>(phase_) * static_cast<double>(period) /
                                   static_cast<double>(last_period_));
    if (phase_ >= period) phase_ = period - 1;
  }
  period_ = period;
  last_period_ = period;
}

int16_t ToneRenderer::NextSample() {
  if (period_ == 0) return 0;
  const int16_t sample = phase_ < period_ / 2 ? amplitude_ : static_cast<int16_t>(-amplitude_);
  phase_ += kTimerClockHz;
  if (phase_ >= period_) phase_ -= period_;
  return sample;
}

}  // namespace kelvo
