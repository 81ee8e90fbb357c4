// The real outputs with their own threads and the real clock: the silent
// one (which this program uses without a sound device) and the ALSA one on
// ALSA's "null" device, which takes samples as fast as they come. No test
// here depends on how fast the machine is; a wait that takes far too long
// fails instead of hanging.
#include <gtest/gtest.h>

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

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

using testing::SleepingHost;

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

}  // namespace
}  // namespace kelvo
