// The real sound outputs and the factory that picks one: ALSA when its
// device opens within a second, else a silent output whose tick runs on the
// monotonic clock. Both tick from a thread of their own; the ALSA output
// goes on silent on the clock when its device stops taking samples.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "music/sound_output.h"

namespace kelvo {

struct AlsaOptions {
  std::string device = "default";
  // An ALSA configuration to find device in, in place of the system's (so
  // that a device of a given kind can be had without touching the user's
  // settings); empty for the system's.
  std::string config;
  uint32_t sample_rate = 48000;
  uint32_t latency_us = 50000;
  // Called on the device thread with each block of samples just before it
  // is handed to the device (for measurements).
  std::function<void(std::span<const int16_t>)> on_write;
};

// The ALSA output on options.device, or nullptr when the device cannot be
// opened at once (missing, busy, or no ALSA in this build) or its opening
// takes more than a second.
std::unique_ptr<SoundOutput> OpenAlsaOutput(const AlsaOptions& options);

// An output that makes no sound and ticks on the monotonic clock.
std::unique_ptr<SoundOutput> OpenSilentOutput();

// The program's output: ALSA's default device, or the silent one.
std::unique_ptr<SoundOutput> OpenSoundOutput();

}  // namespace kelvo
