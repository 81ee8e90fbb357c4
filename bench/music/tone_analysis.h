// The spectrum of a rendered tone, for the measurements: how
// loud its fundamental is, and how loud the strongest component is that
// belongs to no harmonic of the tone (an alias folded back from above half
// the rate, or any other tone that is not in the music).
#pragma once

#include <cstdint>
#include <span>

namespace kelvo::measure {

struct ToneSpectrum {
  double fundamental = 0;     // the fundamental's amplitude, in sample units
  double worst_alias_db = 0;  // the strongest other component, in dB below the fundamental (< 0)
  double worst_alias_hz = 0;  // where it lies
};

// Analyses samples of a steady tone of hz at rate: the largest power-of-two
// stretch of them, under a Blackman-Harris window. Components within a few
// bins of a harmonic of hz (the window's main lobe) count as the harmonic.
ToneSpectrum AnalyseTone(std::span<const int16_t> samples, double rate, double hz);

// The amplitude of the component of samples at hz, under the same window.
double AmplitudeAt(std::span<const int16_t> samples, double rate, double hz);

}  // namespace kelvo::measure
