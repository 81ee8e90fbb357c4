// The ALSA output: the only code that talks to ALSA. The device is opened
// without blocking, so that a busy one fails at once, then set to block;
// ALSA's own messages are silenced so that they never reach the screen. A
// playback thread renders the tone in blocks of one period and hands them
// to the device; an underrun is recovered. When the player stops, a
// buffer's worth of silence lets the last tones play out, then the device
// is stopped until the next start.
#include "sound/sound_outputs.h"

#ifdef KELVO_HAVE_ALSA

#include <alsa/asoundlib.h>

#include <utility>
#include <vector>

#include "music/tone_renderer.h"
#include "sound/sound_worker.h"

namespace kelvo {

namespace {

// ALSA's error handler: says nothing.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

class AlsaOutput final : public OutputWorker {
 public:
  AlsaOutput(snd_pcm_t* pcm, const AlsaOptions& options, snd_pcm_uframes_t buffer_frames,
             snd_pcm_uframes_t period_frames);
  ~AlsaOutput() override;

 private:
  void Play(TickTarget& target) override;
  // Hands samples to the device, recovering from underruns. If the device
  // has failed for good, waits as long as the samples last instead, so that
  // the music keeps its time.
  void Write(std::span<const int16_t> samples);

  snd_pcm_t* const pcm_;
  const size_t buffer_frames_;
  std::function<void(std::span<const int16_t>)> on_write_;
  ToneRenderer renderer_;
  std::vector<int16_t> block_;  // one period, taken once
};

AlsaOutput::AlsaOutput(snd_pcm_t* pcm, const AlsaOptions& options, snd_pcm_uframes_t buffer_frames,
                       snd_pcm_uframes_t period_frames)
    : pcm_(pcm),
      buffer_frames_(buffer_frames),
      on_write_(options.on_write),
      renderer_(options.sample_rate),
      block_(period_frames > 0 ? period_frames : options.sample_rate / 100) {
  StartWorker();
}

AlsaOutput::~AlsaOutput() {
  StopWorker();
  snd_pcm_close(pcm_);
  snd_config_update_free_global();
}

void AlsaOutput::Play(TickTarget& target) {
  snd_pcm_prepare(pcm_);
  renderer_.Start(target);
  size_t silent_frames = 0;  // written since the player stopped
  for (;;) {
    if (StopRequested()) break;
    if (!renderer_.active()) {
      if (TakeRestart()) {
        renderer_.Start(target);
        silent_frames = 0;
      } else if (silent_frames >= buffer_frames_) {
        break;
      }
    }
    const bool was_silent = !renderer_.active();
    const size_t ticked = renderer_.Render(block_);
    // A block in which the player stopped ends where it stopped, so that a
    // start that came meanwhile goes on from there.
    const size_t frames = was_silent || renderer_.active() ? block_.size() : ticked;
    if (was_silent) silent_frames += frames;
    const std::span<const int16_t> samples(block_.data(), frames);
    if (on_write_ && frames > 0) on_write_(samples);
    Write(samples);
  }
  renderer_.Stop();
  snd_pcm_drop(pcm_);
}

void AlsaOutput::Write(std::span<const int16_t> samples) {
  while (!samples.empty()) {
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples.data(), samples.size());
    if (written >= 0) {
      samples = samples.subspan(static_cast<size_t>(written));
      continue;
    }
    if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
      const auto lasts =
          std::chrono::microseconds(samples.size() * 1'000'000ULL / renderer_.sample_rate());
      SleepUntil(Clock::now() + lasts);
      return;
    }
  }
}

}  // namespace

std::unique_ptr<SoundOutput> OpenAlsaOutput(const AlsaOptions& options) {
  snd_lib_error_set_handler(&IgnoreAlsaMessage);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, options.device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    snd_config_update_free_global();
    return nullptr;
  }
  snd_pcm_uframes_t buffer_frames = 0;
  snd_pcm_uframes_t period_frames = 0;
  if (snd_pcm_nonblock(pcm, 0) < 0 ||
      snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                         options.sample_rate, 1, options.latency_us) < 0 ||
      snd_pcm_get_params(pcm, &buffer_frames, &period_frames) < 0) {
    snd_pcm_close(pcm);
    snd_config_update_free_global();
    return nullptr;
  }
  return std::make_unique<AlsaOutput>(pcm, options, buffer_frames, period_frames);
}

}  // namespace kelvo

#else  // no ALSA in this build

namespace kelvo {

std::unique_ptr<SoundOutput> OpenAlsaOutput(const AlsaOptions&) {
  return nullptr;
}

}  // namespace kelvo

#endif
