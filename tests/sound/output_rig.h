// What the tests of the real sound outputs share: a player on an output
// with a host that its changes wake, the ALSA devices they play on (the
// "null" device with its samples captured, a configuration of the tests'
// own, a file plugin on a FIFO), and the clock they are timed by.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "music/music_player.h"
#include "music_fakes.h"
#include "sound/sound_outputs.h"
#include "sound/sound_worker.h"

namespace kelvo::sound_testing {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

inline constexpr double kTickSeconds = 2048.0 / 1193180.0;

inline double SecondsSince(SteadyClock::time_point start) {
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
  testing::SleepingHost host;
  MusicPlayer player;
};

// True when output is a worker whose device opens.
inline bool DeviceOpens(SoundOutput* output) {
  auto* worker = dynamic_cast<OutputWorker*>(output);
  return worker != nullptr && worker->WaitForDevice(5s);
}

// Options for the ALSA device "test" of the given definition, found in a
// configuration of its own.
inline AlsaOptions TestDevice(const std::string& definition) {
  AlsaOptions options;
  options.device = "test";
  options.config = "pcm.test " + definition + "\n";
  return options;
}

// A file plugin that writes the samples into path.
inline std::string FilePluginOn(const std::string& path) {
  return "{ type file slave.pcm { type null } file \"" + path + "\" format raw }";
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
    if (!DeviceOpens(output.get())) GTEST_SKIP() << "no ALSA null device";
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

}  // namespace kelvo::sound_testing
