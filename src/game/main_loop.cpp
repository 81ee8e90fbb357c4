// The main loop and its title screens: intro (40 x 25), title, and the
// 80 x 50 board with the menu line.
#include <cctype>
#include <string>

#include "console/cp437_text.h"
#include "game/game.h"

namespace kelvo {

// Each pass shows the intro and loads the board anew, so entry_threshold is taken afresh from the
// scores before every game. Q lets the loop condition fail, and EndProgram then ends the run.
void Game::MainLoop() {
  std::string quit;
  KeyText key;
  while (quit != kYes) {
    // A menu key typed during the intro and the title is read by the menu.
    const Console::KeysScope menu(console_, KeysRead::kMenu);
    ShowIntro();
    float entry_threshold = 0;
    ShowBoard(entry_threshold);
    for (;;) {
      divers_.WaitKeySeed(key);
      // Refuses keys of any other length or letter. A refused key has already gone through
      // WaitKeySeed, so it has re-seeded the generator all the same.
      if (key.size() == 1 && key[0] != '\0' &&
          std::string_view("jJrRqQ").find(key[0]) != std::string_view::npos) {
        break;
      }
    }
    // toupper needs a value in the unsigned char range. Folding the case leaves just J, Q and R to
    // test.
    const char choice = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    if (choice == 'J') {
      PlayGame(entry_threshold);
    } else if (choice == 'Q') {
      quit = kYes;
    } else if (choice == 'R') {
      ShowRules();
    }
  }
  console_.EndProgram();
}

void Game::ShowIntro() {
  console_.SetTextMode(40, 25);
  console_.ClearScreen();
  divers_.SpacedBanner("BRUMATOLIS", 12, 5, 3, kNo);
  TuneFoundNumber();
  // The tune plays in the background while these nine characters appear, with a one-second pause
  // after each.
  divers_.SpacedBanner("PRESENTE:", 14, 10, 4, kYes);

  console_.ClearScreen();
  divers_.SpacedBanner(" K E L V O  3 4 0", 12, 1, 5, kNo);
  console_.Pause(2);
}

void Game::ShowBoard(float& entry_threshold) {
  console_.SetTextMode(80, 50);
  console_.ClearScreen();
  Board board;
  // A load failure is raised before the board's fields are used.
  if (const int code = scores_.LoadBoard(board); code != 0) console_.RaiseError(code);
  entry_threshold = board.entry_threshold;

  divers_.SpacedBanner("MEILLEURS SCORES", 1, 25, 2, kNo);
  divers_.SpacedBanner("NOM", 5, 15, 3, kNo);
  divers_.SpacedBanner("ESSAIS", 5, 50, 3, kNo);

  float k = 1;
  for (const ScoreRecord& record : board.records) {
    // k starts at 1, so the first record is on row 8; the same k is printed as its rank.
    const int row = 7 + static_cast<int>(k);
    console_.Locate(row, 2);
    console_.SetColor(1);
    console_.PrintItem(k, Ending::kNewLine);
    console_.Locate(row, 15);
    console_.PrintItem(
        std::string_view(reinterpret_cast<const char*>(record.name.data()), record.name.size()),
        Ending::kNewLine);
    console_.Locate(row, 50);
    console_.SetColor(5);
    console_.PrintItem(record.tries, Ending::kNewLine);
    k += 1;
  }

  // Row 50 lies below the scrolling area. The six pieces take 20 cells, columns 35 to 54, and
  // kStay keeps the cursor on the row.
  console_.Locate(50, 35);
  const struct {
    int colour;
    const char* text;
  } menu[] = {{2, "J"}, {1, "ouer/"}, {2, "R"}, {1, "ègles/"}, {2, "Q"}, {1, "uitter"}};
  for (const auto& item : menu) {
    console_.SetColor(item.colour);
    console_.PrintItem(Text(item.text), Ending::kStay);
  }
}

void Game::TuneFoundNumber() {
  Console::ModuleScope scope(console_, ReportModule::kDivers);
  tunes_.TuneFoundNumber(music_host_);
}

void Game::TuneFinale() {
  Console::ModuleScope scope(console_, ReportModule::kDivers);
  tunes_.TuneFinale(music_host_);
}

}  // namespace kelvo
