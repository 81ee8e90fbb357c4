// The monotonic clock, read through std::chrono::steady_clock.
#include "terminal/system_clock.h"

#include <chrono>

namespace kelvo {

TimePoint MonotonicNow() {
  return std::chrono::duration_cast<TimePoint>(std::chrono::steady_clock::now().time_since_epoch());
}

TimePoint SystemClock::Now() {
  return MonotonicNow();
}

}  // namespace kelvo
