// The whole program on a given machine: the music player, the console, the
// helpers, the score file and the game, built in that order and started with
// their start values. The real entry and the headless tests both run it.
#pragma once

#include <chrono>
#include <string>

#include "console/console.h"
#include "console/platform.h"
#include "divers/divers.h"
#include "divers/music_link.h"
#include "divers/random_generator.h"
#include "divers/tunes.h"
#include "game/game.h"
#include "music/music_player.h"
#include "music/sound_output.h"
#include "scores/file_system.h"
#include "scores/lock_wait.h"
#include "scores/score_file.h"

namespace kelvo {

// The score file's wait for a lock that another program holds, made as the
// console's own waits: on its clock, taking the keys typed, and ended by a
// termination signal like every other wait.
class ConsoleLockWait final : public LockWait {
 public:
  explicit ConsoleLockWait(Console& console) : console_(console) {}
  std::chrono::nanoseconds Now() override { return console_.Now(); }
  void Sleep(std::chrono::nanoseconds deadline) override { console_.SleepUntil(deadline); }

 private:
  Console& console_;
};

class Program {
 public:
  // score_directory holds score.wou and score.new, reached through files.
  Program(Display& display, KeySource& keys, Clock& clock, SoundOutput& sound, FileSystem& files,
          std::string score_directory);

  // Runs the main loop until the program ends. Returns the number of the
  // termination signal that ended it, or 0 for every end of the game itself.
  // Memory that cannot be had, anywhere, is error 7 through the error report.
  int Run();

  Console& console() { return console_; }
  MusicPlayer& music() { return music_; }
  RandomGenerator& random() { return random_; }
  Game& game() { return game_; }

 private:
  MusicPlayer music_;
  PlayerControl music_control_;
  Console console_;
  ConsoleLockWait lock_wait_;
  RandomGenerator random_;
  Divers divers_;
  Tunes tunes_;
  ScoreFile scores_;
  Game game_;
};

}  // namespace kelvo
