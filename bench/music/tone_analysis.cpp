// The tone spectrum: a radix-2 FFT of the windowed samples, the harmonics'
// bins set aside, and the strongest bin left, its level refined between
// bins so that a component halfway between two is not measured low.
#include "tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace kelvo::measure {

namespace {

using Complex = std::complex<double>;

// Bins on either side of a harmonic that its main lobe covers (the
// Blackman-Harris lobe is 4 bins wide each side; its side lobes are 92 dB
// down).
constexpr double kLobeBins = 6;

// The four-term Blackman-Harris window, and its sum over N points divided
// by N.
constexpr double kWindowTerms[4] = {0.35875, 0.48829, 0.14128, 0.01168};

size_t PowerOfTwoAtMost(size_t n) {
  size_t p = 1;
  while (p * 2 <= n) p *= 2;
  return p;
}

std::vector<double> Window(size_t n) {
  std::vector<double> window(n);
  for (size_t i = 0; i < n; ++i) {
    const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    window[i] = kWindowTerms[0] - kWindowTerms[1] * std::cos(x) +
                kWindowTerms[2] * std::cos(2 * x) - kWindowTerms[3] * std::cos(3 * x);
  }
  return window;
}

// In-place iterative FFT; data.size() is a power of two.
void Fft(std::vector<Complex>& data) {
  const size_t n = data.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(length);
    const Complex step(std::cos(angle), std::sin(angle));
    for (size_t start = 0; start < n; start += length) {
      Complex w(1, 0);
      for (size_t k = 0; k < length / 2; ++k) {
        const Complex even = data[start + k];
        const Complex odd = data[start + k + length / 2] * w;
        data[start + k] = even + odd;
        data[start + k + length / 2] = even - odd;
        w *= step;
      }
    }
  }
}

// The amplitude at bin (a fractional bin number) of the windowed samples.
double AmplitudeAtBin(std::span<const int16_t> samples, const std::vector<double>& window,
                      double bin) {
  const size_t n = window.size();
  const double omega = 2 * std::numbers::pi * bin / static_cast<double>(n);
  Complex sum(0, 0);
  Complex turn(1, 0);
  const Complex step(std::cos(-omega), std::sin(-omega));
  for (size_t i = 0; i < n; ++i) {
    sum += window[i] * static_cast<double>(samples[i]) * turn;
    turn *= step;
    if ((i & 1023) == 1023) turn /= std::abs(turn);  // keep the rotation on the circle
  }
  return 2 * std::abs(sum) / (static_cast<double>(n) * kWindowTerms[0]);
}

}  // namespace

double AmplitudeAt(std::span<const int16_t> samples, double rate, double hz) {
  const size_t n = PowerOfTwoAtMost(samples.size());
  return AmplitudeAtBin(samples.first(n), Window(n), hz * static_cast<double>(n) / rate);
}

ToneSpectrum AnalyseTone(std::span<const int16_t> samples, double rate, double hz) {
  const size_t n = PowerOfTwoAtMost(samples.size());
  samples = samples.first(n);
  const std::vector<double> window = Window(n);
  std::vector<Complex> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = window[i] * static_cast<double>(samples[i]);
  Fft(data);

  const double bins_per_hz = static_cast<double>(n) / rate;
  const size_t half = n / 2;
  std::vector<bool> harmonic(half + 1, false);
  for (double f = hz; f < rate / 2 + hz; f += hz) {
    const double centre = f * bins_per_hz;
    const auto low = static_cast<size_t>(std::max(0.0, std::ceil(centre - kLobeBins)));
    const auto high = static_cast<size_t>(std::min<double>(half, std::floor(centre + kLobeBins)));
    for (size_t b = low; b <= high; ++b) harmonic[b] = true;
  }
  size_t worst_bin = 0;
  double worst = -1;
  for (size_t b = 1; b <= half; ++b) {
    if (harmonic[b]) continue;
    const double magnitude = std::abs(data[b]);
    if (magnitude > worst) {
      worst = magnitude;
      worst_bin = b;
    }
  }

  ToneSpectrum result;
  result.fundamental = AmplitudeAtBin(samples, window, hz * bins_per_hz);
  double worst_amplitude = 0;
  double worst_at = static_cast<double>(worst_bin);
  for (double offset = -0.5; offset <= 0.5; offset += 0.125) {
    const double bin = static_cast<double>(worst_bin) + offset;
    const double amplitude = AmplitudeAtBin(samples, window, bin);
    if (amplitude > worst_amplitude) {
      worst_amplitude = amplitude;
      worst_at = bin;
    }
  }
  result.worst_alias_db = 20 * std::log10(std::max(worst_amplitude, 1e-12) / result.fundamental);
  result.worst_alias_hz = worst_at / bins_per_hz;
  return result;
}

}  // namespace kelvo::measure
