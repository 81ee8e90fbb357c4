// The tunes rendered to samples, as a sound device would get them, and
// found again in the samples: every tone's first and last sample, its
// frequency, the silent gaps, and the tunes' lengths in milliseconds; the
// harmonics of the highest notes, and the rises and falls at every edge of
// silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "divers/tunes.h"
#include "music_fakes.h"

namespace kelvo {
namespace {

using testing::CaptureHost;
using testing::CaptureOutput;

// Fewer zero samples than this in a row are a wave crossing zero, not
// silence.
constexpr int64_t kShortestSilence = 4;
// The largest sample that may stand next to silence: a five-hundredth of
// the amplitude, where a plain square starts and stops with all of it.
constexpr int kLargestStep = ToneRenderer::kDefaultAmplitude / 500;
// A wave at its full level reaches this within a period.
constexpr int kFull = ToneRenderer::kDefaultAmplitude * 95 / 100;

// The largest magnitude among samples [begin, end).
int PeakIn(const std::vector<int16_t>& samples, int64_t begin, int64_t end) {
  int peak = 0;
  for (int64_t i = std::max<int64_t>(begin, 0); i < std::min<int64_t>(end, samples.size()); ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  }
  return peak;
}

// A stretch of samples [begin, end).
struct Span {
  int64_t begin = 0;
  int64_t end = 0;
  bool operator==(const Span&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Span& span) {
  return os << "[" << span.begin << ", " << span.end << ")";
}

// The sample, after a start, on which music tick n falls.
int64_t TickSample(int64_t tick, int64_t rate) {
  return (tick * 2048 * rate + 1193180 - 1) / 1193180;
}

// The stretches of samples that are not silent: from a first sample that is
// not zero to the one after the last.
std::vector<Span> SoundingSpans(const std::vector<int16_t>& samples, int64_t from) {
  std::vector<Span> spans;
  for (int64_t i = from; i < static_cast<int64_t>(samples.size()); ++i) {
    if (samples[i] == 0) continue;
    if (!spans.empty() && i - spans.back().end < kShortestSilence) {
      spans.back().end = i + 1;
    } else {
      spans.push_back({i, i + 1});
    }
  }
  return spans;
}

// The frequency of the square wave in span, from its first and last rising
// edges.
double MeasuredHz(const std::vector<int16_t>& samples, Span span, uint32_t rate) {
  int64_t first = -1;
  int64_t last = -1;
  int64_t edges = 0;
  for (int64_t i = span.begin + 1; i < span.end; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (first < 0) first = i;
      last = i;
      ++edges;
    }
  }
  if (edges < 2) return 0;
  return static_cast<double>(rate) * static_cast<double>(edges - 1) /
         static_cast<double>(last - first);
}

// One tone of a tune, as its divisor and its ticks.
struct Tone {
  uint16_t divisor;
  int64_t ticks;
};

std::vector<Tone> ShortTune(int64_t eighth, int64_t eighth_gap, int64_t half, int64_t half_gap) {
  std::vector<Tone> tones;
  for (uint16_t divisor : {1810, 1918, 1810, 1918, 1810, 2415, 2032, 2281}) {
    tones.insert(tones.end(), {{divisor, eighth}, {18, eighth_gap}});
  }
  tones.insert(tones.end(), {{2711, half}, {18, half_gap}});
  return tones;
}

std::vector<Tone> Finale() {
  std::vector<Tone> tones = {{18, 399}, {18, 99}};
  for (int i = 0; i < 3; ++i) tones.insert(tones.end(), {{3043, 85}, {18, 12}});
  tones.insert(tones.end(), {{3836, 348}, {18, 49}, {18, 33}, {18, 99}});
  for (int i = 0; i < 3; ++i) tones.insert(tones.end(), {{3418, 85}, {18, 12}});
  tones.insert(tones.end(), {{4058, 348}, {18, 49}});
  return tones;
}

class TuneRenderTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  // Plays a tune, renders it to its end, finds its tones in the samples and
  // gives its length in milliseconds, from its first tick to its last.
  double RenderAndCheck(void (Tunes::*tune)(MusicHost&), const std::vector<Tone>& tones) {
    const int64_t rate = GetParam();
    const int64_t from = static_cast<int64_t>(output_.samples().size());
    (tunes_.*tune)(host_);
    output_.RenderUntilIdle();
    output_.Render(1000);  // and some silence after it
    const int64_t start = output_.start_sample();
    EXPECT_EQ(start, from);

    std::vector<Span> expected;
    std::vector<uint16_t> divisors;
    int64_t tick = 1;
    for (const Tone& tone : tones) {
      if (tone.divisor != 18) {
        expected.push_back(
            {start + TickSample(tick, rate), start + TickSample(tick + tone.ticks, rate)});
        divisors.push_back(tone.divisor);
      }
      tick += tone.ticks;
    }
    EXPECT_EQ(output_.stop_sample(), start + TickSample(tick, rate));

    const std::vector<Span> found = SoundingSpans(output_.samples(), from);
    EXPECT_EQ(found, expected);
    for (size_t i = 0; i < std::min(found.size(), divisors.size()); ++i) {
      const double want = 1193180.0 / divisors[i];
      EXPECT_NEAR(MeasuredHz(output_.samples(), found[i], GetParam()), want, want * 2e-4)
          << "tone " << i;
    }
    return 1000.0 * static_cast<double>(output_.stop_sample() - start - TickSample(1, rate)) /
           static_cast<double>(rate);
  }

  CaptureOutput output_{GetParam()};
  CaptureHost host_{output_};
  MusicPlayer player_{output_};
  Tunes tunes_{player_};
};

TEST_P(TuneRenderTest, TunesSoundTheirTonesToTheSample) {
  // The lengths to a tenth of a millisecond, give or take a sample.
  const double within = 0.05 + 1000.0 / GetParam();
  EXPECT_NEAR(RenderAndCheck(&Tunes::TuneFoundNumber, ShortTune(130, 18, 525, 75)), 3062.1, within);
  EXPECT_NEAR(RenderAndCheck(&Tunes::TuneFinale, Finale()), 3443.1, within);
  EXPECT_NEAR(RenderAndCheck(&Tunes::TuneFoundNumber, ShortTune(85, 12, 348, 49)), 2013.4, within);
}

TEST_P(TuneRenderTest, VolumeIsModerate) {
  tunes_.TuneFoundNumber(host_);
  output_.RenderUntilIdle();
  const auto [low, high] = std::minmax_element(output_.samples().begin(), output_.samples().end());
  EXPECT_EQ(*high, -*low);
  EXPECT_GT(*high, 32767 / 20);
  EXPECT_LT(*high, 32767 / 4);
}

TEST_P(TuneRenderTest, WavePhaseRunsOnFromOneToneToTheNext) {
  // Legato: the three notes sound as one stretch, C, C, then D.
  player_.PlayMusic("MB ML L8 CC D", host_);
  output_.RenderUntilIdle();
  const std::vector<Span> found = SoundingSpans(output_.samples(), 0);
  ASSERT_EQ(found.size(), 1U);
  // Every half wave (from one crossing of zero to the next) but the first
  // and the last lasts half a period of C or of D, give or take a sample
  // at either crossing; a wave restarted at a change of tone would leave a
  // longer or a shorter one.
  const double rate = GetParam();
  const double shortest = 1015 * rate / 1193180 / 2;
  const double longest = 1139 * rate / 1193180 / 2;
  const std::vector<int16_t>& samples = output_.samples();
  int64_t crossing = -1;
  int sign = 0;
  int half_waves = 0;
  for (int64_t i = found[0].begin; i < found[0].end; ++i) {
    const int here = samples[i] > 0 ? 1 : (samples[i] < 0 ? -1 : 0);
    if (here == 0 || here == sign) continue;
    if (sign != 0) {
      if (crossing >= 0) {
        const double length = static_cast<double>(i - crossing);
        ASSERT_GE(length, std::floor(shortest) - 1) << "at sample " << i;
        ASSERT_LE(length, std::ceil(longest) + 1) << "at sample " << i;
        ++half_waves;
      }
      crossing = i;
    }
    sign = here;
  }
  EXPECT_GT(half_waves, 100);
}

TEST_P(TuneRenderTest, StopMusicFadesOutWithinAMillisecond) {
  player_.PlayMusic("MB L1 C", host_);
  output_.Render(2000);
  player_.StopMusic();
  const auto stopped = static_cast<int64_t>(output_.samples().size());
  output_.Render(2000);
  const std::vector<int16_t>& samples = output_.samples();
  // Full until the stop, then a fall to silence with no step.
  EXPECT_GT(PeakIn(samples, stopped - 50, stopped), kFull);
  const std::vector<Span> found = SoundingSpans(samples, 0);
  ASSERT_EQ(found.size(), 1U);
  EXPECT_GT(found[0].end, stopped);
  EXPECT_LE(found[0].end, stopped + output_.ramp_samples());
  EXPECT_LE(std::abs(samples[found[0].end - 1]), kLargestStep);
}

// The spans where entries sound, after a start at sample start: every
// entry whose divisor is heard, neighbours merged.
std::vector<Span> EntrySpans(const std::vector<ToneEntry>& entries, int64_t start, int64_t rate) {
  std::vector<Span> spans;
  int64_t tick = 1;
  for (const ToneEntry& entry : entries) {
    const Span span{start + TickSample(tick, rate), start + TickSample(tick + entry.ticks, rate)};
    tick += entry.ticks;
    if (entry.divisor == kSilentDivisor) continue;
    if (!spans.empty() && spans.back().end == span.begin) {
      spans.back().end = span.end;
    } else {
      spans.push_back(span);
    }
  }
  return spans;
}

TEST_P(TuneRenderTest, NoStepWhereSoundMeetsSilenceAndNothingOutsideItsEntry) {
  // Staccato at the fastest tempo: notes of 4 ticks with gaps of 1; then a
  // normal note and its gap, a pause, and a legato note that ends the music
  // as it sounds.
  const std::string text = "MB T255 L64 MS CC MN L16 D P16 E ML L8 F";
  MusicState state;
  MusicVariables variables;
  const std::vector<ToneEntry> entries = ReadMusic(state, variables, text).entries;
  ASSERT_EQ(entries.size(), 10U);
  ASSERT_EQ(entries[1], (ToneEntry{0, 1, kSilentDivisor}));

  output_.Render(1000);
  player_.PlayMusic(text, host_);
  output_.RenderUntilIdle();
  output_.Render(1000);
  const std::vector<int16_t>& samples = output_.samples();
  const std::vector<Span> expected = EntrySpans(entries, output_.start_sample(), GetParam());
  // Each tone sounds from its first sample to its last and nowhere else...
  EXPECT_EQ(SoundingSpans(samples, 0), expected);
  // ...rises from silence without a step, to full level within its first
  // millisecond, and falls likewise within its last.
  const int64_t ramp = output_.ramp_samples();
  const auto period = static_cast<int64_t>(std::ceil(1300.0 * GetParam() / 1193180));
  for (const Span& span : expected) {
    EXPECT_LE(std::abs(samples[span.begin]), kLargestStep) << span;
    EXPECT_LE(std::abs(samples[span.end - 1]), kLargestStep) << span;
    EXPECT_GT(PeakIn(samples, span.begin + ramp, span.begin + ramp + period), kFull) << span;
    EXPECT_GT(PeakIn(samples, span.end - ramp - period, span.end - ramp), kFull) << span;
  }
}

// How much of a steady tone its harmonics explain: the least-squares fit of
// samples by a sine and a cosine at each odd harmonic of hz below half the
// rate, its amplitude at hz, and the power left over, which is every alias
// and every other sound that is not in the note.
struct HarmonicFit {
  double fundamental = 0;
  double left_over_db = 0;  // the power left over against the fundamental's
};

HarmonicFit FitHarmonics(std::span<const int16_t> samples, double rate, double hz) {
  std::vector<std::vector<double>> basis;  // the fit's functions, sample by sample
  for (double f = hz; f < rate / 2; f += 2 * hz) {
    for (const auto wave :
         {+[](double x) { return std::cos(x); }, +[](double x) { return std::sin(x); }}) {
      std::vector<double>& column = basis.emplace_back(samples.size());
      for (size_t n = 0; n < samples.size(); ++n) {
        column[n] = wave(2 * std::numbers::pi * f * static_cast<double>(n) / rate);
      }
    }
  }
  // The normal equations, solved by Gaussian elimination.
  const size_t m = basis.size();
  std::vector<std::vector<double>> a(m, std::vector<double>(m + 1, 0));
  for (size_t i = 0; i < m; ++i) {
    for (size_t j = 0; j < m; ++j) {
      for (size_t n = 0; n < samples.size(); ++n) a[i][j] += basis[i][n] * basis[j][n];
    }
    for (size_t n = 0; n < samples.size(); ++n) a[i][m] += basis[i][n] * samples[n];
  }
  for (size_t i = 0; i < m; ++i) {
    for (size_t r = i + 1; r < m; ++r) {
      const double factor = a[r][i] / a[i][i];
      for (size_t c = i; c <= m; ++c) a[r][c] -= factor * a[i][c];
    }
  }
  std::vector<double> weights(m);
  for (size_t i = m; i-- > 0;) {
    double sum = a[i][m];
    for (size_t c = i + 1; c < m; ++c) sum -= a[i][c] * weights[c];
    weights[i] = sum / a[i][i];
  }
  double left_over = 0;
  for (size_t n = 0; n < samples.size(); ++n) {
    double fitted = 0;
    for (size_t i = 0; i < m; ++i) fitted += weights[i] * basis[i][n];
    left_over += (samples[n] - fitted) * (samples[n] - fitted);
  }
  HarmonicFit fit;
  fit.fundamental = std::hypot(weights[0], weights[1]);
  const double fundamental_power = fit.fundamental * fit.fundamental / 2;
  fit.left_over_db =
      10 * std::log10(left_over / static_cast<double>(samples.size()) / fundamental_power);
  return fit;
}

// The highest notes, whose harmonics fold back first, and the short tune's
// first note, held: all that is not a harmonic of the note together is at
// least 60 dB below its fundamental, and the fundamental is that of a
// plain square of the renderer's amplitude.
TEST_P(TuneRenderTest, NotesHaveNoAliasesAndKeepTheirLoudness) {
  const uint32_t rate = GetParam();
  const double square_fundamental = 4 / std::numbers::pi * ToneRenderer::kDefaultAmplitude;
  for (const char* note : {"O6 B", "O6 A#", "O6 A", "O6 G#", "O3 E"}) {
    const auto from = static_cast<int64_t>(output_.samples().size()) + rate / 10;
    player_.PlayMusic(std::string("MB ML L1 ") + note, host_);  // two seconds
    output_.Render(rate / 10 + 16384);
    const uint16_t divisor = player_.Divisor();
    const HarmonicFit fit = FitHarmonics(std::span<const int16_t>(output_.samples()).subspan(from),
                                         rate, 1193180.0 / divisor);
    EXPECT_LT(fit.left_over_db, -60) << note;
    EXPECT_NEAR(20 * std::log10(fit.fundamental / square_fundamental), 0, 0.1) << note;
    player_.StopMusic();
    output_.Render(rate / 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, TuneRenderTest, ::testing::Values(48000U, 44100U),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return std::to_string(info.param) + "Hz";
                         });

}  // namespace
}  // namespace kelvo
