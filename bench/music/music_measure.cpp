// Measures the music player with its real outputs and prints a report:
//  - the tunes' lengths found in their rendered samples (48 kHz);
//  - the CPU that playing the finale takes, with the silent output in real
//    time and with the ALSA output on the "null" device (which takes samples
//    at once: its CPU time is divided by the music's length);
//  - the delay from PlayMusic to the first block of samples handed to ALSA.
// Run: build/bench/music/music_measure
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "divers/tunes.h"
#include "music/music_host.h"
#include "music/music_player.h"
#include "music/tone_renderer.h"
#include "sound/sound_outputs.h"

namespace kelvo {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint32_t kRate = 48000;

// The output and host of the length measures: the player's tone rendered
// into a count of samples, as a device's thread would render it, but on
// the measure's own thread; a wait renders until it is over.
class RenderingOutput final : public SoundOutput, public MusicHost {
 public:
  void Start(TickTarget& target) override {
    if (renderer_.active()) return;
    start_ = rendered_;
    renderer_.Start(target);
  }
  void Silence() override { renderer_.Stop(); }
  void WaitForMusic(const std::function<bool()>& done) override {
    while (!done() && renderer_.active()) Render(1);
  }
  [[noreturn]] void RaiseMusicError(int) override { std::abort(); }

  // Renders until the player stops; gives the samples from its start to
  // its stop.
  int64_t RenderUntilIdle() {
    while (renderer_.active()) Render(512);
    return stop_ - start_;
  }

 private:
  void Render(size_t count) {
    std::array<int16_t, 512> samples{};
    const bool was_active = renderer_.active();
    const size_t heard = renderer_.Render(std::span<int16_t>(samples).first(count));
    if (was_active && !renderer_.active()) stop_ = rendered_ + static_cast<int64_t>(heard);
    rendered_ += static_cast<int64_t>(count);
  }

  ToneRenderer renderer_{kRate};
  int64_t rendered_ = 0;
  int64_t start_ = 0;
  int64_t stop_ = 0;
};

// The host of the real outputs, which tick from threads of their own: a
// wait sleeps until the player's change callback calls Wake.
class WakingHost final : public MusicHost {
 public:
  void Wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    wake_.notify_all();
  }
  void WaitForMusic(const std::function<bool()>& done) override {
    while (!done()) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return woken_; });
      woken_ = false;
    }
  }
  [[noreturn]] void RaiseMusicError(int) override { std::abort(); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

double Seconds(SteadyClock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void MeasureLengths() {
  RenderingOutput output;
  MusicPlayer player(output);
  Tunes tunes(player);
  const double tick_ms = 2048.0 * 1000.0 / 1193180.0;
  // The samples from the start to the stop hold one tick before the first
  // entry.
  const auto length_ms = [&] {
    const auto samples = static_cast<double>(output.RenderUntilIdle());
    return samples * 1000.0 / kRate - tick_ms;
  };
  tunes.TuneFoundNumber(output);
  const double short_120 = length_ms();
  tunes.TuneFinale(output);
  const double finale = length_ms();
  tunes.TuneFoundNumber(output);
  const double short_180 = length_ms();
  std::printf("Tune lengths from rendered samples at %u Hz:\n", kRate);
  std::printf("  short tune, tempo 120: %8.2f ms (expected 3062.1)\n", short_120);
  std::printf("  short tune, tempo 180: %8.2f ms (expected 2013.4)\n", short_180);
  std::printf("  finale:                %8.2f ms (expected 3443.1)\n", finale);
}

void MeasureSilentOutput() {
  std::unique_ptr<SoundOutput> output = OpenSilentOutput();
  WakingHost host;
  MusicPlayer player(*output);
  std::atomic<int> changes{0};
  player.SetOnChange([&] {
    ++changes;
    host.Wake();
  });
  Tunes tunes(player);
  const double cpu_before = CpuSeconds();
  const long switches_before = ContextSwitches();
  const auto began = SteadyClock::now();
  tunes.TuneFinale(host);
  host.WaitForMusic([&] { return !player.MusicPlaying(); });
  const double wall = Seconds(SteadyClock::now() - began);
  const double cpu = CpuSeconds() - cpu_before;
  std::printf("Silent output, finale in real time:\n");
  std::printf("  wall %.1f ms, CPU %.2f ms = %.3f %% of one core\n", wall * 1e3, cpu * 1e3,
              100.0 * cpu / wall);
  std::printf("  %ld context switches (%.0f a second), %d wake-ups of the program\n",
              ContextSwitches() - switches_before, (ContextSwitches() - switches_before) / wall,
              changes.load());
}

void MeasureAlsaNull() {
  std::mutex mutex;
  std::optional<SteadyClock::time_point> first_block;
  AlsaOptions options;
  options.device = "null";
  options.on_write = [&](std::span<const int16_t>) {
    const auto now = SteadyClock::now();
    std::lock_guard lock(mutex);
    if (!first_block) first_block = now;
  };
  std::unique_ptr<SoundOutput> output = OpenAlsaOutput(options);
  if (!output) {
    std::printf("ALSA null device: cannot be opened, not measured\n");
    return;
  }
  WakingHost host;
  MusicPlayer player(*output);
  player.SetOnChange([&] { host.Wake(); });
  Tunes tunes(player);

  constexpr int kRounds = 20;
  std::vector<double> to_block;
  double cpu = 0;
  for (int round = 0; round < kRounds; ++round) {
    {
      std::lock_guard lock(mutex);
      first_block.reset();
    }
    const double cpu_before = CpuSeconds();
    const auto called = SteadyClock::now();
    tunes.TuneFinale(host);
    host.WaitForMusic([&] { return !player.MusicPlaying(); });
    cpu += CpuSeconds() - cpu_before;
    std::lock_guard lock(mutex);
    to_block.push_back(Seconds(*first_block - called) * 1e3);
  }
  std::sort(to_block.begin(), to_block.end());
  const double music = kRounds * 2006 * 2048.0 / 1193180.0;
  std::printf("ALSA output on \"null\", finale %d times:\n", kRounds);
  std::printf("  CPU %.1f ms for %.1f s of music = %.3f %% of one core at real-time pace\n",
              cpu * 1e3, music, 100.0 * cpu / music);
  std::printf("  PlayMusic to first block handed to ALSA: median %.3f ms, worst %.3f ms\n",
              to_block[kRounds / 2], to_block.back());
}

}  // namespace
}  // namespace kelvo

int main() {
  kelvo::MeasureLengths();
  kelvo::MeasureSilentOutput();
  kelvo::MeasureAlsaNull();
  return 0;
}
