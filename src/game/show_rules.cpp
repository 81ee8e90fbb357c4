// The rules screen, 40 x 25, with its two slow banners and the final wait
// for a key, which stays pending for the menu.
#include "console/cp437_text.h"
#include "game/game.h"

namespace kelvo {

// The 5 and the 3 in the text are literals of this method, so they do not follow a change of the
// game's rules made elsewhere.
void Game::ShowRules() {
  // Held until the method returns, so kAnyKey covers the slow banners as well as the final Pause.
  const Console::KeysScope any_key(console_, KeysRead::kAnyKey);
  console_.SetTextMode(40, 25);
  console_.ClearScreen();
  divers_.SpacedBanner(Text("Règles"), 5, 10, 5, kNo);
  divers_.SpacedBanner("du jeu", 5, 23, 5, kYes);
  divers_.BlankLines(5);

  console_.SetColor(4);
  // Only literals with accented letters need Text: plain ASCII has the same bytes in UTF-8 and
  // code page 437. The two text pieces alone take 23 + 28 characters, so this sentence runs past
  // one 40-column row.
  console_.PrintItem(Text("Il s'agit de découvrir "), Ending::kStay);
  console_.PrintItem(int16_t{5}, Ending::kStay);
  console_.PrintItem(Text(" nombres cachés en dépensant"), Ending::kNewLine);
  console_.PrintItem("le moins d'essais possibles.", Ending::kNewLine);
  console_.PrintItem("", Ending::kNewLine);
  console_.PrintItem(" Les nombres sont des entiers de ", Ending::kStay);
  console_.PrintItem(int16_t{3}, Ending::kStay);
  console_.PrintItem(" chiffres", Ending::kNewLine);
  console_.PrintItem("", Ending::kNewLine);
  console_.PrintItem(" plus petit, ou plus grand", Ending::kNewLine);
  console_.PrintItem("seront mes seules indications", Ending::kNewLine);
  console_.PrintItem("", Ending::kNewLine);

  divers_.SpacedBanner("BONNE CHANCE", 23, 12, 3, kYes);
  console_.Locate(25, 10);
  console_.SetColor(4);
  // Row 25 is the screen's last, so the item ends with kStay rather than a new line.
  console_.PrintItem(" presser une touche", Ending::kStay);
  console_.Pause(0);
}

}  // namespace kelvo
