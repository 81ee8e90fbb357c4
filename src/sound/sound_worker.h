// The thread that the real outputs tick from, and the Start and Silence
// that hand work to it. With a sample sink (a sound device), the thread
// renders the tone into it and counts the tick in samples, but never more
// than the device's latency ahead of the monotonic clock, however fast the
// device takes them. Until the device is open, and for good once it has
// failed to open within a second, failed, or stopped taking samples for a
// second, or without a sink at all, it ticks on the monotonic clock alone,
// silent, with the same waits; a device that opens while music plays takes
// it on from the tick reached. The thread never calls the device itself:
// a device that hangs holds only the sink's own thread, never this one nor
// the program's. Between a start and its end the thread owns the target;
// the program's thread only sets requests under the mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "music/sound_output.h"
#include "music/tone_renderer.h"
#include "sound/sound_outputs.h"

namespace kelvo {

// A sound device that opens and takes samples on a thread of its own, fed
// from the worker's thread. Every call returns at once.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // True while the device is being opened. The calls below hold only once
  // it is over, Failed saying whether it failed.
  virtual bool Opening() = 0;
  // Calls opened (from any thread, while the sink holds a lock of its own)
  // once the opening is over, whichever way, or at once when it is over
  // already; null calls nothing from then on.
  virtual void OnOpened(std::function<void()> opened) = 0;
  // The opening has taken too long: the device is given up, and closed
  // should it open after all.
  virtual void AbandonOpening() = 0;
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
  // True once the device has failed for good, or failed to open.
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

  // How long the device may take to open before it is given up.
  static constexpr std::chrono::seconds kOpenWait{1};

  // Plays into sink once it is open, or on the clock alone when sink is
  // null. Its thread is made by make_thread; throws std::system_error when
  // it cannot be.
  OutputWorker(std::unique_ptr<SampleSink> sink, const ThreadMaker& make_thread);
  // Lets a fade that is under way reach the device, within its latency,
  // then ends the thread.
  ~OutputWorker() override;
  OutputWorker(const OutputWorker&) = delete;
  OutputWorker& operator=(const OutputWorker&) = delete;

  void Start(TickTarget& target) override;
  void Silence() override;

  // True once the device has been given up for the clock (or failed to
  // open).
  bool gave_up();
  // Waits until the device's opening is over, or given up, for timeout at
  // most; true when the device is open.
  bool WaitForDevice(Clock::duration timeout);

 private:
  enum class Device { kOpening, kOpen, kNone };
  // How PlayOnClock ended: the target stopped or was stopped, or the device
  // opened, its samples to go on from the tick reached.
  enum class ClockEnd { kStopped, kDeviceOpen };
  // What ends a sleep early: any request; a stop or the teardown (or, while
  // the device opens, the end of the opening or its deadline); or, once the
  // teardown has been seen, a stop only.
  enum class Wake { kOnRequest, kOnStopEndOrDevice, kOnStop };
  enum class Waking { kDeadline, kStopped, kDevice };

  // Waits for a start, plays, and waits again, until teardown.
  void Run();
  // Plays target from its start: on the samples when the device is open,
  // else on the clock, then on the samples should the device open.
  void Play(TickTarget* target);
  // Takes the end of the device's opening, or gives the opening up once it
  // has taken too long. Returns true when the device is open and ready.
  bool FollowOpening();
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
  // after origin, until it stops or is stopped, or the device opens.
  ClockEnd PlayOnClock(TickTarget& target, int64_t ticks_run, Clock::time_point origin);
  // Sleeps until deadline, or the opening's deadline while the device
  // opens; says what woke it.
  Waking SleepUntil(Clock::time_point deadline, Wake wake);
  // With mutex_ held: the device's opening is over, or past its deadline.
  bool OpeningNews() const;

  const std::unique_ptr<SampleSink> sink_;
  // Made on the thread once the device is open.
  std::optional<ToneRenderer> renderer_;
  std::vector<int16_t> block_;  // the samples rendered at a time, taken once
  uint64_t last_taken_ = 0;     // the device's count when it last moved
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
  Device device_ = Device::kNone;
  bool opening_over_ = false;  // told by the sink, not yet followed
  const Clock::time_point open_deadline_;
  std::thread thread_;
};

}  // namespace kelvo
