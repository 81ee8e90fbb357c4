// The outputs' worker thread. Every flag is read and written under mutex_;
// Play runs with it released.
#include "sound/sound_worker.h"

#include <cassert>

namespace kelvo {

namespace {

// How long Silence waits for a playing thread to acknowledge; a device that
// hangs longer must not hang the program's end.
constexpr auto kSilenceWait = std::chrono::milliseconds(250);

}  // namespace

OutputWorker::~OutputWorker() {
  assert(!thread_.joinable());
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
  idle_.wait_for(lock, kSilenceWait, [this] { return !playing_; });
}

void OutputWorker::StartWorker() {
  thread_ = std::thread(&OutputWorker::Run, this);
}

void OutputWorker::StopWorker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_all();
  }
  thread_.join();
}

bool OutputWorker::StopRequested() {
  std::lock_guard lock(mutex_);
  return stop_requested_ || quit_;
}

bool OutputWorker::TakeRestart() {
  std::lock_guard lock(mutex_);
  if (!start_pending_ || stop_requested_ || quit_) return false;
  start_pending_ = false;
  return true;
}

bool OutputWorker::SleepUntil(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return wake_.wait_until(lock, deadline, [this] { return stop_requested_ || quit_; });
}

// Waits for a Start, plays, and waits again, until teardown.
void OutputWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || start_pending_; });
    if (quit_) return;
    start_pending_ = false;
    stop_requested_ = false;
    playing_ = true;
    TickTarget& target = *target_;
    lock.unlock();
    Play(target);
    lock.lock();
    playing_ = false;
    idle_.notify_all();
  }
}

}  // namespace kelvo
