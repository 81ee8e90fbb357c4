// The game's own tunes played through the real outputs: the finale handed
// to the ALSA "null" device to the sample, the found-number tune on devices
// that take every sample at once, and the finale on a device whose writes
// block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "divers/tunes.h"
#include "output_rig.h"

namespace kelvo {
namespace {

using namespace sound_testing;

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

// Devices that take every sample at once: the music must still keep to
// the clock, its ticks never more than the device's latency ahead of it.
class FastDeviceTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FastDeviceTest, TheTickNeverRunsAheadOfTheClockByMoreThanTheLatency) {
  const AlsaOptions options = TestDevice(GetParam());
  std::unique_ptr<SoundOutput> output = OpenAlsaOutput(options);
  if (!DeviceOpens(output.get())) GTEST_SKIP() << "no ALSA device " << GetParam();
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

TEST_F(BlockingDeviceTest, WritesThatBlockAreGivenUpAndTheMusicGoesOnSilentInItsTime) {
  OpenReaderThatNeverReads();
  ASSERT_GE(reader_, 0);
  std::unique_ptr<SoundOutput> output = OpenAlsaOutput(TestDevice(FilePluginOn(fifo_)));
  if (!DeviceOpens(output.get())) GTEST_SKIP() << "no ALSA file plugin";
  auto* worker = dynamic_cast<OutputWorker*>(output.get());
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

}  // namespace
}  // namespace kelvo
