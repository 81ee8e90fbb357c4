// One game: five hidden numbers of three digits, found try by try; the
// output runs on from line to line and scrolls within rows 1 to 49.
#include <cmath>
#include <string>

#include "console/cp437_text.h"
#include "game/game.h"

namespace kelvo {
namespace {
constexpr float kNumbersPerGame = 5;
constexpr int kDigitsPerTry = 3;
constexpr std::string_view kTryKeys = "0123456789q";
constexpr int16_t kBoardSize = 30;
}  // namespace

// The count of tries runs on through all five numbers, so the result is the game's total and lower
// is better. entry_threshold is read here but not changed.
void Game::PlayGame(float& entry_threshold) {
  const Console::KeysScope digits(console_, KeysRead::kDigits);
  console_.ClearScreen();
  console_.SetTextMode(80, 50);
  console_.Beep();
  float tries = 0;

  for (float n = 1; n <= kNumbersPerGame; n += 1) {
    const float smallest = std::pow(10.0f, 2.0f);
    // RandomUnit is below 1, so span stays below 900 and secret is a whole number from 100 to 999:
    // 0.5 gives 450, then 550.
    const float span = random_.RandomUnit() * smallest * 9.0f;
    const float secret = smallest + std::floor(span);
    float guess = 0;
    do {
      tries += 1;
      ShowPrompt(n, tries);
      guess = 0;
      for (int position = 1; position <= kDigitsPerTry; ++position) {
        const KeyText key = ReadDigitKey();
        // The q must leave the game here, because the arithmetic below holds for digits alone.
        if (key == "q") console_.StopProgram();
        console_.PrintItem(key, Ending::kStay);
        // Keys 4, 0, 7 build 4, 40, 407. Whole numbers this small are exact in a float, so the
        // comparisons with secret, equality included, are exact too.
        guess = guess * 10 + static_cast<float>(key[0] - '0');
      }
      if (guess > secret) {
        console_.PrintItem("   trop grand ", Ending::kNewLine);
      } else if (guess < secret) {
        console_.PrintItem("   trop petit ", Ending::kNewLine);
      }
    } while (guess != secret);

    console_.SetColor(4);
    console_.PrintItem(" BRAVO !", Ending::kNewLine);
    if (n < kNumbersPerGame) {
      TuneFoundNumber();
    } else {
      TuneFinale();
    }
    divers_.BlankLines(5);
  }

  console_.PrintItem(std::string(27, ' ') + "Mission accomplie !", Ending::kNewLine);
  console_.Pause(3);
  // The test is strict: a total equal to the threshold does not enter the table.
  if (entry_threshold > tries) {
    console_.PrintItem(" Bravo ! Vous entrez dans le top ", Ending::kStay);
    console_.PrintItem(kBoardSize, Ending::kNewLine);
    console_.PrintItem("", Ending::kNewLine);
    console_.Beep();
    const std::string name = console_.InputLine("Entrez votre nom : ");
    if (const int code = scores_.RewriteScoreTable(name, tries); code != 0) {
      console_.RaiseError(code);
    }
  }
}

void Game::ShowPrompt(float n, float tries) {
  console_.PrintItem("", Ending::kNewLine);
  console_.SetColor(3);
  console_.PrintItem("Encore ", Ending::kStay);
  // Includes the number being sought: n = 1 gives 5, and n = 5 gives 1, which drops the plural s.
  const float left = 6 - n;
  console_.PrintItem(left, Ending::kStay);
  console_.PrintItem("nombre", Ending::kStay);
  if (left > 1) console_.PrintItem("s", Ending::kStay);
  console_.PrintItem(Text(" à trouver. "), Ending::kStay);
  console_.SetColor(3);
  console_.PrintItem(Text(" Essai n° "), Ending::kStay);
  console_.SetColor(4);
  console_.PrintItem(tries, Ending::kStay);
  console_.SetColor(3);
  console_.PrintItem(" >  ", Ending::kStay);
}

// Polls first and sleeps when nothing is there, so a key typed ahead is used without waiting.
// Refused keys are dropped without an echo, a capital Q among them.
KeyText Game::ReadDigitKey() {
  for (;;) {
    KeyText key = console_.PollKey();
    if (key.empty()) {
      console_.WaitForKey();  // sleep instead of spinning until a key comes
      continue;
    }
    if (key.size() == 1 && key[0] != '\0' && kTryKeys.find(key[0]) != std::string_view::npos) {
      return key;
    }
  }
}

}  // namespace kelvo
