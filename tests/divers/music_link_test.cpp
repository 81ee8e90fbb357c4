// The console and the music player joined as the program joins them: the
// bell of the line input (a line too long) waits for the background music
// to end.
#include "divers/music_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "console/console.h"
#include "music/music_player.h"
#include "support/headless_platform.h"

namespace kelvo {
namespace {

using std::chrono::milliseconds;
using testing::HeadlessPlatform;

class MusicLinkTest : public ::testing::Test {
 protected:
  MusicLinkTest()
      : music_(platform_),
        control_(music_),
        console_(platform_, platform_, platform_, control_),
        host_(console_) {
    music_.SetOnChange([this] { platform_.Wake(); });
    music_.InitMusic();
  }

  HeadlessPlatform platform_;
  MusicPlayer music_;
  PlayerControl control_;
  Console console_;
  ConsoleMusicHost host_;  // the music's waits and errors, through the console
};

TEST_F(MusicLinkTest, TheLineInputsBellWaitsForTheBackgroundMusic) {
  console_.SetTextMode(80, 25);
  music_.PlayMusic("MBT120L4C", host_);
  ASSERT_TRUE(music_.MusicPlaying());
  for (char c : std::string(255, 'w') + "x") platform_.TypeNow(KeyText(1, c));
  platform_.TypeWhenIdle("\r");
  EXPECT_EQ(console_.InputLine("Nom"), std::string(255, 'w'));
  ASSERT_EQ(platform_.bells().size(), 1u);
  ASSERT_FALSE(platform_.tones().empty());
  EXPECT_EQ(platform_.tones().back().divisor, 0);
  EXPECT_GE(platform_.bells()[0], platform_.tones().back().time);
  EXPECT_GT(platform_.bells()[0], milliseconds(400));  // a quarter note at 120 lasts 0.5 s
}

}  // namespace
}  // namespace kelvo
