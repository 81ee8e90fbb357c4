// The real sound outputs and the factory that picks one: ALSA, whose
// device opens on a thread of its own while the music ticks silent on the
// monotonic clock, or a silent output whose tick runs on that clock. Both
// tick from a thread of their own; the ALSA output goes on silent on the
// clock when its device fails to open within a second or stops taking
// samples. Where no thread can be made, the music runs through at once,
// silent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "music/sound_output.h"

namespace kelvo {

// Makes the outputs' threads: std::thread when empty. A system that cannot
// make one more thread throws std::system_error, as std::thread does.
using ThreadMaker = std::function<std::thread(std::function<void()>)>;

struct AlsaOptions {
  std::string device = "default";
  // ALSA's library, loaded by the device thread.
  std::string library = "libasound.so.2";
  // An ALSA configuration to find device in, in place of the system's (so
  // that a device of a given kind can be had without touching the user's
  // settings); empty for the system's.
  std::string config;
  uint32_t sample_rate = 48000;
  uint32_t latency_us = 50000;
  // Called on the device thread with each block of samples just before it
  // is handed to the device (for measurements).
  std::function<void(std::span<const int16_t>)> on_write;
  ThreadMaker make_thread;
};

// The ALSA output on options.device, returned at once: the device opens on
// a thread of its own meanwhile, and the music ticks silent on the clock
// until it is open, then plays on it from the tick reached. A device that
// cannot be opened (missing, busy) or whose opening takes more than a
// second leaves the music silent on the clock. nullptr without ALSA in this
// build. Throws std::system_error when a thread cannot be made.
std::unique_ptr<SoundOutput> OpenAlsaOutput(const AlsaOptions& options);

// An output that makes no sound and ticks on the monotonic clock. Throws
// std::system_error when its thread cannot be made.
std::unique_ptr<SoundOutput> OpenSilentOutput(const ThreadMaker& make_thread = {});

// An output for a process that can make no thread: each start runs the
// music through at once, on the caller's thread, silent.
std::unique_ptr<SoundOutput> OpenThreadlessOutput();

// The program's output: ALSA's device (options.device, "default" unless
// told), else the silent one, else, when no thread can be made, the
// threadless one. Never fails for want of a thread.
std::unique_ptr<SoundOutput> OpenSoundOutput(const AlsaOptions& options = {});

// Makes a thread running run with make_thread, or std::thread when it is
// empty.
std::thread MakeThread(const ThreadMaker& make_thread, std::function<void()> run);

}  // namespace kelvo
