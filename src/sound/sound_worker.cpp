// The outputs' worker thread. Every flag is read and written under mutex_;
// the rendering, the target's ticks and every call to the sink run with it
// released (the sink tells of its opening under a lock of its own, then
// takes mutex_, never the other way round). On samples,
// the thread renders a few milliseconds at a time, whenever both the
// device has room and the clock allows (no sample more than the device's
// latency ahead of the time since the start); between two it sleeps.
#include "sound/sound_worker.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <new>
#include <optional>

#include "music/music_state.h"

namespace kelvo {

namespace {

using namespace std::chrono_literals;

// How long Silence waits for the thread to stop ticking; the thread never
// waits on a device, so it takes far less.
constexpr auto kSilenceWait = 250ms;
// A device that takes no sample for this long while samples wait for it is
// given up.
constexpr auto kLongestHold = 1s;
// At teardown, how long past the device's latency the sound may take to
// play out.
constexpr auto kPlayOutMargin = 100ms;
// How much is rendered at a time.
constexpr auto kRenderQuantum = 20ms;
// After a tick that a waiting program may be waiting for, how long the
// thread leaves it to look before it renders on.
constexpr auto kEventPause = 2ms;

// The time that n samples at rate last.
OutputWorker::Clock::duration SamplesTime(int64_t n, uint32_t rate) {
  return std::chrono::duration_cast<OutputWorker::Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(n) / rate));
}

}  // namespace

void KeepSignalsFromThisThread() {
  sigset_t signals;
  sigfillset(&signals);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    sigdelset(&signals, fault);
  }
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

OutputWorker::OutputWorker(std::unique_ptr<SampleSink> sink, const ThreadMaker& make_thread)
    : sink_(std::move(sink)),
      device_(sink_ ? Device::kOpening : Device::kNone),
      open_deadline_(Clock::now() + kOpenWait) {
  if (sink_) {
    // An opening that ends after it was given up changes nothing.
    sink_->OnOpened([this] {
      std::lock_guard lock(mutex_);
      if (device_ != Device::kOpening) return;
      opening_over_ = true;
      wake_.notify_all();
    });
  }
  try {
    thread_ = MakeThread(make_thread, [this] { Run(); });
  } catch (...) {
    if (sink_) sink_->OnOpened(nullptr);
    throw;
  }
}

OutputWorker::~OutputWorker() {
  // The sink may outlive this worker on a device that hangs: it no longer
  // tells it anything.
  if (sink_) sink_->OnOpened(nullptr);
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_all();
  }
  thread_.join();
}

void OutputWorker::Start(TickTarget& target) {
  std::lock_guard lock(mutex_);
  target_ = &target;
  start_pending_ = true;
  wake_.notify_all();
}

void OutputWorker::Silence() {
  std::unique_lock lock(mutex_);
  start_pending_ = false;
  stop_requested_ = true;
  wake_.notify_all();
  idle_.wait_for(lock, kSilenceWait, [this] { return !ticking_; });
}

bool OutputWorker::gave_up() {
  std::lock_guard lock(mutex_);
  return gave_up_;
}

bool OutputWorker::WaitForDevice(Clock::duration timeout) {
  std::unique_lock lock(mutex_);
  idle_.wait_for(lock, timeout, [this] { return device_ != Device::kOpening; });
  return device_ == Device::kOpen;
}

void OutputWorker::Run() {
  KeepSignalsFromThisThread();
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto woken = [this] { return quit_ || start_pending_ || opening_over_; };
    if (device_ == Device::kOpening) {
      wake_.wait_until(lock, open_deadline_, woken);
    } else {
      wake_.wait(lock, woken);
    }
    if (quit_) return;
    if (OpeningNews()) {
      lock.unlock();
      FollowOpening();
      lock.lock();
    }
    if (!start_pending_) continue;
    start_pending_ = false;
    stop_requested_ = false;
    ticking_ = true;
    TickTarget* target = target_;
    lock.unlock();
    Play(target);
    lock.lock();
    ticking_ = false;
    idle_.notify_all();
  }
}

void OutputWorker::Play(TickTarget* target) {
  bool open = false;
  {
    std::lock_guard lock(mutex_);
    open = device_ == Device::kOpen;
  }
  if (!open && PlayOnClock(*target, 0, Clock::now()) == ClockEnd::kStopped) return;
  PlayOnSamples(target);
}

bool OutputWorker::OpeningNews() const {
  return device_ == Device::kOpening && (opening_over_ || Clock::now() >= open_deadline_);
}

bool OutputWorker::FollowOpening() {
  {
    std::lock_guard lock(mutex_);
    opening_over_ = false;
    if (device_ != Device::kOpening) return device_ == Device::kOpen;
  }
  Device device = Device::kNone;
  if (sink_->Opening()) {
    if (Clock::now() < open_deadline_) return false;
    sink_->AbandonOpening();
  } else if (!sink_->Failed()) {
    try {
      renderer_.emplace(sink_->sample_rate());
      const auto quantum =
          std::chrono::duration_cast<std::chrono::microseconds>(kRenderQuantum).count();
      block_.resize(static_cast<size_t>(sink_->sample_rate() * quantum / 1000000));
      device = Device::kOpen;
    } catch (const std::bad_alloc&) {
      // No memory for the samples: silent on the clock, like a device that
      // failed.
    }
  }
  std::lock_guard lock(mutex_);
  device_ = device;
  gave_up_ = device == Device::kNone;
  idle_.notify_all();
  return device == Device::kOpen;
}

void OutputWorker::PlayOnSamples(TickTarget*& target) {
  ToneRenderer& renderer = *renderer_;
  const uint32_t rate = sink_->sample_rate();
  const auto latency = static_cast<int64_t>(sink_->latency_samples());
  // The ticks run a little ahead of the samples rendered; neither may be
  // more than the latency ahead of the clock.
  const int64_t ahead = std::max<int64_t>(latency - renderer.lookahead_samples(), 0);
  const auto wanted = static_cast<int64_t>(block_.size());
  renderer.Start(*target);
  // The clock and the samples from here on: sample anchor + n may be
  // rendered once n - ahead samples' time has passed since anchor_time.
  const Clock::time_point anchor_time = Clock::now();
  const int64_t anchor = renderer.position();
  last_taken_ = sink_->Taken();
  last_taken_at_ = anchor_time;
  int64_t played_out = 0;  // silent samples written since the sound died away
  std::optional<Clock::time_point> quit_by;
  for (;;) {
    if (!TakeRequests(target) && !quit_by) {
      quit_by = Clock::now() + SamplesTime(latency, rate) + kPlayOutMargin;
    }
    const Clock::time_point now = Clock::now();
    // Once the sound has died away, a latency's worth of silence carries
    // all of it through the device.
    if (renderer.silent() && played_out >= latency) break;
    if (quit_by && now > *quit_by) break;

    // A block ends just after a tick that a waiting program may be waiting
    // for, so that it finds the music at that tick.
    int64_t count = wanted;
    if (renderer.ticking()) {
      const int64_t event = renderer.PositionAfterTick(target->TicksUntilEvent());
      count = std::clamp<int64_t>(event - renderer.position(), 1, wanted);
    }
    const auto room = static_cast<int64_t>(sink_->Room());
    if (sink_->Failed() || DeviceHeld(now, room >= count)) {
      GiveUp(target, anchor_time, anchor, quit_by.has_value());
      return;
    }
    const int64_t rendered = renderer.position() - anchor;
    const auto since_anchor = std::chrono::duration<double>(now - anchor_time).count();
    const int64_t due = static_cast<int64_t>(since_anchor * rate) + ahead;
    if (std::min(due - rendered, room) >= count) {
      // A block in which the music ends stops there, so that a start that
      // came meanwhile goes on from there.
      const bool was_silent = renderer.silent();
      const std::span<int16_t> block = std::span<int16_t>(block_).first(static_cast<size_t>(count));
      const std::span<int16_t> samples = block.first(renderer.RenderUntilEnd(block));
      sink_->Write(samples);
      played_out = was_silent ? played_out + static_cast<int64_t>(samples.size()) : 0;
      if (count < wanted)
        SleepUntil(Clock::now() + kEventPause, quit_by ? Wake::kOnStop : Wake::kOnRequest);
      continue;
    }
    // Wait for the clock to allow the block (a sample later, so as not to
    // wake a hair before the count allows it), and for the device to make
    // room for it, which is looked at every quarter of a block.
    Clock::time_point deadline = anchor_time + SamplesTime(rendered + count - ahead + 1, rate);
    if (room < count) deadline = std::max(deadline, now + kRenderQuantum / 4);
    SleepUntil(deadline, quit_by ? Wake::kOnStop : Wake::kOnRequest);
  }
  sink_->Idle();
}

void OutputWorker::GiveUp(TickTarget* target, Clock::time_point anchor_time, int64_t anchor,
                          bool quitting) {
  ToneRenderer& renderer = *renderer_;
  {
    std::lock_guard lock(mutex_);
    gave_up_ = true;
  }
  if (!renderer.ticking() || quitting) {
    renderer.Stop();
    return;
  }
  // Go on silent, on the clock, from the tick reached: tick n falls n
  // ticks after the sample its start counts from.
  const int64_t ticks_run = renderer.ticks_run();
  const Clock::time_point origin =
      anchor_time + SamplesTime(renderer.start_position() - anchor, sink_->sample_rate());
  renderer.Stop();
  PlayOnClock(*target, ticks_run, origin);  // the device is gone: to the end
}

bool OutputWorker::TakeRequests(TickTarget*& target) {
  ToneRenderer& renderer = *renderer_;
  std::lock_guard lock(mutex_);
  if (stop_requested_ || quit_) {
    if (renderer.ticking()) renderer.Stop();
    stop_requested_ = false;
  }
  if (!renderer.ticking() && start_pending_ && !quit_) {
    start_pending_ = false;
    target = target_;
    renderer.Start(*target);
  }
  if (ticking_ && !renderer.ticking()) {
    ticking_ = false;
    idle_.notify_all();
  } else if (renderer.ticking()) {
    ticking_ = true;
  }
  return !quit_;
}

bool OutputWorker::DeviceHeld(Clock::time_point now, bool has_room) {
  const uint64_t taken = sink_->Taken();
  if (taken != last_taken_ || has_room) {
    // The device moved, or it has room: nothing waits on it.
    last_taken_ = taken;
    last_taken_at_ = now;
    return false;
  }
  return now - last_taken_at_ > kLongestHold;
}

OutputWorker::Waking OutputWorker::SleepUntil(Clock::time_point deadline, Wake wake) {
  std::unique_lock lock(mutex_);
  const bool device = wake == Wake::kOnStopEndOrDevice && device_ == Device::kOpening;
  if (device) deadline = std::min(deadline, open_deadline_);
  wake_.wait_until(lock, deadline, [this, wake, device] {
    return stop_requested_ || (quit_ && wake != Wake::kOnStop) ||
           (start_pending_ && wake == Wake::kOnRequest) || (device && opening_over_);
  });
  if (stop_requested_ || (quit_ && wake != Wake::kOnStop)) return Waking::kStopped;
  if (device && OpeningNews()) return Waking::kDevice;
  return Waking::kDeadline;
}

}  // namespace kelvo
