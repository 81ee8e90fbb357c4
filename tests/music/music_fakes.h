// Stand-ins for the program around the music player: an output whose ticks
// the test runs by hand, one that renders samples into memory, and hosts
// whose waits drive those outputs. Errors that the player raises come out
// as a MusicErrorRaised exception carrying the code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

#include "music/music_host.h"
#include "music/music_state.h"
#include "music/sound_output.h"
#include "music/tone_renderer.h"

namespace kelvo::testing {

struct MusicErrorRaised {
  int code;
};

// The queue's entries as the reader makes them: a note's sounding part, the
// gap after it, and a pause.
inline ToneEntry Note(uint16_t divisor, uint16_t ticks) {
  return {1, ticks, divisor};
}
inline ToneEntry Gap(uint16_t ticks) {
  return {0, ticks, kSilentDivisor};
}
inline ToneEntry Pause(uint16_t ticks) {
  return {1, ticks, kSilentDivisor};
}

// A stretch of ticks (or samples) with one tone.
struct ToneRun {
  uint16_t divisor = 0;
  int64_t length = 0;
  bool operator==(const ToneRun&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ToneRun& run);

// The runs that entries make: neighbours with the same divisor (a gap and
// the pause after it) merge into one run.
std::vector<ToneRun> RunsOf(const std::vector<ToneEntry>& entries);

// An output whose ticks the test runs one at a time.
class ManualOutput final : public SoundOutput {
 public:
  void Start(TickTarget& target) override;
  void Silence() override;

  // Runs one tick while ticking; returns whether it still ticks.
  bool Step();
  // Ticks until the target stops.
  void RunUntilIdle();

  bool ticking() const { return ticking_; }
  int starts() const { return starts_; }
  int silences() const { return silences_; }
  // Ticks run since the test began.
  int64_t ticks() const { return static_cast<int64_t>(heard_.size()); }
  // The tone after each tick run, 0 after the tick that stopped.
  const std::vector<uint16_t>& heard() const { return heard_; }
  // The tones heard, tick by tick from tick from_tick on, as runs; the
  // stops left out.
  std::vector<ToneRun> SoundedRuns(int64_t from_tick = 0) const;

 private:
  TickTarget* target_ = nullptr;
  bool ticking_ = false;
  int starts_ = 0;
  int silences_ = 0;
  std::vector<uint16_t> heard_;
};

// A host whose waits run the manual output's ticks until they are done,
// looking after every tick or, like a busy program, only after every few.
class ManualHost final : public MusicHost {
 public:
  explicit ManualHost(ManualOutput& output, int ticks_per_look = 1)
      : output_(output), ticks_per_look_(ticks_per_look) {}
  void WaitForMusic(const std::function<bool()>& done) override;
  [[noreturn]] void RaiseMusicError(int code) override;
  int waits() const { return waits_; }

 private:
  ManualOutput& output_;
  int ticks_per_look_;
  int waits_ = 0;
};

// An output that renders the tone into a growing sample buffer, as a sound
// device's thread would, but only when the test asks.
class CaptureOutput final : public SoundOutput {
 public:
  explicit CaptureOutput(uint32_t sample_rate) : renderer_(sample_rate) {}
  void Start(TickTarget& target) override;
  void Silence() override { renderer_.Stop(); }

  // Renders count more samples.
  void Render(size_t count);
  // Renders until the target has stopped and its sound has died away.
  void RenderUntilIdle();

  bool active() const { return renderer_.active(); }
  uint32_t sample_rate() const { return renderer_.sample_rate(); }
  int ramp_samples() const { return renderer_.ramp_samples(); }
  const std::vector<int16_t>& samples() const { return samples_; }
  // The sample that the last start counts its ticks from.
  int64_t start_sample() const { return renderer_.start_position(); }
  // The first sample after the last music, -1 while it plays.
  int64_t stop_sample() const { return renderer_.stop_position(); }

 private:
  ToneRenderer renderer_;
  std::vector<int16_t> samples_;
};

// A host whose waits render samples until they are done.
class CaptureHost final : public MusicHost {
 public:
  explicit CaptureHost(CaptureOutput& output) : output_(output) {}
  void WaitForMusic(const std::function<bool()>& done) override;
  [[noreturn]] void RaiseMusicError(int code) override;

 private:
  CaptureOutput& output_;
};

// A host for the real outputs, with their own threads: its waits sleep
// until the player's change callback (wired to Wake) wakes them. A wait that
// takes longer than the limit throws instead of hanging.
class SleepingHost final : public MusicHost {
 public:
  explicit SleepingHost(std::chrono::seconds limit = std::chrono::seconds(10)) : limit_(limit) {}
  void Wake();
  void WaitForMusic(const std::function<bool()>& done) override;
  [[noreturn]] void RaiseMusicError(int code) override;

 private:
  std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

}  // namespace kelvo::testing
