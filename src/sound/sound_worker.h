// The thread that the real outputs tick from, and the Start and Silence
// that hand work to it. A derived output supplies Play, which runs on the
// thread from a Start until the target stops or the output is silenced; it
// calls StartWorker at the end of its constructor and StopWorker at the
// start of its destructor. Between a start and its end the thread owns the
// target; the program's thread only sets requests under the mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "music/sound_output.h"

namespace kelvo {

class OutputWorker : public SoundOutput {
 public:
  using Clock = std::chrono::steady_clock;

  ~OutputWorker() override;

  void Start(TickTarget& target) final;
  void Silence() final;

 protected:
  OutputWorker() = default;
  void StartWorker();
  // Ends the thread; idempotent.
  void StopWorker();

  // Ticks target until it stops or StopRequested; on the worker thread.
  virtual void Play(TickTarget& target) = 0;

  // For Play: true once Silence or teardown asks the playing to end.
  bool StopRequested();
  // For Play, after the target stopped: true, once, when a Start came
  // meanwhile, so that ticking goes on.
  bool TakeRestart();
  // For Play: sleeps until deadline; returns true, early, on a stop request.
  bool SleepUntil(Clock::time_point deadline);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;  // the thread waits here for requests
  std::condition_variable idle_;  // Silence waits here for the thread
  TickTarget* target_ = nullptr;
  bool start_pending_ = false;
  bool stop_requested_ = false;
  bool quit_ = false;
  bool playing_ = false;  // Play is running
  std::thread thread_;
};

}  // namespace kelvo
