// What a rewrite needs of the program around it while another program
// holds the lock on the table: the time on a monotonic clock and a way to
// sleep. In the game the console provides both, so that the wait watches
// for the termination signals as every other wait does; elsewhere the
// machine's steady clock serves.
#pragma once

#include <chrono>

namespace kelvo {

class LockWait {
 public:
  virtual ~LockWait() = default;
  // The time now; never goes back.
  virtual std::chrono::nanoseconds Now() = 0;
  // Sleeps until deadline, or less. May end the program instead of
  // returning, by throwing; the rewrite then unwinds having changed nothing.
  virtual void Sleep(std::chrono::nanoseconds deadline) = 0;
};

}  // namespace kelvo
