// Measures the music player with its real outputs and prints a report:
//  - the CPU that playing the finale takes, with the silent output and with
//    the ALSA output on the "null" device, both in real time;
//  - on the "null" device, which takes samples as fast as they come: how
//    long the short tune lasts on the clock, and how far the tick ever ran
//    ahead of the clock (the output's latency at most);
//  - how late a foreground PlayMusic returns on each output: the ticks run
//    past the moment it waits for when it returns, and its return against
//    the time that moment is due on the clock.
// The tunes' lengths from their samples are measured by tone_measure. The
// report is a markdown table, as docs/performance.md shows it.
// Run: build/bench/music/music_measure
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "divers/tunes.h"
#include "music/music_host.h"
#include "music/music_player.h"
#include "music/music_queue.h"
#include "music/music_reader.h"
#include "sound/sound_outputs.h"

namespace kelvo {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double kTickMs = 2048.0 * 1000.0 / 1193180.0;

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

double MsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

AlsaOptions NullDevice() {
  AlsaOptions options;
  options.device = "null";
  return options;
}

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

// A player on an output, with a host that its changes wake.
struct Rig {
  explicit Rig(SoundOutput& output) : player(output) {
    player.SetOnChange([this] { host.Wake(); });
  }
  void WaitUntilSilent() {
    host.WaitForMusic([this] { return !player.MusicPlaying(); });
  }
  WakingHost host;
  MusicPlayer player;
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Plays the finale twenty times in real time; gives the CPU it took.
std::string MeasureCpu(SoundOutput& output) {
  Rig rig(output);
  Tunes tunes(rig.player);
  constexpr int kRounds = 20;
  const double cpu_before = CpuSeconds();
  const long switches_before = ContextSwitches();
  const auto began = SteadyClock::now();
  for (int round = 0; round < kRounds; ++round) {
    tunes.TuneFinale(rig.host);
    rig.WaitUntilSilent();
  }
  const double wall = MsSince(began) / 1000;
  const double cpu = CpuSeconds() - cpu_before;
  return Format("%.3f %% (%.1f ms of CPU over %.1f s; %.0f context switches a second)",
                100.0 * cpu / wall, cpu * 1e3, wall,
                static_cast<double>(ContextSwitches() - switches_before) / wall);
}

// Plays the short tune on the null device; gives how long it lasted and
// how far the tick ran ahead of the clock.
std::string MeasureClock(SoundOutput& output) {
  Rig rig(output);
  Tunes tunes(rig.player);
  const auto began = SteadyClock::now();
  tunes.TuneFoundNumber(rig.host);
  double most_ahead = 0;
  while (rig.player.MusicPlaying()) {
    const double ticks = static_cast<double>(rig.player.TicksRun());
    most_ahead = std::max(most_ahead, ticks * kTickMs - MsSince(began));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Format("%.1f ms; the tick at most %.1f ms ahead of the clock", MsSince(began), most_ahead);
}

// The tick, counted from the start, at which a foreground PlayMusic of
// text into an empty queue may return.
int64_t ForegroundMoment(const std::string& text) {
  MusicState state;
  MusicVariables variables;
  MusicQueue queue;
  for (const ToneEntry& entry : ReadMusic(state, variables, text).entries) queue.Add(entry);
  queue.StartPlaying();
  int64_t tick = 0;
  while (queue.waiting_notes() > 1 || queue.ticks_left() > 1) {
    queue.PlayerTick();
    ++tick;
  }
  return tick;
}

// A host whose waits look at the music only every tenth of a second, as a
// program busy elsewhere would.
class LateHost final : public MusicHost {
 public:
  void WaitForMusic(const std::function<bool()>& done) override {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  [[noreturn]] void RaiseMusicError(int) override { std::abort(); }
};

// How late a foreground PlayMusic returns: the ticks run past its moment,
// its return against the moment's time, and with a program that looks late.
struct Foreground {
  std::string past;
  std::string late;
  std::string looking_late;
};

// Plays a short foreground string many times; gives how late PlayMusic
// returned, and how often it returned only once the music had run dry
// with a program that looks late.
Foreground MeasureForeground(SoundOutput& output) {
  const std::string text = "L16 C C C";
  const int64_t moment = ForegroundMoment(text);
  Rig rig(output);
  constexpr int kRounds = 30;
  std::vector<double> past;  // ticks run past the moment
  std::vector<double> late;  // the return against the moment's time, in ticks
  std::vector<double> past_looking_late;
  int ran_dry = 0;
  LateHost late_host;
  for (int round = 0; round < 2 * kRounds; ++round) {
    const bool looking_late = round >= kRounds;
    const uint64_t before = rig.player.TicksRun();
    const auto called = SteadyClock::now();
    if (looking_late) {
      rig.player.PlayMusic(text, late_host);
      if (!rig.player.MusicPlaying()) ++ran_dry;
    } else {
      rig.player.PlayMusic(text, rig.host);
      late.push_back(MsSince(called) / kTickMs - static_cast<double>(moment));
    }
    (looking_late ? past_looking_late : past)
        .push_back(static_cast<double>(rig.player.TicksRun() - before) -
                   static_cast<double>(moment));
    rig.WaitUntilSilent();
  }
  std::sort(past.begin(), past.end());
  std::sort(late.begin(), late.end());
  std::sort(past_looking_late.begin(), past_looking_late.end());
  return {
      Format("median %.0f, worst %.0f (%d runs)", past[kRounds / 2], past.back(), kRounds),
      Format("median %+.2f ticks, from %+.2f to %+.2f", late[kRounds / 2], late.front(),
             late.back()),
      Format("returned while the music still played %d times of %d (median %.0f ticks past the "
             "moment, worst %.0f)",
             kRounds - ran_dry, kRounds, past_looking_late[kRounds / 2], past_looking_late.back())};
}

void PrintRow(const std::string& what, const std::string& goal, const std::string& silent,
              const std::string& alsa) {
  std::printf("| %s | %s | %s | %s |\n", what.c_str(), goal.c_str(), silent.c_str(), alsa.c_str());
}

}  // namespace
}  // namespace kelvo

int main() {
  using kelvo::PrintRow;
  std::string silent_cpu;
  kelvo::Foreground silent_foreground;
  {
    std::unique_ptr<kelvo::SoundOutput> silent = kelvo::OpenSilentOutput();
    silent_cpu = kelvo::MeasureCpu(*silent);
    silent_foreground = kelvo::MeasureForeground(*silent);
  }
  std::string alsa_cpu = "cannot be opened";
  std::string alsa_clock = "cannot be opened";
  kelvo::Foreground alsa_foreground{alsa_cpu, alsa_cpu, alsa_cpu};
  if (std::unique_ptr<kelvo::SoundOutput> alsa = kelvo::OpenAlsaOutput(kelvo::NullDevice())) {
    alsa_cpu = kelvo::MeasureCpu(*alsa);
    alsa_clock = kelvo::MeasureClock(*alsa);
    alsa_foreground = kelvo::MeasureForeground(*alsa);
  }
  std::printf("| What | Goal | Silent output | ALSA, \"null\" device |\n|---|---|---|---|\n");
  PrintRow("CPU while music plays (the finale 20 times, in real time)", "< 2 % of one core",
           silent_cpu, alsa_cpu);
  PrintRow("A device faster than real time: the short tune on the clock",
           "3062.1 ms, the tick never more than the latency (50 ms) ahead", "—", alsa_clock);
  PrintRow("Foreground `PlayMusic` (\"L16 C C C\"): ticks run past its moment when it returns", "0",
           silent_foreground.past, alsa_foreground.past);
  PrintRow("The same: its return against the moment's time on the clock", "at the moment",
           silent_foreground.late, alsa_foreground.late);
  PrintRow("The same with a program that looks at the music only every 100 ms",
           "ends at its first look after the moment", silent_foreground.looking_late,
           alsa_foreground.looking_late);
  return 0;
}
