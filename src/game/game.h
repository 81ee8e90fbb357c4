// Module TEST: the program's top level. MainLoop shows the intro, the title
// and the board with its menu, and carries out the menu's choice: a game
// (PlayGame), the rules (ShowRules) or the end. Game flow counters are
// single-precision reals, as the rest of the program's are.
#pragma once

#include "console/console.h"
#include "divers/divers.h"
#include "divers/music_link.h"
#include "divers/random_generator.h"
#include "divers/tunes.h"
#include "scores/score_file.h"

namespace kelvo {

class Game {
 public:
  Game(Console& console, Divers& divers, Tunes& tunes, RandomGenerator& random, ScoreFile& scores)
      : console_(console),
        music_host_(console),
        divers_(divers),
        tunes_(tunes),
        random_(random),
        scores_(scores) {}

  // The cycle intro, title, board and menu, until the player quits; ends
  // the program and does not return.
  [[noreturn]] void MainLoop();
  // One whole game; a result below entry_threshold asks for a name and
  // enters the score table.
  void PlayGame(float& entry_threshold);
  // The rules screen; returns after a key.
  void ShowRules();

 private:
  void ShowIntro();
  void ShowBoard(float& entry_threshold);
  void ShowPrompt(float n, float tries);
  // Reads one accepted key of a try: a digit, or q.
  KeyText ReadDigitKey();
  void TuneFoundNumber();
  void TuneFinale();

  Console& console_;
  ConsoleMusicHost music_host_;  // the tunes' waits and errors go through the console
  Divers& divers_;
  Tunes& tunes_;
  RandomGenerator& random_;
  ScoreFile& scores_;
};

}  // namespace kelvo
