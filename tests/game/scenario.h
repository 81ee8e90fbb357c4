// A fixture that runs the whole program on the headless platform, with its
// score file in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "divers/random_generator.h"
#include "game/program.h"
#include "scores/posix/posix_file_system.h"
#include "support/headless_platform.h"

namespace kelvo::testing {

// The time at which the board is drawn in the first cycle: nine one-second
// pauses of "PRESENTE:" and the two-second title.
inline TimePoint FirstBoardTime() {
  return PcTicks(9 * 18 + 36);
}

class Scenario : public ::testing::Test {
 protected:
  Scenario();
  ~Scenario() override;

  // Runs the program until it ends; returns the terminating signal (0 for
  // every end of the game itself).
  int Run() { return program_.Run(); }

  Console& console() { return program_.console(); }
  const TextScreen& screen() { return program_.console().screen(); }
  std::string Row(int row) { return screen().RowText(row); }
  // Checks that text (UTF-8) stands at row, column in colour.
  void ExpectText(const TextScreen& screen, int row, int column, std::string_view utf8, int colour);
  void ExpectBlankRow(const TextScreen& screen, int row);

  std::string ScorePath() const { return directory_ + "/score.wou"; }
  std::string ReadScoreFile() const;
  void WriteScoreFile(const std::string& bytes) const;
  bool ScoreFileExists() const;
  // One 22-byte record.
  static std::string Record(std::string_view name, int16_t tries);

  // The five hidden numbers that a game draws when its menu key was already
  // pending (a poll count of 1), from the generator's state before.
  static std::vector<int> SecretsAfterSeedOne(RandomGenerator generator);
  // Types a three-digit try, one digit per idle wait.
  void TypeTry(int guess);

  HeadlessPlatform platform_;
  std::string directory_;
  Program program_;
};

}  // namespace kelvo::testing
