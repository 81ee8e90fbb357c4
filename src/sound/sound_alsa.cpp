// The ALSA output: the only code that talks to ALSA. Every ALSA call is made
// on a device thread of its own, which the output's worker feeds through a
// ring of samples, so that a device that hangs (in its opening, a write, a
// drain or its closing) holds that thread alone. The device is opened
// there without blocking, beside the program's first screens, and the
// worker gives it a second at most; ALSA's own messages are silenced so
// that they never reach the screen. Writes
// wait for room with a timeout; an underrun is recovered. When the music
// has played out, the device is stopped until the next start. At the end
// the device thread is waited for half a second at most, then left behind:
// it holds its own share of what it uses, and ends on its own if the device
// ever lets it go.
#include "sound/sound_outputs.h"

#ifdef KELVO_HAVE_ALSA

#include <alloca.h>

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "sound/alsa_library.h"
#include "sound/sound_worker.h"

namespace kelvo {

namespace {

using namespace std::chrono_literals;

// How long the end waits for the device thread to close the device.
constexpr auto kCloseWait = 500ms;
// How long one wait for room in the device lasts, in milliseconds, before
// the thread looks whether it is asked to end.
constexpr int kRoomWaitMs = 100;

// ALSA's error handler: says nothing.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// What the output and its device thread share. The thread holds a share of
// it, so that it may outlive the output when the device never lets it go.
struct DeviceChannel {
  enum class State { kOpening, kOpen, kFailed, kEnded };

  std::mutex mutex;
  std::condition_variable wake;     // the device thread waits here
  std::condition_variable changed;  // the output waits here for the opening and the end
  State state = State::kOpening;
  // Called once the opening is over; cleared when the output ends.
  std::function<void()> on_opened;
  bool abandoned = false;  // the opening took too long
  uint32_t rate = 0;
  size_t buffer_frames = 0;
  size_t period_frames = 0;
  // The samples on their way: filled of them from read on, modulo the size.
  std::vector<int16_t> ring;
  size_t read = 0;
  size_t filled = 0;
  uint64_t taken = 0;  // samples the device has taken
  bool failed = false;
  bool idle = false;  // the worker has nothing more for now
  bool quit = false;
};

// The ALSA device, as opened and set up by the device thread.
class Device {
 public:
  Device() = default;
  ~Device() { Close(); }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Opens options.device (in options.config when it is given) for 16-bit
  // mono at options.sample_rate, without blocking, and sets it to start
  // once a period is in. Returns false when it cannot be had.
  bool Open(const AlsaOptions& options, DeviceChannel& channel);
  // Hands frames to the device, waiting for room; returns how many it
  // took, fewer when the end was asked for meanwhile, or -1 when the
  // device has failed for good.
  long Write(const int16_t* frames, size_t count, DeviceChannel& channel);
  // Stops the device, dropping what it holds, until the next write.
  void Stop();
  void Close();

 private:
  AlsaLibrary alsa_{};
  snd_pcm_t* pcm_ = nullptr;
  snd_config_t* config_ = nullptr;  // the configuration it was opened from
  bool running_ = false;
};

bool Device::Open(const AlsaOptions& options, DeviceChannel& channel) {
  const std::optional<AlsaLibrary> library = LoadAlsaLibrary(options.library.c_str());
  if (!library) return false;
  alsa_ = *library;
  alsa_.lib_error_set_handler(&IgnoreAlsaMessage);
  const char* name = options.device.c_str();
  int error = 0;
  if (options.config.empty()) {
    error = alsa_.pcm_open(&pcm_, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  } else {
    snd_input_t* input = nullptr;
    error = alsa_.config_top(&config_);
    if (error >= 0)
      error = alsa_.input_buffer_open(&input, options.config.data(),
                                      static_cast<ssize_t>(options.config.size()));
    if (error >= 0) {
      error = alsa_.config_load(config_, input);
      alsa_.input_close(input);
    }
    if (error >= 0) {
      error = alsa_.pcm_open_lconf(&pcm_, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK, config_);
    }
  }
  if (error < 0) {
    pcm_ = nullptr;
    return false;
  }
  snd_pcm_uframes_t buffer_frames = 0;
  snd_pcm_uframes_t period_frames = 0;
  const size_t software_size = alsa_.pcm_sw_params_sizeof();
  auto* software = static_cast<snd_pcm_sw_params_t*>(alloca(software_size));
  std::memset(software, 0, software_size);
  if (alsa_.pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                           options.sample_rate, 1, options.latency_us) < 0 ||
      alsa_.pcm_get_params(pcm_, &buffer_frames, &period_frames) < 0 || buffer_frames == 0 ||
      alsa_.pcm_sw_params_current(pcm_, software) < 0 ||
      alsa_.pcm_sw_params_set_start_threshold(pcm_, software,
                                              std::max<snd_pcm_uframes_t>(period_frames, 1)) < 0 ||
      alsa_.pcm_sw_params(pcm_, software) < 0) {
    return false;
  }
  channel.rate = options.sample_rate;
  channel.buffer_frames = buffer_frames;
  channel.period_frames = std::clamp<size_t>(period_frames, 1, buffer_frames);
  return true;
}

long Device::Write(const int16_t* frames, size_t count, DeviceChannel& channel) {
  if (!running_) {
    alsa_.pcm_prepare(pcm_);
    running_ = true;
  }
  size_t done = 0;
  while (done < count) {
    {
      std::lock_guard lock(channel.mutex);
      if (channel.quit) break;
    }
    const snd_pcm_sframes_t written = alsa_.pcm_writei(pcm_, frames + done, count - done);
    if (written >= 0) {
      done += static_cast<size_t>(written);
    } else if (written == -EAGAIN) {
      alsa_.pcm_wait(pcm_, kRoomWaitMs);
    } else if (alsa_.pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
      return -1;
    }
  }
  return static_cast<long>(done);
}

void Device::Stop() {
  if (!running_) return;
  alsa_.pcm_drop(pcm_);
  running_ = false;
}

void Device::Close() {
  if (pcm_ != nullptr) alsa_.pcm_close(pcm_);
  if (config_ != nullptr) alsa_.config_delete(config_);
  pcm_ = nullptr;
  config_ = nullptr;
}

// The device thread: opens the device, says how that went, then hands on
// the samples that the worker puts in the ring, until the end is asked for.
void RunDevice(std::shared_ptr<DeviceChannel> channel, AlsaOptions options) {
  KeepSignalsFromThisThread();
  Device device;
  bool opened = device.Open(options, *channel);
  std::unique_lock lock(channel->mutex);
  // Room for a latency's worth, and the period on its way to the device;
  // without memory for it, the device is of no use.
  try {
    if (opened) channel->ring.resize(channel->buffer_frames + 2 * channel->period_frames);
  } catch (const std::bad_alloc&) {
    opened = false;
  }
  channel->state = opened ? DeviceChannel::State::kOpen : DeviceChannel::State::kFailed;
  if (channel->on_opened) channel->on_opened();
  channel->changed.notify_all();
  bool stopped = true;
  while (opened && !channel->quit) {
    // Woken by a period's worth of samples, or by the worker's last ones.
    channel->wake.wait(lock, [&] {
      return channel->quit || channel->filled >= channel->period_frames ||
             (channel->idle && (channel->filled > 0 || !stopped));
    });
    if (channel->quit) break;
    if (channel->filled == 0) {
      // The music has played out: stop the device until more comes.
      channel->idle = false;
      lock.unlock();
      device.Stop();
      lock.lock();
      stopped = true;
      continue;
    }
    const size_t count =
        std::min({channel->filled, channel->ring.size() - channel->read, channel->period_frames});
    const int16_t* frames = channel->ring.data() + channel->read;
    lock.unlock();
    if (options.on_write) options.on_write(std::span<const int16_t>(frames, count));
    const long written = device.Write(frames, count, *channel);
    stopped = false;
    lock.lock();
    if (written < 0) {
      channel->failed = true;
      break;
    }
    channel->read = (channel->read + static_cast<size_t>(written)) % channel->ring.size();
    channel->filled -= static_cast<size_t>(written);
    channel->taken += static_cast<uint64_t>(written);
  }
  lock.unlock();
  device.Close();
  lock.lock();
  channel->state = DeviceChannel::State::kEnded;
  channel->changed.notify_all();
}

// The worker's side of the device thread.
class AlsaSink final : public SampleSink {
 public:
  // Starts the device thread on options; throws std::system_error when it
  // cannot be made.
  explicit AlsaSink(const AlsaOptions& options)
      : channel_(std::make_shared<DeviceChannel>()),
        thread_(MakeThread(options.make_thread,
                           [channel = channel_, options] { RunDevice(channel, options); })) {}
  ~AlsaSink() override;

  bool Opening() override;
  void OnOpened(std::function<void()> opened) override;
  void AbandonOpening() override;
  uint32_t sample_rate() const override { return channel_->rate; }
  size_t latency_samples() const override { return channel_->buffer_frames; }
  size_t Room() override;
  void Write(std::span<const int16_t> samples) override;
  uint64_t Taken() override;
  bool Failed() override;
  void Idle() override;

 private:
  const std::shared_ptr<DeviceChannel> channel_;
  std::thread thread_;
};

AlsaSink::~AlsaSink() {
  std::unique_lock lock(channel_->mutex);
  channel_->quit = true;
  channel_->on_opened = nullptr;
  channel_->wake.notify_all();
  // An opening given up for taking too long is not waited for again.
  const bool ended = !(channel_->abandoned && channel_->state == DeviceChannel::State::kOpening) &&
                     channel_->changed.wait_for(lock, kCloseWait, [this] {
                       return channel_->state == DeviceChannel::State::kEnded;
                     });
  lock.unlock();
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();  // held by the device: left behind
  }
}

bool AlsaSink::Opening() {
  std::lock_guard lock(channel_->mutex);
  return channel_->state == DeviceChannel::State::kOpening;
}

void AlsaSink::OnOpened(std::function<void()> opened) {
  std::lock_guard lock(channel_->mutex);
  if (opened && channel_->state != DeviceChannel::State::kOpening) {
    opened();
    return;
  }
  channel_->on_opened = std::move(opened);
}

void AlsaSink::AbandonOpening() {
  std::lock_guard lock(channel_->mutex);
  channel_->abandoned = true;
  channel_->quit = true;  // a device that opens after all is closed at once
  channel_->wake.notify_all();
}

size_t AlsaSink::Room() {
  std::lock_guard lock(channel_->mutex);
  return channel_->ring.size() - channel_->filled;
}

void AlsaSink::Write(std::span<const int16_t> samples) {
  std::lock_guard lock(channel_->mutex);
  std::vector<int16_t>& ring = channel_->ring;
  assert(samples.size() <= ring.size() - channel_->filled);
  size_t at = (channel_->read + channel_->filled) % ring.size();
  for (int16_t sample : samples) {
    ring[at] = sample;
    at = at + 1 == ring.size() ? 0 : at + 1;
  }
  channel_->filled += samples.size();
  channel_->idle = false;
  if (channel_->filled >= channel_->period_frames) channel_->wake.notify_all();
}

uint64_t AlsaSink::Taken() {
  std::lock_guard lock(channel_->mutex);
  return channel_->taken;
}

bool AlsaSink::Failed() {
  std::lock_guard lock(channel_->mutex);
  return channel_->failed || channel_->state == DeviceChannel::State::kFailed ||
         channel_->state == DeviceChannel::State::kEnded;
}

void AlsaSink::Idle() {
  std::lock_guard lock(channel_->mutex);
  channel_->idle = true;
  channel_->wake.notify_all();
}

}  // namespace

std::unique_ptr<SoundOutput> OpenAlsaOutput(const AlsaOptions& options) {
  return std::make_unique<OutputWorker>(std::make_unique<AlsaSink>(options), options.make_thread);
}

}  // namespace kelvo

#else  // no ALSA in this build

namespace kelvo {

std::unique_ptr<SoundOutput> OpenAlsaOutput(const AlsaOptions&) {
  return nullptr;
}

}  // namespace kelvo

#endif
