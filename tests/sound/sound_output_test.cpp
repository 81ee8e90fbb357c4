// The real outputs with their own threads and the real clock: the silent
// one (which this program uses without a sound device) and the ALSA one on
// ALSA's "null" device and on a file plugin writing to /dev/null, which take
// samples as fast as they come, and on a file plugin writing into a FIFO,
// whose opening or writes block; the worker on a device that opens late;
// and the program's output where threads cannot be made. No test here
// depends on how fast the machine is; a wait that takes far too long fails
// instead of hanging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "music/music_player.h"
#include "music_fakes.h"
#include "output_rig.h"
#include "sound/sound_outputs.h"
#include "sound/sound_worker.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using testing::MusicErrorRaised;
using testing::SleepingHost;
using namespace sound_testing;

// A target that ticks for ever, each tick taking a while, as a tick held up
// by the program's thread would.
class SlowTarget final : public TickTarget {
 public:
  bool Tick() override {
    ++entered;
    std::this_thread::sleep_for(5ms);
    ++left;
    return true;
  }
  uint16_t Divisor() const override { return 1000; }
  std::atomic<int64_t> entered{0};
  std::atomic<int64_t> left{0};
};

// Silences output in the middle of a tick: once Silence returns, that tick
// is over and no other begins, until output is started again.
void ExpectSilenceStopsTheTickAtOnce(SoundOutput& output) {
  SlowTarget target;
  output.Start(target);
  while (target.entered < 2) std::this_thread::sleep_for(1ms);
  output.Silence();
  const int64_t entered = target.entered;
  EXPECT_EQ(target.left, entered);
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(target.entered, entered);
  output.Start(target);
  while (target.entered < entered + 2) std::this_thread::sleep_for(1ms);
  output.Silence();
}

// A target that stops on its third tick and is started again from within
// that tick, as the player is when a string comes just as the queue runs dry.
class RestartedTarget final : public TickTarget {
 public:
  explicit RestartedTarget(SoundOutput& output) : output_(output) {}
  bool Tick() override {
    if (++ticks != 3) return true;
    output_.Start(*this);
    return false;
  }
  uint16_t Divisor() const override { return 1000; }
  std::atomic<int64_t> ticks{0};

 private:
  SoundOutput& output_;
};

// Starts output on a target that stops and is started again at once, and
// checks that the ticks go on.
void ExpectStartAsTheTargetStopsNotLost(SoundOutput& output) {
  RestartedTarget target(output);
  output.Start(target);
  const auto deadline = SteadyClock::now() + 5s;
  while (target.ticks < 10 && SteadyClock::now() < deadline) std::this_thread::sleep_for(1ms);
  output.Silence();
  EXPECT_GE(target.ticks, 10);
}

TEST(SilentOutputTest, StartAsTheTargetStopsIsNotLost) {
  ExpectStartAsTheTargetStopsNotLost(*OpenSilentOutput());
}

TEST(SilentOutputTest, PlaysAStringToItsEndInNoLessThanItsTime) {
  Rig rig(OpenSilentOutput());
  const auto began = SteadyClock::now();
  rig.player.PlayMusic("MB T255 L64 CDEFGAB", rig.host);  // 6 ticks each
  rig.WaitUntilSilent();
  EXPECT_GE(SteadyClock::now() - began,
            std::chrono::microseconds(7 * 6 * 2048 * 1000000LL / 1193180));
}

TEST(SilentOutputTest, ForegroundWaitsEndAndTheMusicThen) {
  Rig rig(OpenSilentOutput());
  rig.player.PlayMusic("T255 L64 C C C", rig.host);
  EXPECT_TRUE(rig.player.MusicPlaying());
  rig.WaitUntilSilent();
}

TEST(SilentOutputTest, StringPlayedJustAsTheLastOneEndsStillPlays) {
  Rig rig(OpenSilentOutput());
  for (int i = 0; i < 50; ++i) {
    rig.player.PlayMusic("MB T255 L64 C", rig.host);
    rig.WaitUntilSilent();
  }
}

TEST(SilentOutputTest, SilenceStopsTheTickAtOnce) {
  ExpectSilenceStopsTheTickAtOnce(*OpenSilentOutput());
}

// A host whose waits look at the music only every tenth of a second, as a
// program busy elsewhere would; one that takes far too long fails.
class LateHost final : public MusicHost {
 public:
  void WaitForMusic(const std::function<bool()>& done) override {
    const auto deadline = SteadyClock::now() + 10s;
    while (!done()) {
      if (SteadyClock::now() > deadline) throw std::runtime_error("the music never ended");
      std::this_thread::sleep_for(100ms);
    }
  }
  [[noreturn]] void RaiseMusicError(int code) override { throw MusicErrorRaised{code}; }
};

// A foreground string of two quarter notes and a whole one: its moment is
// the last tick of the second note (tick 561), and the whole note with its
// gap (1200 ticks, over two seconds) is still to sound then. A wait that
// looks late still ends at that moment, not when the music runs dry.
void ExpectForegroundEndsAtItsMoment(SoundOutput& output) {
  MusicPlayer player(output);
  LateHost late;
  const uint64_t before = player.TicksRun();
  player.PlayMusic("C C L1 C", late);
  const uint64_t ticks = player.TicksRun() - before;
  EXPECT_GE(ticks, 561U);
  EXPECT_LT(ticks, 1U + 2 * 299 + 1200);
  EXPECT_TRUE(player.MusicPlaying());
}

TEST(SilentOutputTest, ForegroundEndsAtItsMomentThoughTheProgramLooksLate) {
  ExpectForegroundEndsAtItsMoment(*OpenSilentOutput());
}

TEST(SoundOutputTest, TheProgramsOutputPlays) {
  Rig rig(OpenSoundOutput());
  rig.player.PlayMusic("MB T255 L64 C", rig.host);
  rig.WaitUntilSilent();
}

// A system without ALSA's library: the device fails at once and the music
// goes on, silent, in its time, as without a device.
TEST(SoundOutputTest, WithoutAlsasLibraryTheMusicPlaysSilentInItsTime) {
  AlsaOptions options;
  options.device = "null";
  options.library = "libkelvo340-absent.so.2";
  std::unique_ptr<SoundOutput> output = OpenAlsaOutput(options);
  auto* worker = dynamic_cast<OutputWorker*>(output.get());
  ASSERT_NE(worker, nullptr);
  const auto opening = SteadyClock::now();
  EXPECT_FALSE(worker->WaitForDevice(5s));
  EXPECT_LT(SecondsSince(opening), 0.5);
  Rig rig(std::move(output));
  const auto began = SteadyClock::now();
  rig.player.PlayMusic("MB T255 L64 CDEFGAB", rig.host);  // 6 ticks each
  rig.WaitUntilSilent();
  EXPECT_GE(SecondsSince(began), 7 * 6 * kTickSeconds);
  EXPECT_TRUE(worker->gave_up());
}

TEST_F(AlsaNullTest, StartAsTheTargetStopsIsNotLostNorDelayed) {
  ExpectStartAsTheTargetStopsNotLost(*rig_->output);
  // The tone goes on after a tick's silence, not after a buffer of it. The
  // silence that carries the end through the device may still be being
  // written: only the gaps before the last sounding sample count.
  const std::vector<int16_t> samples = Written();
  const auto last =
      std::find_if(samples.rbegin(), samples.rend(), [](int16_t s) { return s != 0; });
  const size_t end = static_cast<size_t>(samples.rend() - last);
  size_t longest = 0;
  size_t run = 0;
  for (size_t i = 83; i < end; ++i) {
    run = samples[i] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LT(longest, 200U);
}

TEST_F(AlsaNullTest, SilenceStopsTheTickAtOnce) {
  ExpectSilenceStopsTheTickAtOnce(*rig_->output);
}

TEST_F(AlsaNullTest, ForegroundEndsAtItsMomentThoughTheProgramLooksLate) {
  ExpectForegroundEndsAtItsMoment(*rig_->output);
}

TEST_F(BlockingDeviceTest, AnOpeningThatBlocksHoldsNothingAndIsGivenUpAfterASecond) {
  const auto began = SteadyClock::now();
  std::unique_ptr<SoundOutput> output = OpenAlsaOutput(TestDevice(FilePluginOn(fifo_)));
  ASSERT_NE(output, nullptr);
  EXPECT_LT(SecondsSince(began), 0.5);
  auto* worker = dynamic_cast<OutputWorker*>(output.get());
  ASSERT_NE(worker, nullptr);
  {
    // The music plays on the clock meanwhile, in its time.
    Rig rig(std::move(output));
    rig.player.PlayMusic("MB T255 L64 CDEFGAB", rig.host);
    rig.WaitUntilSilent();
    EXPECT_GE(SecondsSince(began), 7 * 6 * kTickSeconds);
    EXPECT_FALSE(worker->WaitForDevice(5s));
    EXPECT_TRUE(worker->gave_up());
    EXPECT_GE(SecondsSince(began), std::chrono::duration<double>(OutputWorker::kOpenWait).count());
    output = std::move(rig.output);
  }
  // An opening given up is not waited for at the end.
  const auto ending = SteadyClock::now();
  output.reset();
  EXPECT_LT(SecondsSince(ending), 0.3);
  // Let the opening left behind go on: it finds itself unwanted and closes.
  OpenReaderThatNeverReads();
}

// The CPU time of this process so far.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST_F(BlockingDeviceTest, AnOpeningThatEndsAfterItWasGivenUpChangesNothing) {
  std::unique_ptr<SoundOutput> output = OpenAlsaOutput(TestDevice(FilePluginOn(fifo_)));
  auto* worker = dynamic_cast<OutputWorker*>(output.get());
  ASSERT_NE(worker, nullptr);
  EXPECT_FALSE(worker->WaitForDevice(5s));
  // A reader lets the opening end: the device is closed at once, the music
  // stays on the clock, and nothing spins meanwhile.
  OpenReaderThatNeverReads();
  const double cpu = ProcessCpuSeconds();
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(ProcessCpuSeconds() - cpu, 0.1);
  Rig rig(std::move(output));
  rig.player.PlayMusic("T255 L64 C C C", rig.host);
  rig.WaitUntilSilent();
  EXPECT_TRUE(worker->gave_up());
}

// A device that opens when told to, takes every sample at once and keeps
// them. It notes the ticks its target had run when the worker first asked
// it for room: the tick from which the samples count.
class LateSink final : public SampleSink {
 public:
  explicit LateSink(const std::atomic<int64_t>& ticks) : ticks_(ticks) {}

  void FinishOpening(bool opened) {
    std::lock_guard lock(mutex_);
    opening_ = false;
    failed_ = !opened;
    if (on_opened_) on_opened_();
  }
  std::vector<int16_t> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  int64_t ticks_at_first_room() {
    std::lock_guard lock(mutex_);
    return ticks_at_first_room_;
  }

  bool Opening() override {
    std::lock_guard lock(mutex_);
    return opening_;
  }
  void OnOpened(std::function<void()> opened) override {
    std::lock_guard lock(mutex_);
    if (opened && !opening_) {
      opened();
      return;
    }
    on_opened_ = std::move(opened);
  }
  void AbandonOpening() override {}
  uint32_t sample_rate() const override { return 48000; }
  size_t latency_samples() const override { return 2400; }
  size_t Room() override {
    std::lock_guard lock(mutex_);
    if (ticks_at_first_room_ < 0) ticks_at_first_room_ = ticks_;
    return 1 << 20;
  }
  void Write(std::span<const int16_t> block) override {
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), block.begin(), block.end());
  }
  uint64_t Taken() override {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  bool Failed() override {
    std::lock_guard lock(mutex_);
    return failed_;
  }
  void Idle() override {}

 private:
  const std::atomic<int64_t>& ticks_;
  std::mutex mutex_;
  bool opening_ = true;
  bool failed_ = false;
  std::function<void()> on_opened_;
  int64_t ticks_at_first_room_ = -1;
  std::vector<int16_t> samples_;
};

// 300 ticks of music: a tone for the first 10 of every 20 ticks, silence
// for the other 10. On its 100th tick, the device's opening ends.
class OpeningTarget final : public TickTarget {
 public:
  static constexpr int64_t kTicks = 300;
  static constexpr int64_t kOpensAt = 100;

  explicit OpeningTarget(std::function<void()> opens) : opens_(std::move(opens)) {}
  bool Tick() override {
    const int64_t n = ++ticks;
    if (n == kOpensAt) opens_();
    return n < kTicks;
  }
  uint16_t Divisor() const override { return ticks % 20 < 10 ? 1193 : 0; }
  std::atomic<int64_t> ticks{0};

 private:
  std::function<void()> opens_;
};

// OpeningTarget on a worker whose device ends its opening on the target's
// 100th tick, opened or failed.
struct LateOpening {
  explicit LateOpening(bool opens) : target([this, opens] { sink->FinishOpening(opens); }) {
    auto owned = std::make_unique<LateSink>(target.ticks);
    sink = owned.get();
    worker = std::make_unique<OutputWorker>(std::move(owned), ThreadMaker{});
  }
  // Plays the target to its end; returns the seconds it took.
  double Play() {
    const auto began = SteadyClock::now();
    worker->Start(target);
    const auto deadline = began + 10s;
    while (target.ticks < OpeningTarget::kTicks && SteadyClock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    const double took = SecondsSince(began);
    worker->Silence();
    return took;
  }

  OpeningTarget target;
  LateSink* sink = nullptr;
  std::unique_ptr<OutputWorker> worker;
};

TEST(LateDeviceTest, MusicStartedBeforeTheDeviceOpensGoesOnToItsSamplesToTheSample) {
  LateOpening late(true);
  const double took = late.Play();
  EXPECT_FALSE(late.worker->gave_up());
  // No tick lost on the way: the 300 ticks last their time, less what the
  // device may be fed ahead (its latency of 50 ms).
  EXPECT_GE(took, OpeningTarget::kTicks * kTickSeconds - 0.05 - kTickSeconds);
  const int64_t from = late.sink->ticks_at_first_room();
  ASSERT_GE(from, OpeningTarget::kOpensAt);
  ASSERT_LE(from, OpeningTarget::kOpensAt + 3);  // the ticks due as the device opened
  // From the tick reached, tick n falls on sample ceil(n × 2048 × 48000 /
  // 1193180) of the device's: each tone rises on its first tick's sample,
  // and falls by its last.
  const std::vector<int16_t> samples = late.sink->samples();
  const auto at = [from](int64_t tick) {
    return static_cast<size_t>(((tick - from) * 2048 * 48000 + 1193180 - 1) / 1193180);
  };
  for (int64_t tone = 120; tone < OpeningTarget::kTicks; tone += 20) {
    ASSERT_LT(at(tone + 10), samples.size());
    EXPECT_EQ(samples[at(tone) - 1], 0) << "tone of tick " << tone;
    EXPECT_NE(samples[at(tone)], 0) << "tone of tick " << tone;
    EXPECT_NE(samples[at(tone + 10) - 1], 0) << "tone of tick " << tone;
    EXPECT_EQ(samples[at(tone + 10)], 0) << "tone of tick " << tone;
  }
}

TEST(LateDeviceTest, ADeviceThatFailsToOpenLeavesTheMusicOnTheClock) {
  LateOpening late(false);
  const double took = late.Play();
  EXPECT_TRUE(late.worker->gave_up());
  EXPECT_TRUE(late.sink->samples().empty());
  EXPECT_GE(took, (OpeningTarget::kTicks - 1) * kTickSeconds);
}

// Makes threads, except on the calls numbered in failing (from 1), where
// it fails as a system that can make no more threads does.
ThreadMaker FailingOn(std::set<int> failing) {
  auto calls = std::make_shared<int>(0);
  return [calls, failing](std::function<void()> run) {
    if (failing.count(++*calls) != 0) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(run));
  };
}

struct NoThreadCase {
  const char* name;
  std::set<int> failing;  // the calls to make a thread that fail
  bool ticks_on_a_thread;
};

class NoThreadTest : public ::testing::TestWithParam<NoThreadCase> {};

// With ALSA, the device's thread is the first made and the worker's the
// second; a silent output's is the next.
TEST_P(NoThreadTest, TheProgramsOutputPlaysWhateverThreadsCanBeMade) {
  AlsaOptions options;
  options.device = "null";
  options.make_thread = FailingOn(GetParam().failing);
  Rig rig(OpenSoundOutput(options));
  EXPECT_EQ(dynamic_cast<OutputWorker*>(rig.output.get()) != nullptr, GetParam().ticks_on_a_thread);
  const auto began = SteadyClock::now();
  rig.player.PlayMusic("T255 L64 C C C", rig.host);  // in the foreground
  rig.WaitUntilSilent();
  rig.player.PlayMusic("MB T255 L64 CDEFGAB", rig.host);
  rig.WaitUntilSilent();
  EXPECT_GE(rig.player.TicksRun(), 10 * 6U);
  if (!GetParam().ticks_on_a_thread) {
    // Without a thread nothing can tick on the clock: the music runs
    // through at once.
    EXPECT_LT(SecondsSince(began), 0.05);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, NoThreadTest,
                         ::testing::Values(NoThreadCase{"None", {1, 2, 3, 4}, false},
                                           NoThreadCase{"OnlyTheDevicesThread", {2, 3, 4}, false},
                                           NoThreadCase{"NotTheDevicesThread", {1}, true},
                                           NoThreadCase{"NotTheFirstWorkersThread", {2}, true},
                                           NoThreadCase{"All", {}, true}),
                         [](const ::testing::TestParamInfo<NoThreadCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kelvo
