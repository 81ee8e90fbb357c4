// The tone renderer: turns a TickTarget into 16-bit mono samples at a given
// rate, from 22,050 to 96,000 Hz. It counts the tick in samples exactly
// (tick n after a start falls on sample ceil(n * 2048 * rate / 1193180)
// after it) and sounds a band-limited square wave of 1193180 / divisor Hz,
// its phase carried from one tone to the next: each edge of the square is a
// band-limited step (a windowed-sinc step laid over the samples around it),
// so that no harmonic above half the rate folds back into the sound. A tone
// that follows silence rises over its first millisecond and one that gives
// way to silence falls over its last, inside its own samples, so that no
// start or end clicks; a stop fades out over the millisecond after it.
// Divisors too high to be heard (gaps and pauses) and 0 are silence.
//
// To fall inside a tone's own samples, the ends need to be known a little
// ahead: the target is ticked on the samples of its ticks, but a
// millisecond before those samples are rendered. It is pure: whoever owns
// it calls Render from one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "music/sound_output.h"

namespace kelvo {

class ToneRenderer {
 public:
  // A moderate level: the square's plateaus at about a fifth of full scale.
  static constexpr int16_t kDefaultAmplitude = 6000;

  explicit ToneRenderer(uint32_t sample_rate, int16_t amplitude = kDefaultAmplitude);

  // Starts ticking target, its ticks counted from the next sample rendered,
  // or from the end of the music before it when that is still to be
  // rendered; nothing while already ticking.
  void Start(TickTarget& target);
  // Stops ticking; what sounds fades out over the next millisecond.
  void Stop();
  // True while a target is ticked, and until the samples of its last tick
  // have been rendered.
  bool active() const { return target_ != nullptr || position_ < music_end_; }
  // True while a target is ticked.
  bool ticking() const { return target_ != nullptr; }
  // True when every sample from here on is silence until the next Start.
  bool silent() const { return target_ == nullptr && !sounding_ && change_count_ == 0; }

  // Fills samples, ticking the target on its samples. Returns how many of
  // them came before the music ended: all of them while it is active, 0
  // when it was not.
  size_t Render(std::span<int16_t> samples);
  // The same, but when the music ends within samples, stops after its last
  // sample, so that a start that comes then counts from there. Returns how
  // many samples it filled.
  size_t RenderUntilEnd(std::span<int16_t> samples);

  uint32_t sample_rate() const { return sample_rate_; }
  // The samples of the rises and falls: a millisecond's worth.
  int ramp_samples() const { return ramp_; }
  // How many samples ahead of the one being rendered the ticks are run.
  int lookahead_samples() const { return lookahead_; }
  // Sample positions, counted from the first sample this renderer made: the
  // next one to render, the one the last start counts its ticks from, and
  // the first one after the last music (-1 while it plays).
  int64_t position() const { return position_; }
  int64_t start_position() const { return origin_; }
  int64_t stop_position() const { return stop_; }
  // Ticks run since the last start.
  int64_t ticks_run() const { return ticks_run_; }
  // The position from which on the tick that comes ticks_ahead ticks after
  // the last one run will have been run.
  int64_t PositionAfterTick(int64_t ticks_ahead) const;

 private:
  // A change of the tone at a sample: the square's period (see period_), or
  // 0 for silence.
  struct ToneChange {
    int64_t at = 0;
    uint64_t period = 0;
  };
  static constexpr size_t kMostChanges = 8;
  // The samples kept for the band-limited steps: those from the one being
  // rendered to the one being generated and the steps' reach beyond it.
  static constexpr size_t kPendingSamples = 64;

  // The sample, counted from the start, on which tick n falls.
  int64_t TickSample(int64_t tick) const;
  // The period of divisor's square, or 0 when it is not to be heard.
  uint64_t PeriodOf(uint16_t divisor) const;
  // Renders the next sample.
  int16_t RenderOne();
  // Runs every tick that falls on a sample up to limit.
  void RunTicksUntil(int64_t limit);
  // Adds a change of tone at sample at, unless the tone stays the same.
  void ChangeTone(int64_t at, uint64_t period);
  // Generates the square's samples up to limit into pending_.
  void GenerateUntil(int64_t limit);
  // Sets the generator's tone, keeping the wave's phase through a change
  // of pitch.
  void SetGeneratorTone(uint64_t period);
  // Lays a band-limited step of height (in units of the amplitude) over the
  // samples around an edge that lies frac of a sample before sample after.
  void AddStep(int64_t after, double frac, float height);
  // Takes the changes that reach the sample being rendered; gives its level.
  float EnvelopeAt(int64_t at);
  float Ramp(int64_t samples_in) const;
  const ToneChange& Change(size_t i) const;

  const uint32_t sample_rate_;
  const float amplitude_;
  const int ramp_;       // samples of a rise or a fall
  const int lookahead_;  // how far ahead of the rendering the ticks run
  std::vector<float> ramp_levels_;

  // The tick, counted in samples.
  TickTarget* target_ = nullptr;
  int64_t origin_ = 0;     // the sample that the ticks are counted from
  int64_t ticks_run_ = 0;  // since the start
  int64_t next_tick_at_ = 0;
  int64_t music_end_ = 0;  // active until this sample
  int64_t free_from_ = 0;  // a new start counts from here at the earliest
  int64_t stop_ = -1;
  uint64_t last_period_ = 0;  // the tone of the last change

  // The changes not yet rendered, oldest first; the generator has applied
  // the first generator_change_ of them.
  std::array<ToneChange, kMostChanges> changes_{};
  size_t first_change_ = 0;
  size_t change_count_ = 0;
  size_t generator_change_ = 0;

  // The generator, ahead of the rendering by half a step's length. The
  // wave's phase and period are in units of 1 / (2 * 1193180 * rate) s: a
  // sample advances the phase by 2 * 1193180, a period is 2 * divisor *
  // rate, and the wave is high in the first half of it.
  int64_t generated_to_ = 0;  // the next sample to generate
  uint64_t period_ = 0;       // 0 while silent
  uint64_t phase_ = 0;
  std::array<float, kPendingSamples> pending_{};  // by sample, modulo the size

  // The rendering.
  int64_t position_ = 0;
  bool sounding_ = false;  // the sample being rendered has a tone
  int64_t run_start_ = 0;  // where the sound it belongs to rose from silence
};

}  // namespace kelvo
