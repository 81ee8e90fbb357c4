// The game that the browser test plays (tests/web/reference_game.txt),
// played here on the headless platform: its tries find the five hidden
// numbers of a pending menu key, and the score file it writes is
// tests/web/reference_score.wou byte for byte, which the browser test
// compares with what the page lets the player download.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scenario.h"

namespace kelvo::testing {
namespace {

struct ReferenceGame {
  std::string menu;
  std::vector<int> tries;
  std::string name;
};

ReferenceGame ReadReferenceGame() {
  std::ifstream in(KELVO_WEB_TEST_DIR "/reference_game.txt");
  ReferenceGame game;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "menu") words >> game.menu;
    if (keyword == "try") game.tries.push_back(0), words >> game.tries.back();
    if (keyword == "name") words >> game.name;
  }
  return game;
}

std::string ReadReferenceTable() {
  std::ifstream in(KELVO_WEB_TEST_DIR "/reference_score.wou", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReferenceGameTest : public Scenario {};

TEST_F(ReferenceGameTest, TheBrowserTestsGameWritesTheReferenceTable) {
  const ReferenceGame game = ReadReferenceGame();
  ASSERT_EQ(game.menu, "j");
  ASSERT_FALSE(game.name.empty());
  // Its last five tries are the hidden numbers, found in turn.
  ASSERT_GE(game.tries.size(), 5u);
  const std::vector<int> secrets = SecretsAfterSeedOne(RandomGenerator{});
  EXPECT_EQ(std::vector<int>(game.tries.end() - 5, game.tries.end()), secrets);

  platform_.TypeNow(game.menu);
  for (int guess : game.tries) TypeTry(guess);
  platform_.TypeEachWhenIdle(game.name + "\r");
  platform_.TypeWhenIdle("q");
  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(ReadScoreFile(), Record(game.name, static_cast<int16_t>(game.tries.size())));
  EXPECT_EQ(ReadScoreFile(), ReadReferenceTable());
}

}  // namespace
}  // namespace kelvo::testing
