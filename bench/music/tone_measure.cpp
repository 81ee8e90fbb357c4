// Measures the tone renderer on its own samples and prints a report:
//  - every note of octaves 0 to 6 and every divisor of the three tunes,
//    each a steady tone: the strongest alias (any component that is no
//    harmonic of the note), in dB below the fundamental, and the
//    fundamental's level beside that of a square of the renderer's
//    amplitude (its loudness);
//  - the three tunes, a note that ends the music, and a StopMusic in the
//    middle of a note: the largest step into or out of silence;
//  - the tunes' lengths from their first tick to their last, to the sample;
//  - the renderer's CPU time per second of music;
//  - at 44,100 and 48,000 Hz, the same notes made in other ways (a plain
//    square, PolyBLEP, a table per divisor) beside the renderer's.
// At 44,100 and 48,000 Hz, then 22,050 and 96,000 Hz. The report is two
// markdown tables and a line, as docs/performance.md shows them.
// Run: build/bench/music/tone_measure
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "divers/tunes.h"
#include "music/music_host.h"
#include "music/music_player.h"
#include "music/music_reader.h"
#include "music/tone_renderer.h"
#include "tone_analysis.h"

namespace kelvo {
namespace {

using measure::AnalyseTone;
using measure::ToneSpectrum;

constexpr double kTickSeconds = 2048.0 / 1193180.0;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A target that holds one tone for ever.
class SteadyTone final : public TickTarget {
 public:
  explicit SteadyTone(uint16_t divisor) : divisor_(divisor) {}
  bool Tick() override { return true; }
  uint16_t Divisor() const override { return divisor_; }

 private:
  uint16_t divisor_;
};

// The output and host of the tunes' measures: the player's tone rendered
// into memory on the measure's own thread, as a device's thread would
// render it; a wait renders until it is over.
class RenderingOutput final : public SoundOutput, public MusicHost {
 public:
  explicit RenderingOutput(uint32_t rate) : renderer_(rate) {}
  void Start(TickTarget& target) override {
    if (!renderer_.ticking()) renderer_.Start(target);
  }
  void Silence() override { renderer_.Stop(); }
  void WaitForMusic(const std::function<bool()>& done) override {
    while (!done() && renderer_.active()) Render(1);
  }
  [[noreturn]] void RaiseMusicError(int) override { std::abort(); }

  void Render(size_t count) {
    const size_t before = samples_.size();
    samples_.resize(before + count);
    renderer_.Render(std::span<int16_t>(samples_).subspan(before));
  }
  // Renders until the music has stopped and its sound has died away.
  void RenderUntilIdle() {
    while (renderer_.active() || !renderer_.silent()) Render(512);
  }
  const std::vector<int16_t>& samples() const { return samples_; }
  // The samples from the last start to the end of its music.
  int64_t length() const { return renderer_.stop_position() - renderer_.start_position(); }

 private:
  ToneRenderer renderer_;
  std::vector<int16_t> samples_;
};

// The largest sample next to a stretch of silence (at least four zero
// samples): the step that a sound makes as it starts or ends.
int LargestStepAtSilence(std::span<const int16_t> samples) {
  constexpr size_t kSilence = 4;
  int largest = 0;
  const auto magnitude = [](int16_t sample) { return std::abs(static_cast<int>(sample)); };
  size_t i = 0;
  while (i < samples.size()) {
    if (samples[i] != 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < samples.size() && samples[end] == 0) ++end;
    if (end - i >= kSilence) {
      if (i > 0) largest = std::max(largest, magnitude(samples[i - 1]));
      if (end < samples.size()) largest = std::max(largest, magnitude(samples[end]));
    }
    i = end;
  }
  return largest;
}

// CPU time spent rendering, and the seconds of sound rendered.
struct RenderCost {
  double cpu = 0;
  double audio = 0;
};

// The divisors measured: every note of octaves 0 to 6, and the tunes' own.
std::vector<uint16_t> MeasuredDivisors() {
  std::set<uint16_t> divisors;
  for (int octave = 0; octave <= 6; ++octave) {
    for (int pitch = 0; pitch < 12; ++pitch) divisors.insert(PitchDivisor(octave, pitch));
  }
  MusicState state;
  MusicVariables variables;
  const std::string tunes = std::string(kFoundNumberTune) + std::string(kFinaleFirstHalf) +
                            std::string(kFinaleSecondHalf) + std::string(kFoundNumberTune);
  for (const ToneEntry& entry : ReadMusic(state, variables, tunes).entries) {
    if (entry.divisor != kSilentDivisor) divisors.insert(entry.divisor);
  }
  return {divisors.begin(), divisors.end()};
}

struct AliasReport {
  double worst_db = -1000;
  uint16_t worst_divisor = 0;
  double worst_hz = 0;
  double loudness_low_db = 1000;  // fundamental against 4/pi of the amplitude
  double loudness_high_db = -1000;
  size_t notes = 0;
};

// Makes count samples of a steady tone of divisor at rate, by one of the
// ways compared.
using SquareMaker = std::function<void(uint32_t rate, uint16_t divisor, std::span<int16_t>)>;

// The renderer's own square.
void RendererSquare(uint32_t rate, uint16_t divisor, std::span<int16_t> samples) {
  SteadyTone tone(divisor);
  ToneRenderer renderer(rate);
  renderer.Start(tone);
  renderer.Render(samples);
}

// Makes each divisor's steady tone and analyses its spectrum.
AliasReport MeasureAliases(uint32_t rate, const SquareMaker& make, RenderCost& cost) {
  AliasReport report;
  const double square_fundamental = 4 / std::numbers::pi * ToneRenderer::kDefaultAmplitude;
  std::vector<int16_t> samples(65536 + rate / 10);
  for (uint16_t divisor : MeasuredDivisors()) {
    const double before = ThreadCpuSeconds();
    make(rate, divisor, samples);
    cost.cpu += ThreadCpuSeconds() - before;
    cost.audio += static_cast<double>(samples.size()) / rate;
    const double hz = 1193180.0 / divisor;
    // Past the first tick and the start, a tenth of a second in.
    const ToneSpectrum spectrum =
        AnalyseTone(std::span<const int16_t>(samples).subspan(rate / 10), rate, hz);
    const double loudness = 20 * std::log10(spectrum.fundamental / square_fundamental);
    report.loudness_low_db = std::min(report.loudness_low_db, loudness);
    report.loudness_high_db = std::max(report.loudness_high_db, loudness);
    if (spectrum.worst_alias_db > report.worst_db) {
      report.worst_db = spectrum.worst_alias_db;
      report.worst_divisor = divisor;
      report.worst_hz = spectrum.worst_alias_hz;
    }
    ++report.notes;
  }
  return report;
}

// --- Other ways of making the square, measured beside the renderer's ---

int16_t ToSample(double level) {
  return static_cast<int16_t>(std::lround(level * ToneRenderer::kDefaultAmplitude));
}

// A plain square: each sample high or low by the phase it falls on.
void PlainSquare(uint32_t rate, uint16_t divisor, std::span<int16_t> samples) {
  const double step = 1193180.0 / divisor / rate;
  double phase = 0.25;
  for (int16_t& sample : samples) {
    sample = ToSample(phase < 0.5 ? 1 : -1);
    phase += step;
    if (phase >= 1) phase -= 1;
  }
}

// PolyBLEP: the plain square with a two-sample polynomial step laid over
// each edge.
void PolyBlepSquare(uint32_t rate, uint16_t divisor, std::span<int16_t> samples) {
  const double step = 1193180.0 / divisor / rate;
  const auto residual = [step](double t) {
    if (t < step) {
      t /= step;
      return t + t - t * t - 1;
    }
    if (t > 1 - step) {
      t = (t - 1) / step;
      return t * t + t + t + 1;
    }
    return 0.0;
  };
  double phase = 0.25;
  for (int16_t& sample : samples) {
    const double falling = phase + 0.5 >= 1 ? phase - 0.5 : phase + 0.5;
    sample = ToSample((phase < 0.5 ? 1 : -1) + residual(phase) - residual(falling));
    phase += step;
    if (phase >= 1) phase -= 1;
  }
}

// A table of one period for each divisor: the square's harmonics below 0.45
// of the rate summed into 4096 points, read with linear interpolation.
// Builds the table each time, and counts the time that takes.
double table_build_seconds = 0;
void TableSquare(uint32_t rate, uint16_t divisor, std::span<int16_t> samples) {
  constexpr size_t kPoints = 4096;
  const double hz = 1193180.0 / divisor;
  const double began = ThreadCpuSeconds();
  std::vector<double> table(kPoints + 1, 0);
  for (int k = 1; k * hz < 0.45 * rate; k += 2) {
    for (size_t i = 0; i < kPoints; ++i) {
      table[i] += 4 / std::numbers::pi / k * std::sin(2 * std::numbers::pi * k * i / kPoints);
    }
  }
  table[kPoints] = table[0];
  table_build_seconds += ThreadCpuSeconds() - began;
  const double step = hz / rate * kPoints;
  double at = kPoints / 4.0;
  for (int16_t& sample : samples) {
    const auto i = static_cast<size_t>(at);
    const double within = at - static_cast<double>(i);
    sample = ToSample(table[i] + (table[i + 1] - table[i]) * within);
    at += step;
    if (at >= kPoints) at -= kPoints;
  }
}

// One way of making the square, measured at 44.1 and 48 kHz.
struct WayReport {
  const char* name;
  AliasReport at_44100;
  AliasReport at_48000;
  double core_percent = 0;  // of one core while it renders
  double build_ms = 0;      // to build its tables, at both rates
};

// The same notes made in each way.
std::vector<WayReport> CompareSquares() {
  struct Way {
    const char* name;
    SquareMaker make;
  };
  const Way ways[] = {
      {"Plain square", PlainSquare},
      {"PolyBLEP (a two-sample polynomial step at each edge)", PolyBlepSquare},
      {"A table per divisor (one period summed from its harmonics, 4096 points)", TableSquare},
      {"Windowed-sinc steps (48-tap Kaiser, 64 phases: the renderer)", RendererSquare}};
  std::vector<WayReport> reports;
  for (const Way& way : ways) {
    WayReport report{way.name, {}, {}};
    RenderCost cost;
    table_build_seconds = 0;
    report.at_44100 = MeasureAliases(44100, way.make, cost);
    report.at_48000 = MeasureAliases(48000, way.make, cost);
    report.core_percent = 100 * (cost.cpu - table_build_seconds) / cost.audio;
    report.build_ms = table_build_seconds * 1000;
    reports.push_back(report);
  }
  return reports;
}

struct TuneReport {
  double short_120_ms = 0;
  double finale_ms = 0;
  double short_180_ms = 0;
  int largest_step = 0;
};

// Plays the three tunes, a note that ends the music as it sounds, and a note
// cut by StopMusic, through a capture of the renderer's samples.
TuneReport MeasureTunes(uint32_t rate, RenderCost& cost) {
  TuneReport report;
  RenderingOutput output(rate);
  MusicHost& host = output;
  MusicPlayer player(output);
  Tunes tunes(player);
  const auto render_to_end = [&] {
    const size_t before_samples = output.samples().size();
    const double before = ThreadCpuSeconds();
    output.RenderUntilIdle();
    output.Render(rate / 10);  // and a tenth of a second of silence
    cost.cpu += ThreadCpuSeconds() - before;
    cost.audio += static_cast<double>(output.samples().size() - before_samples) / rate;
    const auto samples = static_cast<double>(output.length());
    return (samples / rate - kTickSeconds) * 1000;
  };
  output.Render(rate / 10);
  tunes.TuneFoundNumber(host);
  report.short_120_ms = render_to_end();
  tunes.TuneFinale(host);
  report.finale_ms = render_to_end();
  tunes.TuneFoundNumber(host);
  report.short_180_ms = render_to_end();
  player.PlayMusic("MB ML L8 C D", host);  // legato: the music ends on a sounding note
  render_to_end();
  player.PlayMusic("MB MN L1 E", host);
  output.Render(rate / 2);
  player.StopMusic();
  output.Render(rate / 10);
  report.largest_step = LargestStepAtSilence(output.samples());
  return report;
}

double Db(double ratio) {
  return 20 * std::log10(ratio);
}

struct RateReport {
  uint32_t rate;
  AliasReport aliases;
  TuneReport tunes;
};

RateReport MeasureRate(uint32_t rate, RenderCost& tune_cost, RenderCost& note_cost) {
  return {rate, MeasureAliases(rate, RendererSquare, note_cost), MeasureTunes(rate, tune_cost)};
}

// Prints a row of the table of rates: what, its goal, and one cell a rate.
template <typename Cell>
void PrintRow(const char* what, const char* goal, const std::vector<RateReport>& rates, Cell cell) {
  std::printf("| %s | %s |", what, goal);
  for (const RateReport& rate : rates) std::printf(" %s |", cell(rate).c_str());
  std::printf("\n");
}

std::string Format(const char* format, double a, double b = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

void PrintReport(const std::vector<RateReport>& rates, const RenderCost& tune_cost,
                 const RenderCost& note_cost, const std::vector<WayReport>& ways) {
  std::printf("| What | Goal |");
  for (const RateReport& rate : rates) std::printf(" %g kHz |", rate.rate / 1000.0);
  std::printf("\n|---|---|");
  for (size_t i = 0; i < rates.size(); ++i) std::printf("---|");
  std::printf("\n");
  PrintRow("Short tune at tempo 120, from its first tick to its last", "3062.1 ms", rates,
           [](const RateReport& r) { return Format("%.2f ms", r.tunes.short_120_ms); });
  PrintRow("Short tune at tempo 180", "2013.4 ms", rates,
           [](const RateReport& r) { return Format("%.2f ms", r.tunes.short_180_ms); });
  PrintRow("Finale", "3443.1 ms", rates,
           [](const RateReport& r) { return Format("%.2f ms", r.tunes.finale_ms); });
  PrintRow("Worst alias over every note of octaves 0 to 6 and the tunes' divisors",
           "≥ 60 dB below the fundamental", rates,
           [](const RateReport& r) { return Format("%.1f dB below", -r.aliases.worst_db); });
  PrintRow("Loudness: each note's fundamental against a plain square of the same amplitude",
           "the same", rates, [](const RateReport& r) {
             return Format("%+.2f to %+.2f dB", r.aliases.loudness_low_db,
                           r.aliases.loudness_high_db);
           });
  PrintRow(
      "Largest step into or out of silence (note starts, gaps, pauses, the end of the music, "
      "`StopMusic`), of an amplitude of 6000",
      "no click", rates, [](const RateReport& r) {
        const int step = r.tunes.largest_step;
        if (step == 0) return std::string("0");
        return Format("%.0f (%.1f dB below)", step,
                      -Db(static_cast<double>(step) / ToneRenderer::kDefaultAmplitude));
      });
  std::printf(
      "\nRenderer CPU per second of music, over every rate: %.2f ms (%.3f %% of one core) for "
      "the tunes, %.2f ms for steady notes.\n",
      1000 * tune_cost.cpu / tune_cost.audio, 100 * tune_cost.cpu / tune_cost.audio,
      1000 * note_cost.cpu / note_cost.audio);

  std::printf(
      "\n| Way | Worst alias at 44.1 / 48 kHz | Fundamental | CPU while it renders a note | "
      "Tables to build |\n|---|---|---|---|---|\n");
  for (const WayReport& way : ways) {
    const double low = std::min(way.at_44100.loudness_low_db, way.at_48000.loudness_low_db);
    const double high = std::max(way.at_44100.loudness_high_db, way.at_48000.loudness_high_db);
    std::printf("| %s | %.1f / %.1f dB | %+.2f to %+.2f dB | %.3f %% of a core | ", way.name,
                way.at_44100.worst_db, way.at_48000.worst_db, low, high, way.core_percent);
    if (way.build_ms > 0) {
      std::printf("%zu per rate, %.0f ms for both |\n", way.at_44100.notes, way.build_ms);
    } else {
      std::printf("— |\n");
    }
  }
}

}  // namespace
}  // namespace kelvo

int main() {
  kelvo::RenderCost tune_cost;
  kelvo::RenderCost note_cost;
  std::vector<kelvo::RateReport> rates;
  for (uint32_t rate : {44100U, 48000U, 22050U, 96000U}) {
    rates.push_back(kelvo::MeasureRate(rate, tune_cost, note_cost));
  }
  kelvo::PrintReport(rates, tune_cost, note_cost, kelvo::CompareSquares());
  return 0;
}
