// The tone renderer. Sample positions and the wave's phase are whole
// numbers, so that every tick and every edge falls where it should, to the
// sample, however long the music runs. Three cursors move through the
// samples, each ahead of the next: the tick (a millisecond ahead, or half a
// step's length when that is longer), the generator (half a step's length
// ahead, so that the step of every edge near a sample is laid before that
// sample is rendered) and the rendering, which applies the rises and falls.
//
// The band-limited step is the running integral of a Kaiser-windowed sinc
// of 48 taps, cut off at 0.447 of the rate so that its stopband begins at
// half the rate, 80 dB down. What is laid over the samples is its
// difference from a plain step, tabulated at 64 fractions of a sample and
// interpolated between them.
#include "music/tone_renderer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "music/music_state.h"

namespace kelvo {

namespace {

constexpr int kHalfTaps = 24;
constexpr int kTaps = 2 * kHalfTaps;
constexpr int kPhases = 64;
constexpr double kKaiserBeta = 8;
constexpr double kCutoff = 0.447;  // of the rate

// A sample advances the phase by this much.
constexpr uint64_t kPhaseStep = 2ULL * kTimerClockHz;
// Tones above this are not heard: silence.
constexpr uint32_t kHighestHeardHz = 20000;

// The modified Bessel function of order 0, for the Kaiser window.
double BesselI0(double x) {
  double sum = 1;
  double term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The windowed sinc at x samples from its centre, times the window's value
// at its centre.
double Kernel(double x) {
  const double t = x / kHalfTaps;
  if (std::fabs(t) >= 1) return 0;
  const double window = BesselI0(kKaiserBeta * std::sqrt(1 - t * t));
  const double a = 2 * kCutoff * x;
  const double sinc = a == 0 ? 1 : std::sin(std::numbers::pi * a) / (std::numbers::pi * a);
  return 2 * kCutoff * sinc * window;
}

// The band-limited step less a plain step: row p, tap m is its value at
// m - kHalfTaps + p / kPhases samples from the edge, the plain step taken
// as already up from tap kHalfTaps on (the limit from below at p =
// kPhases, so that interpolation within a row's last interval is right).
struct StepTable {
  std::array<std::array<float, kTaps>, kPhases + 1> rows{};

  StepTable() {
    // The integral at every kPhases-th of a sample, by Simpson's rule over
    // each (the kernel at its ends shared with the neighbours).
    constexpr int kPoints = kTaps * kPhases;
    const double step = 1.0 / kPhases;
    std::vector<double> integral(kPoints + 1, 0);
    double left = Kernel(-kHalfTaps);
    for (int k = 0; k < kPoints; ++k) {
      const double x = -kHalfTaps + k * step;
      const double right = Kernel(x + step);
      integral[k + 1] = integral[k] + step * (left + 4 * Kernel(x + step / 2) + right) / 6;
      left = right;
    }
    for (int p = 0; p <= kPhases; ++p) {
      for (int m = 0; m < kTaps; ++m) {
        const double rising = integral[m * kPhases + p] / integral[kPoints];
        rows[p][m] = static_cast<float>(rising - (m >= kHalfTaps ? 1 : 0));
      }
    }
  }
};

const StepTable& Steps() {
  static const StepTable table;
  return table;
}

}  // namespace

ToneRenderer::ToneRenderer(uint32_t sample_rate, int16_t amplitude)
    : sample_rate_(sample_rate),
      amplitude_(amplitude),
      ramp_(static_cast<int>(sample_rate / 1000)),
      lookahead_(std::max(ramp_, kHalfTaps)) {
  // The pending samples reach from the one rendered to a step's length
  // past the one generated.
  static_assert(kPendingSamples > 2 * kHalfTaps + 1);
  assert(sample_rate >= 22050 && sample_rate <= 96000);
  // A start's first tick must come after the ticks already run ahead.
  assert(TickSample(1) > lookahead_);
  Steps();  // built now rather than on the first edge
  for (int i = 0; i < ramp_; ++i) {
    ramp_levels_.push_back(static_cast<float>(
        0.5 - 0.5 * std::cos(std::numbers::pi * (i + 1) / static_cast<double>(ramp_ + 1))));
  }
}

void ToneRenderer::Start(TickTarget& target) {
  if (target_ != nullptr) return;
  target_ = &target;
  origin_ = std::max(position_, free_from_);
  ticks_run_ = 0;
  next_tick_at_ = origin_ + TickSample(1);
  music_end_ = std::numeric_limits<int64_t>::max();
  stop_ = -1;
}

void ToneRenderer::Stop() {
  const bool was_active = active();
  target_ = nullptr;
  if (was_active) stop_ = position_;
  music_end_ = std::min(music_end_, position_);
  free_from_ = position_;
  // Silence from a millisecond on: the changes beyond it are dropped, and
  // the fall to it is the fade.
  const int64_t silent_from = position_ + ramp_;
  while (change_count_ > 0 && Change(change_count_ - 1).at >= silent_from) --change_count_;
  generator_change_ = std::min(generator_change_, change_count_);
  const bool sound_goes_on = change_count_ > 0 ? Change(change_count_ - 1).period != 0 : sounding_;
  if (sound_goes_on) {
    changes_[(first_change_ + change_count_) % kMostChanges] = {silent_from, 0};
    ++change_count_;
  }
  last_period_ = 0;
  if (generated_to_ > silent_from) {
    // The generator is past the fade's end already: what it made beyond
    // the end is never heard.
    period_ = 0;
    generator_change_ = change_count_;
  }
}

size_t ToneRenderer::Render(std::span<int16_t> samples) {
  size_t ticked = active() ? samples.size() : 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (ticked == samples.size() && !active()) ticked = i;
    samples[i] = RenderOne();
  }
  return ticked;
}

size_t ToneRenderer::RenderUntilEnd(std::span<int16_t> samples) {
  const bool was_active = active();
  for (size_t i = 0; i < samples.size(); ++i) {
    if (was_active && !active()) return i;
    samples[i] = RenderOne();
  }
  return samples.size();
}

int16_t ToneRenderer::RenderOne() {
  const int64_t at = position_;
  RunTicksUntil(at + lookahead_);
  GenerateUntil(at + kHalfTaps);
  float& pending = pending_[static_cast<size_t>(at) % kPendingSamples];
  const float value = pending * EnvelopeAt(at) * amplitude_;
  pending = 0;
  ++position_;
  return static_cast<int16_t>(std::clamp(std::lround(value), -32767L, 32767L));
}

int64_t ToneRenderer::PositionAfterTick(int64_t ticks_ahead) const {
  return origin_ + TickSample(ticks_run_ + ticks_ahead) - lookahead_ + 1;
}

int64_t ToneRenderer::TickSample(int64_t tick) const {
  const int64_t numerator = tick * kTickDivisor * static_cast<int64_t>(sample_rate_);
  return (numerator + kTimerClockHz - 1) / kTimerClockHz;
}

uint64_t ToneRenderer::PeriodOf(uint16_t divisor) const {
  const uint64_t period = 2ULL * divisor * sample_rate_;
  // Heard only below half the rate (more than two samples a period, so at
  // most one edge a sample) and below the top of hearing.
  if (period <= 2 * kPhaseStep ||
      static_cast<uint64_t>(divisor) * kHighestHeardHz < kTimerClockHz) {
    return 0;
  }
  return period;
}

void ToneRenderer::RunTicksUntil(int64_t limit) {
  while (target_ != nullptr && next_tick_at_ <= limit) {
    const int64_t at = next_tick_at_;
    ++ticks_run_;
    if (target_->Tick()) {
      ChangeTone(at, PeriodOf(target_->Divisor()));
      next_tick_at_ = origin_ + TickSample(ticks_run_ + 1);
    } else {
      ChangeTone(at, 0);
      target_ = nullptr;
      music_end_ = at;
      free_from_ = at;
      stop_ = at;
    }
  }
}

void ToneRenderer::ChangeTone(int64_t at, uint64_t period) {
  if (period == last_period_) return;
  assert(change_count_ < kMostChanges);
  assert(at >= generated_to_);
  changes_[(first_change_ + change_count_) % kMostChanges] = {at, period};
  ++change_count_;
  last_period_ = period;
}

void ToneRenderer::GenerateUntil(int64_t limit) {
  for (; generated_to_ <= limit; ++generated_to_) {
    const int64_t at = generated_to_;
    while (generator_change_ < change_count_ && Change(generator_change_).at <= at) {
      SetGeneratorTone(Change(generator_change_).period);
      ++generator_change_;
    }
    if (period_ == 0) continue;
    const uint64_t half = period_ / 2;
    pending_[static_cast<size_t>(at) % kPendingSamples] += phase_ < half ? 1.0f : -1.0f;
    // The edge, if any, between this sample and the next.
    uint64_t next = phase_ + kPhaseStep;
    if (phase_ < half && next >= half) {
      AddStep(at + 1, static_cast<double>(next - half) / kPhaseStep, -2.0f);
    } else if (next >= period_) {
      next -= period_;
      AddStep(at + 1, static_cast<double>(next) / kPhaseStep, 2.0f);
    }
    phase_ = next;
  }
}

void ToneRenderer::SetGeneratorTone(uint64_t period) {
  if (period == 0) {
    period_ = 0;
    return;
  }
  if (period_ == 0) {
    // After silence the wave starts in the middle of its high half.
    phase_ = period / 4;
  } else {
    // Keep the fraction of the period that the wave had reached.
    phase_ = static_cast<uint64_t>(static_cast<double>(phase_) * static_cast<double>(period) /
                                   static_cast<double>(period_));
    if (phase_ >= period) phase_ = period - 1;
  }
  period_ = period;
}

void ToneRenderer::AddStep(int64_t after, double frac, float height) {
  const StepTable& table = Steps();
  const double position = frac * kPhases;
  const int row = std::min(static_cast<int>(position), kPhases - 1);
  const auto within = static_cast<float>(position - row);
  const std::array<float, kTaps>& low = table.rows[row];
  const std::array<float, kTaps>& high = table.rows[row + 1];
  const int64_t first = after - kHalfTaps;
  for (int m = 0; m < kTaps; ++m) {
    const float residual = low[m] + (high[m] - low[m]) * within;
    pending_[static_cast<size_t>(first + m) % kPendingSamples] += height * residual;
  }
}

float ToneRenderer::EnvelopeAt(int64_t at) {
  while (change_count_ > 0 && Change(0).at <= at) {
    const ToneChange& change = Change(0);
    if (change.period == 0) {
      sounding_ = false;
    } else if (!sounding_) {
      sounding_ = true;
      run_start_ = change.at;
    }
    assert(generator_change_ > 0);
    first_change_ = (first_change_ + 1) % kMostChanges;
    --change_count_;
    --generator_change_;
  }
  if (!sounding_) return 0;
  float level = Ramp(at - run_start_);
  for (size_t i = 0; i < change_count_; ++i) {
    if (Change(i).period != 0) continue;
    level = std::min(level, Ramp(Change(i).at - 1 - at));
    break;
  }
  return level;
}

float ToneRenderer::Ramp(int64_t samples_in) const {
  return samples_in >= ramp_ ? 1.0f : ramp_levels_[static_cast<size_t>(samples_in)];
}

const ToneRenderer::ToneChange& ToneRenderer::Change(size_t i) const {
  return changes_[(first_change_ + i) % kMostChanges];
}

}  // namespace kelvo
