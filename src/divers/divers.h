// divers/ is named after the module that its reports name: a report from
// these helpers reads "dans module DIVERS" (ReportModule::kDivers).
//
// The screen helpers that the game's screens share: letter-spaced banners,
// empty lines, and the menu's key wait that re-seeds the random generator.
// Positions, colours and counts come as reals, rounded half to even before
// the console sees them.
#pragma once

#include <string_view>

#include "console/console.h"
#include "divers/random_generator.h"

namespace kelvo {

// The yes and no of the program's flags, compared exactly: the quit flag of
// the main loop and the slow flag of SpacedBanner.
inline constexpr std::string_view kYes = "oui";
inline constexpr std::string_view kNo = "non";

class Divers {
 public:
  Divers(Console& console, RandomGenerator& random) : console_(console), random_(random) {}

  // Writes each character of text followed by a blank at row, column in
  // colour, pausing one second after each when slow is exactly kYes.
  void SpacedBanner(std::string_view text, float row, float column, float colour,
                    std::string_view slow);
  // Writes the whole part of n as that many empty lines.
  void BlankLines(float n);
  // Waits for a key, counting the polls the way a loop polling 100,000
  // times a second would, and re-seeds the generator with the count.
  void WaitKeySeed(KeyText& key);

  // The poll count for a key that came after waiting this long.
  static float PollCount(TimePoint waited);

 private:
  Console& console_;
  RandomGenerator& random_;
};

// Rounds a real to the nearest integer, ties to even, as the console's
// arguments are.
int RoundToInt(float value);

}  // namespace kelvo
