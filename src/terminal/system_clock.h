// The program's real clock: the monotonic clock of the machine, which never
// goes back when the wall clock is set. Its time points are steady_clock's
// time since its epoch, the same origin as the key times of the terminal.
#pragma once

#include "console/platform.h"

namespace kelvo {

class SystemClock final : public Clock {
 public:
  // The monotonic clock's current time.
  TimePoint Now() override;
};

// The monotonic clock's current time, for code that has no Clock at hand.
TimePoint MonotonicNow();

}  // namespace kelvo
