// The test stand-ins. A wait that could never end (nothing ticks and it is
// not done) throws instead of hanging the test.
#include "music_fakes.h"

#include <stdexcept>

namespace kelvo::testing {

std::ostream& operator<<(std::ostream& os, const ToneRun& run) {
  return os << "{divisor " << run.divisor << " for " << run.length << "}";
}

std::vector<ToneRun> RunsOf(const std::vector<ToneEntry>& entries) {
  std::vector<ToneRun> runs;
  for (const ToneEntry& entry : entries) {
    if (!runs.empty() && runs.back().divisor == entry.divisor) {
      runs.back().length += entry.ticks;
    } else {
      runs.push_back({entry.divisor, entry.ticks});
    }
  }
  return runs;
}

void ManualOutput::Start(TickTarget& target) {
  // A start while already ticking changes nothing, not even the target, so starts_ counts only
  // starts from rest.
  if (ticking_) return;
  target_ = &target;
  ticking_ = true;
  ++starts_;
}

void ManualOutput::Silence() {
  ticking_ = false;
  ++silences_;
}

bool ManualOutput::Step() {
  if (!ticking_) return false;
  ticking_ = target_->Tick();
  // Read after the tick, so heard_ gains exactly one entry per tick run, including the one on
  // which the target stops.
  heard_.push_back(target_->Divisor());
  return ticking_;
}

void ManualOutput::RunUntilIdle() {
  while (Step()) {
  }
}

std::vector<ToneRun> ManualOutput::SoundedRuns(int64_t from_tick) const {
  std::vector<ToneRun> runs;
  for (size_t i = static_cast<size_t>(from_tick); i < heard_.size(); ++i) {
    const uint16_t divisor = heard_[i];
    // A stop is skipped without ending the run before it: 100, 100, 0, 100 gives one run of 3, not
    // two.
    if (divisor == 0) continue;
    if (!runs.empty() && runs.back().divisor == divisor) {
      ++runs.back().length;
    } else {
      runs.push_back({divisor, 1});
    }
  }
  return runs;
}

void ManualHost::WaitForMusic(const std::function<bool()>& done) {
  ++waits_;
  while (!done()) {
    for (int i = 0; i < ticks_per_look_; ++i) {
      // Step also returns false on the very tick that stops the music, and that tick may be what
      // fulfils the wait, so done is asked again before throwing.
      if (!output_.Step() && !done()) throw std::logic_error("the music wait would never end");
    }
  }
}

void ManualHost::RaiseMusicError(int code) {
  throw MusicErrorRaised{code};
}

void CaptureOutput::Start(TickTarget& target) {
  if (renderer_.ticking()) return;
  renderer_.Start(target);
}

void CaptureOutput::Render(size_t count) {
  const size_t before = samples_.size();
  samples_.resize(before + count);
  // The span is made after the resize, which may move the buffer, and covers only the new tail.
  renderer_.Render(std::span<int16_t>(samples_).subspan(before));
}

void CaptureOutput::RenderUntilIdle() {
  while (renderer_.active() || !renderer_.silent()) Render(512);
}

void CaptureHost::WaitForMusic(const std::function<bool()>& done) {
  while (!done()) {
    if (!output_.active()) throw std::logic_error("the music wait would never end");
    // One sample at a time, so done is asked after each and the buffer ends at the sample that
    // fulfilled the wait.
    output_.Render(1);
  }
}

void CaptureHost::RaiseMusicError(int code) {
  throw MusicErrorRaised{code};
}

void SleepingHost::Wake() {
  std::lock_guard lock(mutex_);
  // Set under the mutex and kept until a waiter clears it, so a wake that comes between the
  // waiter's look at done and its sleep is not lost.
  woken_ = true;
  wake_.notify_all();
}

void SleepingHost::WaitForMusic(const std::function<bool()>& done) {
  // Fixed once before the loop, so the limit covers the whole wait however many wakes come in
  // between.
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  while (!done()) {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_until(lock, deadline, [this] { return woken_; })) {
      throw std::runtime_error("the music never ended");
    }
    // Cleared before done is asked again: a wake during that look sets it anew, and the next sleep
    // ends at once.
    woken_ = false;
  }
}

void SleepingHost::RaiseMusicError(int code) {
  throw MusicErrorRaised{code};
}

}  // namespace kelvo::testing
