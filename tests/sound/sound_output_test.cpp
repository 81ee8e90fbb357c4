// The real outputs with their own threads and the real clock: the silent
// one (which this program uses without a sound device) and the ALSA one on
// ALSA's "null" device and on a file plugin writing to /dev/null, which take
// samples as fast as they come, and on a file plugin writing into a FIFO,
// whose opening or writes block. No test here depends on how fast the
// machine is; a wait that takes far too long fails instead of hanging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "divers/tunes.h"
#include "music/music_player.h"
#include "music_fakes.h"
#include "sound/sound_outputs.h"
#include "sound/sound_worker.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using testing::MusicErrorRaised;
using testing::SleepingHost;

constexpr double kTickSeconds = 2048.0 / 1193180.0;

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A player on an output, with a host that its changes wake.
struct Rig {
  explicit Rig(std::unique_ptr<SoundOutput> sound) : output(std::move(sound)), player(*output) {
    player.SetOnChange([this] { host.Wake(); });
  }
  void WaitUntilSilent() {
    host.WaitForMusic([this] { return !player.MusicPlaying(); });
  }

  std::unique_ptr<SoundOutput> output;
  SleepingHost host;
  MusicPlayer player;
};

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

// The ALSA output on the "null" device, its samples captured as handed on.
class AlsaNullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AlsaOptions options;
    options.device = "null";
    options.on_write = [this](std::span<const int16_t> block) {
      std::lock_guard lock(mutex_);
      written_.insert(written_.end(), block.begin(), block.end());
    };
    std::unique_ptr<SoundOutput> output = OpenAlsaOutput(options);
    if (!output) GTEST_SKIP() << "no ALSA null device";
    rig_ = std::make_unique<Rig>(std::move(output));
  }
  std::vector<int16_t> Written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

  std::mutex mutex_;
  std::vector<int16_t> written_;
  std::unique_ptr<Rig> rig_;
};

TEST_F(AlsaNullTest, HandsTheFinalesSamplesToTheDevice) {
  Tunes tunes(rig_->player);
  tunes.TuneFinale(rig_->host);  // in the foreground: waits for its last note
  rig_->WaitUntilSilent();
  rig_->player.StopMusic();
  const std::vector<int16_t> samples = Written();
  const auto sounding = [](int16_t s) { return s != 0; };
  const auto first = std::find_if(samples.begin(), samples.end(), sounding);
  const auto last = std::find_if(samples.rbegin(), samples.rend(), sounding);
  ASSERT_NE(first, samples.end());
  // From the first G to the end of the last D: the finale less its first
  // two pauses and its last gap, to the sample.
  const auto at = [](int64_t tick) { return (tick * 2048 * 48000 + 1193180 - 1) / 1193180; };
  const int64_t first_g = 1 + 399 + 99;
  const int64_t end_of_d = 1 + 2006 - 49;
  EXPECT_EQ(first - samples.begin(), at(first_g));
  EXPECT_EQ(samples.rend() - last, at(end_of_d));
}

TEST_F(AlsaNullTest, StartAsTheTargetStopsIsNotLostNorDelayed) {
  ExpectStartAsTheTargetStopsNotLost(*rig_->output);
  // The tone goes on after a tick's silence, not after a buffer of it.
  const std::vector<int16_t> samples = Written();
  size_t longest = 0;
  size_t run = 0;
  for (size_t i = 83; i < samples.size(); ++i) {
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

// Options for the ALSA device "test" of the given definition, found in a
// configuration of its own.
AlsaOptions TestDevice(const std::string& definition) {
  AlsaOptions options;
  options.device = "test";
  options.config = "pcm.test " + definition + "\n";
  return options;
}

// A file plugin that writes the samples into path.
std::string FilePluginOn(const std::string& path) {
  return "{ type file slave.pcm { type null } file \"" + path + "\" format raw }";
}

// Devices that take every sample at once: the music must still keep to
// the clock, its ticks never more than the device's latency ahead of it.
class FastDeviceTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FastDeviceTest, TheTickNeverRunsAheadOfTheClockByMoreThanTheLatency) {
  const AlsaOptions options = TestDevice(GetParam());
  std::unique_ptr<SoundOutput> output = OpenAlsaOutput(options);
  if (!output) GTEST_SKIP() << "no ALSA device " << GetParam();
  Rig rig(std::move(output));
  Tunes tunes(rig.player);
  const double latency = options.latency_us / 1e6;
  const auto began = SteadyClock::now();
  tunes.TuneFoundNumber(rig.host);  // in the background
  double most_ahead = 0;
  while (rig.player.MusicPlaying()) {
    const double ticks = static_cast<double>(rig.player.TicksRun());
    most_ahead = std::max(most_ahead, ticks * kTickSeconds - SecondsSince(began));
    std::this_thread::sleep_for(2ms);
  }
  const double took = SecondsSince(began);
  // Give or take a tick for where a tick falls within its samples.
  EXPECT_LE(most_ahead, latency + kTickSeconds);
  EXPECT_GE(took, (1 + 1784) * kTickSeconds - latency - kTickSeconds);
}

INSTANTIATE_TEST_SUITE_P(Devices, FastDeviceTest,
                         ::testing::Values("{ type null }",
                                           "{ type file slave.pcm { type null } "
                                           "file \"/dev/null\" format raw }"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.index == 0 ? std::string("Null") : std::string("DevNull");
                         });

// A file plugin on a FIFO: with a reader that never reads, the writes block
// once the pipe is full; with no reader at all, the opening blocks.
class BlockingDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kelvo-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    fifo_ = directory_ + "/f";
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override {
    // A device thread left behind in the FIFO gets an error, and ends.
    if (reader_ >= 0) close(reader_);
    unlink(fifo_.c_str());
    rmdir(directory_.c_str());
  }
  void OpenReaderThatNeverReads() { reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK); }

  std::string directory_;
  std::string fifo_;
  int reader_ = -1;
};

TEST_F(BlockingDeviceTest, WritesThatBlockAreGivenUpAndTheMusicGoesOnSilentInItsTime) {
  OpenReaderThatNeverReads();
  ASSERT_GE(reader_, 0);
  std::unique_ptr<SoundOutput> output = OpenAlsaOutput(TestDevice(FilePluginOn(fifo_)));
  if (!output) GTEST_SKIP() << "no ALSA file plugin";
  auto* worker = dynamic_cast<OutputWorker*>(output.get());
  ASSERT_NE(worker, nullptr);
  {
    Rig rig(std::move(output));
    Tunes tunes(rig.player);
    const auto began = SteadyClock::now();
    // The pipe holds 64 KiB: two thirds of a second of the finale.
    tunes.TuneFinale(rig.host);
    rig.WaitUntilSilent();
    EXPECT_TRUE(worker->gave_up());
    EXPECT_GE(SecondsSince(began), (1 + 2006) * kTickSeconds - 0.06);
    const auto stopping = SteadyClock::now();
    rig.player.StopMusic();
    EXPECT_LT(SecondsSince(stopping), 0.3);
    output = std::move(rig.output);
  }
  // The device thread is still held in its write: the end leaves it.
  const auto ending = SteadyClock::now();
  output.reset();
  EXPECT_LT(SecondsSince(ending), 2.0);
}

TEST_F(BlockingDeviceTest, AnOpeningThatBlocksIsGivenUp) {
  const auto began = SteadyClock::now();
  EXPECT_EQ(OpenAlsaOutput(TestDevice(FilePluginOn(fifo_))), nullptr);
  EXPECT_LT(SecondsSince(began), 3.0);
  // Let the opening left behind go on: it finds itself unwanted and closes.
  OpenReaderThatNeverReads();
}

}  // namespace
}  // namespace kelvo
