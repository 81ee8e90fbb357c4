/*
 * Steps a 24-bit state and scales it to a fraction; re-seeding replaces part of that same state,
 * so later numbers still depend on its old low byte.
 */
#include "divers/random_generator.h"

#include <cstring>

namespace kelvo {
namespace {
constexpr uint32_t kMultiplier = 0xFD43FD;
constexpr uint32_t kIncrement = 0xC39EC3;
constexpr uint32_t kModulusMask = 0xFFFFFF;  // 2^24 - 1
}  // namespace

float RandomGenerator::RandomUnit() {
  const uint64_t next = static_cast<uint64_t>(state_) * kMultiplier + kIncrement;
  state_ = static_cast<uint32_t>(next & kModulusMask);
  return static_cast<float>(state_) / 16777216.0f;
}

void RandomGenerator::SeedRandom(double x) {
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);  // the double's bits, on every standard library
  const auto a = static_cast<uint32_t>((bits >> 32) & 0xFFFF);
  const auto b = static_cast<uint32_t>((bits >> 48) & 0xFFFF);
  // From the start state, x = 1.0 gives a = 0 and b = 0x3FF0, so the state becomes 0x3FF000.
  state_ = (state_ & 0xFF) + 256 * (a ^ b);
}

}  // namespace kelvo
