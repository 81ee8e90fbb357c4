// The generator's worked values from the start state and after seeding.
#include "divers/random_generator.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Pins the generator's 24-bit state and the values drawn from it. RandomUnit advances the state
// and returns it divided by 2^24, which Unit repeats exactly, since a float holds every integer up
// to 2^24. SeedRandom replaces only the upper 16 of the 24 bits, so what was drawn before still
// affects the sequence after a seed.
constexpr float Unit(uint32_t state) {
  return static_cast<float>(state) / 16777216.0f;
}

TEST(RandomGenerator, FirstValuesFromTheStartState) {
  RandomGenerator random;
  EXPECT_EQ(random.state(), 327680u);
  EXPECT_EQ(random.RandomUnit(), Unit(11837123));
  EXPECT_EQ(random.RandomUnit(), Unit(8949370));
  EXPECT_EQ(random.RandomUnit(), Unit(9722709));
}

TEST(RandomGenerator, SeedingReplacesBitsEightToTwentyThree) {
  const struct {
    double seed;
    uint32_t state;
    // Zero means that the next value is not checked.
    uint32_t next;
  } cases[] = {
      {1.0, 4190208, 12832451},
      {2.0, 4194304, 237251},
      {16777216.0, 0x417000, 0},  // the poll count's limit: a = 0, b = 0x4170
  };
  for (const auto& c : cases) {
    RandomGenerator random;
    random.SeedRandom(c.seed);
    EXPECT_EQ(random.state(), c.state) << c.seed;
    if (c.next != 0) {
      EXPECT_EQ(random.RandomUnit(), Unit(c.next)) << c.seed;
    }
  }
}

TEST(RandomGenerator, TheLowByteCarriesOverASeed) {
  RandomGenerator first;
  RandomGenerator second;
  second.RandomUnit();  // a different low byte
  // The first state becomes 0x3FF000 and the second 0x3FF0C3: the same seed over low bytes 0x00
  // and 0xC3.
  first.SeedRandom(1.0);
  second.SeedRandom(1.0);
  EXPECT_NE(first.state(), second.state());
  EXPECT_EQ(first.state() & 0xFFFF00u, second.state() & 0xFFFF00u);
}

TEST(RandomGenerator, ValuesStayInTheUnitInterval) {
  RandomGenerator random;
  for (int i = 0; i < 100000; ++i) {
    const float value = random.RandomUnit();
    ASSERT_GE(value, 0.0f);
    ASSERT_LT(value, 1.0f);
  }
}

}  // namespace
}  // namespace kelvo
