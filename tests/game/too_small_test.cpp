// A window too small for the game at any screen: the program holds where it
// is while the notice shows, keeps the keys typed meanwhile for when the
// window fits again, and ends quietly on Ctrl+C.
#include <gtest/gtest.h>

#include <functional>

#include "scenario.h"

namespace kelvo::testing {
namespace {

using std::chrono::milliseconds;

class TooSmallTest : public Scenario {
 protected:
  // The screens the notice can cover: each script brings the program to
  // the screen, whose next idle wait is the one the notice then covers.
  struct Screen {
    const char* name;
    std::function<void(Scenario&, HeadlessPlatform&)> reach;
    // The keys, one per idle wait, that end the program from there after a
    // q typed at the notice has been read.
    std::string finish;
  };
  // Every cell of screen, row after row, and the cursor.
  static std::string Picture(const TextScreen& screen) {
    std::string picture;
    for (int row = 1; row <= screen.rows(); ++row) picture += screen.RowText(row);
    return picture + std::to_string(screen.cursor_row()) + ";" +
           std::to_string(screen.cursor_column());
  }
  static std::vector<Screen> Screens() {
    return {
        {"the intro",
         [](Scenario&, HeadlessPlatform& platform) {
           // The window shrinks during a pause of "PRESENTE:".
           platform.RunAt(milliseconds(500), [&platform] { platform.SetFits(false); });
         },
         ""},
        {"the menu", [](Scenario&, HeadlessPlatform&) {}, ""},
        {"a try", [](Scenario&, HeadlessPlatform& platform) { platform.TypeNow("j"); }, " "},
        {"the name prompt",
         [](Scenario&, HeadlessPlatform& platform) {
           platform.TypeNow("j");
           for (int secret : SecretsAfterSeedOne(RandomGenerator{})) {
             platform.TypeEachWhenIdle(std::to_string(secret));
           }
         },
         "\rQ"},
        {"the rules", [](Scenario&, HeadlessPlatform& platform) { platform.TypeNow("r"); }, ""},
        {"the exit prompt",
         [](Scenario&, HeadlessPlatform& platform) {
           platform.TypeNow("j");
           platform.TypeWhenIdle("q");
         },
         ""},
    };
  }
};

TEST_F(TooSmallTest, CtrlCAtTheNoticeEndsTheProgramQuietlyAtEveryScreen) {
  for (const Screen& at : Screens()) {
    SCOPED_TRACE(at.name);
    HeadlessPlatform platform;
    Program program(platform, platform, platform, platform, MachineFileSystem(), directory_);
    at.reach(*this, platform);
    platform.WhenIdle([&] { platform.SetFits(false); });
    platform.WhenIdle([&] { platform.TypeNow("\x03"); });
    EXPECT_EQ(program.Run(), 0);
    EXPECT_EQ(platform.idle_actions_left(), 0u);
    const TextScreen& screen = program.console().screen();
    for (int row = 1; row <= screen.rows(); ++row) {
      EXPECT_EQ(screen.RowText(row).find("*Rupture*"), std::string::npos) << "row " << row;
    }
  }
}

TEST_F(TooSmallTest, NothingGoesOnBehindTheNoticeAndItsKeysWaitForTheWindow) {
  for (const Screen& at : Screens()) {
    SCOPED_TRACE(at.name);
    HeadlessPlatform platform;
    Program program(platform, platform, platform, platform, MachineFileSystem(), directory_);
    at.reach(*this, platform);
    std::string covered;
    platform.WhenIdle([&] {
      platform.SetFits(false);
      covered = Picture(program.console().screen());
    });
    platform.WhenIdle([&] { platform.TypeNow("q"); });
    platform.WhenIdle([&] {
      EXPECT_EQ(Picture(program.console().screen()), covered) << "the program went on";
      platform.SetFits(true);
    });
    platform.TypeEachWhenIdle(at.finish);
    EXPECT_EQ(program.Run(), 0);
    EXPECT_EQ(platform.idle_actions_left(), 0u) << "the q was read behind the notice";
  }
}

}  // namespace
}  // namespace kelvo::testing
