// The seam between the music player and whatever makes its sound and its
// tick: ALSA on a real machine, a clock-driven silent ticker when there is
// no sound device, a virtual-time ticker or a sample capture in the tests.
#pragma once

#include <cstdint>

namespace kelvo {

// What an output drives: the player's tick and its current tone.
class TickTarget {
 public:
  virtual ~TickTarget() = default;
  // Runs one tick of the player. Returns false once the player has stopped
  // (the queue ran dry or the music was stopped); the output then goes idle
  // until Start is called again.
  virtual bool Tick() = 0;
  // The divisor of the tone now sounding (1193180 / divisor Hz), or 0 for
  // silence.
  virtual uint16_t Divisor() const = 0;
  // How many ticks from now the next one comes that changes the tone, stops
  // the player or reaches a point a waiting program may be waiting for; the
  // ticks before it only count down. An output that makes no sound may run
  // those quiet ticks late, all at once, on that one. At least 1.
  virtual uint32_t TicksUntilEvent() const { return 1; }
};

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // Starts ticking target, one tick every 2048/1193180 s, the first one tick
  // period after Start, until its Tick returns false. Does nothing while
  // already ticking; a Start that comes as the target's Tick is returning
  // false is not lost: ticking goes on from a new start.
  virtual void Start(TickTarget& target) = 0;
  // Silences the output at once and stops ticking: once it returns, the
  // target's Tick is not called again until the next Start.
  virtual void Silence() = 0;
};

}  // namespace kelvo
