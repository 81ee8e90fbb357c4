// The game's pseudo-random numbers: a 24-bit linear congruential generator
// whose state lives for the whole run.
#pragma once

#include <cstdint>

namespace kelvo {

class RandomGenerator {
 public:
  static constexpr uint32_t kStartState = 327680;  // 5 * 65536

  // The next number in [0, 1): a multiple of 2^-24.
  float RandomUnit();
  // Replaces bits 8 to 23 of the state with bits 32..47 XOR 48..63 of x's
  // IEEE 754 double form; bits 0 to 7 stay.
  void SeedRandom(double x);

  uint32_t state() const { return state_; }

 private:
  uint32_t state_ = kStartState;
};

}  // namespace kelvo
