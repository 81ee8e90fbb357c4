// Ctrl+C, the break, in whole runs: outside the name prompt it ends the
// program at once from whatever screen is waiting, with "*Rupture*" and the
// exit prompt; the characters typed whose bytes are those of Ctrl+C or of
// the editing keys (♥ is 3, § is 21) are characters everywhere.
#include <gtest/gtest.h>

#include <functional>

#include "scenario.h"

namespace kelvo::testing {
namespace {

using std::chrono::milliseconds;

class BreakTest : public Scenario {
 protected:
  // Types the five hidden numbers of a game whose menu key was pending,
  // then runs then() as soon as the screen shows text (UTF-8).
  static void FindAllAtOnceThen(HeadlessPlatform& platform, const Program& program,
                                std::string text, std::function<void()> then) {
    const std::vector<int> secrets = SecretsAfterSeedOne(RandomGenerator{});
    for (size_t i = 0; i + 1 < secrets.size(); ++i) {
      platform.TypeEachWhenIdle(std::to_string(secrets[i]));
    }
    const std::string last = std::to_string(secrets.back());
    platform.TypeEachWhenIdle(last.substr(0, 2));
    platform.WhenIdle([&platform, &program, last, text, then] {
      platform.TypeNow(last.substr(2));
      WatchFor(platform, program, Cp437FromUtf8(text), then);
    });
  }

  // Looks at the screen every 10 ms of the program's time until it shows
  // text, then runs then(). The program is never idle meanwhile.
  static void WatchFor(HeadlessPlatform& platform, const Program& program, std::string text,
                       std::function<void()> then) {
    platform.RunAt(platform.Now() + milliseconds(10), [&platform, &program, text, then] {
      const TextScreen& screen = const_cast<Program&>(program).console().screen();
      for (int row = 1; row <= screen.rows(); ++row) {
        if (screen.RowText(row).find(text) != std::string::npos) return then();
      }
      WatchFor(platform, program, text, then);
    });
  }
};

TEST_F(BreakTest, CtrlCOutsideTheNamePromptBreaksAtOnceAtEveryScreen) {
  const struct {
    const char* name;
    // Brings the program to the screen and has ctrl_c type Ctrl+C there.
    std::function<void(const Program&, HeadlessPlatform&, std::function<void()> ctrl_c)> reach;
  } screens[] = {
      {"a pause of the intro",
       [](const Program&, HeadlessPlatform& platform, std::function<void()> ctrl_c) {
         platform.RunAt(milliseconds(500), ctrl_c);
       }},
      {"the menu", [](const Program&, HeadlessPlatform& platform,
                      std::function<void()> ctrl_c) { platform.WhenIdle(ctrl_c); }},
      {"a try",
       [](const Program&, HeadlessPlatform& platform, std::function<void()> ctrl_c) {
         platform.TypeNow("j");
         platform.TypeEachWhenIdle("12");
         platform.WhenIdle(ctrl_c);
       }},
      {"the game's last pause",
       [](const Program& program, HeadlessPlatform& platform, std::function<void()> ctrl_c) {
         platform.TypeNow("j");
         FindAllAtOnceThen(platform, program, "Mission accomplie", ctrl_c);
       }},
      {"the bell before the name",
       [](const Program& program, HeadlessPlatform& platform, std::function<void()> ctrl_c) {
         platform.TypeNow("j");
         FindAllAtOnceThen(platform, program, "Vous entrez", ctrl_c);
       }},
      {"the rules",
       [](const Program&, HeadlessPlatform& platform, std::function<void()> ctrl_c) {
         platform.TypeNow("r");
         platform.WhenIdle(ctrl_c);
       }},
  };
  for (const auto& at : screens) {
    SCOPED_TRACE(at.name);
    WriteScoreFile(Record("Martine", 12));
    HeadlessPlatform platform;
    Program program(platform, platform, platform, platform, MachineFileSystem(), directory_);
    TimePoint typed{};
    at.reach(program, platform, [&platform, &typed] {
      typed = platform.Now();
      platform.TypeNow("\x03");
    });
    TimePoint prompt_time{};
    std::string shown;
    platform.WhenIdle([&] {
      prompt_time = platform.Now();
      const TextScreen& screen = program.console().screen();
      for (int row = 1; row <= screen.rows(); ++row) shown += screen.RowText(row) + "\n";
      platform.TypeNow(" ");
    });
    EXPECT_EQ(program.Run(), 0);
    EXPECT_NE(shown.find("*Rupture*"), std::string::npos) << shown;
    // Acted on at once: the exit prompt came after its own short delay.
    EXPECT_GT(typed, TimePoint::zero());
    EXPECT_LT(prompt_time - typed, milliseconds(300));
    EXPECT_EQ(ReadScoreFile(), Record("Martine", 12));
  }
}

TEST_F(BreakTest, CharactersWithTheBytesOfControlKeysAreCharactersEverywhere) {
  // ♥ at the menu is no menu key: the j after it plays.
  platform_.TypeCharacterNow(3);
  platform_.TypeNow("j");
  const std::vector<int> secrets = SecretsAfterSeedOne(RandomGenerator{});
  for (size_t i = 0; i < secrets.size(); ++i) {
    // ♥ and § during the tries are keys that the digits ignore.
    const uint8_t glyph = i % 2 == 0 ? 3 : 21;
    platform_.WhenIdle([this, glyph] { platform_.TypeCharacterNow(glyph); });
    platform_.TypeEachWhenIdle(std::to_string(secrets[i]));
  }
  // At the name: §, ♥, ← (27) and ◘ (8) are typed into the line.
  platform_.WhenIdle([this] {
    for (uint8_t glyph : {21, 3, 27, 8}) platform_.TypeCharacterNow(glyph);
    platform_.TypeNow("Z");
    platform_.TypeNow("\r");
  });
  platform_.TypeWhenIdle("q");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadScoreFile(), Record("\x15\x03\x1b\x08Z", 5));
}

}  // namespace
}  // namespace kelvo::testing
