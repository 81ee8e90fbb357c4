// The thread that the real outputs tick from, and the Start and Silence
// that hand work to it. With a sample sink (a sound device), the thread
// renders the tone into it and counts the tick in samples, but never more
// than the device's latency ahead of the monotonic clock, however fast the
// device takes them; without one, or once the device has stopped taking
// samples for a second or failed, it ticks on the monotonic clock alone,
// silent, with the same waits. The thread never calls the device itself:
// a device that hangs holds only the sink's own thread, never this one nor
// the program's. Between a start and its end the thread owns the target;
// the program's thread only sets requests under the mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "music/sound_output.h"
#include "music/tone_renderer.h"

namespace kelvo {

// A sound device that takes samples from the worker's thread and hands them
// on from a thread of its own. Every call returns at once.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  virtual uint32_t sample_rate() const = 0;
  // How many samples the device holds at most: the output's latency.
  virtual size_t latency_samples() const = 0;
  // How many samples Write takes now.
  virtual size_t Room() = 0;
  // Hands samples on, no more than Room().
  virtual void Write(std::span<const int16_t> samples) = 0;
  // How many samples the device has taken so far; when it stops taking
  // them, this stops growing.
  virtual uint64_t Taken() = 0;
  // True once the device has failed for good.
  virtual bool Failed() = 0;
  // Nothing more comes for now: the device may stop once it has played
  // what it holds.
  virtual void Idle() = 0;
};

// Blocks the asynchronous signals on the calling thread, so that they reach
// the program's thread and a broken pipe under a device is an error of the
// device, not the end of the program.
void KeepSignalsFromThisThread();

class OutputWorker final : public SoundOutput {
 public:
  using Clock = std::chrono::steady_clock;

  // Plays into sink, or on the clock alone when sink is null.
  explicit OutputWorker(std::unique_ptr<SampleSink> sink);
  // Lets a fade that is under way reach the device, within its latency,
  // then ends the thread.
  ~OutputWorker() override;
  OutputWorker(const OutputWorker&) = delete;
  OutputWorker& operator=(const OutputWorker&) = delete;

  void Start(TickTarget& target) override;
  void Silence() override;

  // True once the device has been given up for the clock.
  bool gave_up();

 private:
  // Waits for a start, plays, and waits again, until teardown.
  void Run();
  // Ticks target (or the target of a later start) by the samples rendered
  // into the sink, until it stops or is stopped, its sound has played out
  // and no start came meanwhile.
  void PlayOnSamples(TickTarget*& target);
  // Takes the requests for PlayOnSamples: a stop ends the ticking, a start
  // after the target stopped ticks the new one. Returns false once
  // teardown asks the thread to end.
  bool TakeRequests(TickTarget*& target);
  // True when the device has taken nothing for too long while samples
  // waited for room in it.
  bool DeviceHeld(Clock::time_point now, bool has_room);
  // Gives the device up for the rest of the run; a target still ticking
  // goes on on the clock from where the samples had got to.
  void GiveUp(TickTarget* target, Clock::time_point anchor_time, int64_t anchor, bool quitting);
  // Ticks target on the clock from tick ticks_run, tick n falling n ticks
  // after origin, until it stops or is stopped.
  void PlayOnClock(TickTarget& target, int64_t ticks_run, Clock::time_point origin);
  // What ends a sleep early: any request; a stop or the teardown; or, once
  // the teardown has been seen, a stop only.
  enum class Wake { kOnRequest, kOnStopOrEnd, kOnStop };
  // Sleeps until deadline; returns true when woken early.
  bool SleepUntil(Clock::time_point deadline, Wake wake);

  const std::unique_ptr<SampleSink> sink_;
  std::optional<ToneRenderer> renderer_;  // with a sink only
  std::vector<int16_t> block_;            // the samples rendered at a time, taken once
  uint64_t last_taken_ = 0;               // the device's count when it last moved
  Clock::time_point last_taken_at_{};

  std::mutex mutex_;
  std::condition_variable wake_;  // the thread waits here for requests
  std::condition_variable idle_;  // Silence waits here for the thread
  TickTarget* target_ = nullptr;
  bool start_pending_ = false;
  bool stop_requested_ = false;
  bool quit_ = false;
  bool ticking_ = false;  // the thread may call the target's Tick
  bool gave_up_ = false;
  std::thread thread_;
};

}  // namespace kelvo
