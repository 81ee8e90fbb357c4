// A thousand games with random key streams: after each, the program has
// ended cleanly, the score file has grown by exactly one whole record for a
// game that entered the table and by nothing otherwise, and memory has not
// grown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "console/cp437.h"
#include "game/program.h"
#include "scores/posix/posix_file_system.h"
#include "support/headless_platform.h"

namespace kelvo::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasureMemory = false;  // the sanitizer's quarantine grows on its own
#else
constexpr bool kMeasureMemory = true;
#endif

long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

uintmax_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Plays one run of the program from the intro to its end, choosing random
// keys from what the screen shows at each wait.
class RandomPlayer {
 public:
  RandomPlayer(HeadlessPlatform& platform, Program& program, std::mt19937& random)
      : platform_(platform), program_(program), random_(random) {}

  // Queues the player's first action; each action queues the next.
  void Begin() { Next(); }

  bool reached_name() const { return reached_name_; }
  bool name_entered() const { return name_entered_; }
  bool ended_at_board() const { return ended_at_board_; }

 private:
  void Next() {
    platform_.WhenIdle([this] {
      Act();
      Next();
    });
  }

  int Chance(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  const TextScreen& screen() { return program_.console().screen(); }
  bool CursorRowHas(std::string_view utf8) {
    return screen().RowText(screen().cursor_row()).find(Cp437FromUtf8(utf8)) != std::string::npos;
  }

  void Type(KeyText key) { platform_.TypeNow(std::move(key)); }

  KeyText JunkKey() {
    static const KeyText junk[] = {"Q", "a",   "\r",           "\b",           "\x1b",
                                   " ", "\t",  SpecialKey(72), SpecialKey(59), SpecialKey(83),
                                   "",  "\x03"};
    return junk[Chance(static_cast<int>(std::size(junk)))];
  }

  KeyText EditingKey() {
    static const KeyText keys[] = {"\b",
                                   "\t",
                                   "\x1b",
                                   "\x05",
                                   "\x0b",
                                   "\x0e",
                                   "\x12",
                                   "\x02",
                                   "\x06",
                                   "\x1d",
                                   "\x1c",
                                   "\x0a",
                                   "\x14",
                                   "\x07",
                                   "\x0c",
                                   SpecialKey(75),
                                   SpecialKey(77),
                                   SpecialKey(71),
                                   SpecialKey(79),
                                   SpecialKey(82),
                                   SpecialKey(83),
                                   SpecialKey(115),
                                   SpecialKey(116),
                                   SpecialKey(117),
                                   SpecialKey(72),
                                   SpecialKey(59),
                                   SpecialKey(134),
                                   "\"",
                                   ",",
                                   "\x82"};
    return keys[Chance(static_cast<int>(std::size(keys)))];
  }

  void Act() {
    if (in_name_) return ActOnName();
    if (CursorRowHas("Appuyez sur une touche")) return Type(Chance(2) ? " " : "\x03");
    if (screen().rows() == 50 && screen().cursor_row() == 50) return ActOnBoard();
    if (screen().rows() == 25 && CursorRowHas("presser une touche")) {
      return Type("x");
    }
    if (CursorRowHas("Entrez votre nom")) {
      reached_name_ = true;
      in_name_ = true;
      return ActOnName();
    }
    ActOnDigit();
  }

  void ActOnBoard() {
    if (played_) {
      ended_at_board_ = true;
      return Type(Chance(4) == 0 ? "Q" : "q");
    }
    switch (Chance(10)) {
      case 0:
        return Type(JunkKey());
      case 1:
        return Type("r");
      default:
        played_ = true;
        // A menu key after a random wait: a new seed every game.
        platform_.KeyAt(platform_.Now() + std::chrono::microseconds(Chance(5'000'000)),
                        Chance(2) ? "j" : "J");
    }
  }

  void ActOnDigit() {
    const int roll = Chance(400);
    if (roll == 0) return Type("q");  // stops the program
    if (roll < 40) return Type(JunkKey());
    if (digits_.empty()) {
      // The number now sought is in the generator's state, drawn last.
      const float r = static_cast<float>(program_.random().state()) / 16777216.0f;
      const int secret = 100 + static_cast<int>(std::floor(r * 100.0f * 9.0f));
      const int guess = Chance(3) == 0 ? secret : Chance(1000);
      char text[12];
      std::snprintf(text, sizeof text, "%03d", guess);
      digits_ = text;
    }
    Type(digits_.substr(0, 1));
    digits_.erase(0, 1);
  }

  void ActOnName() {
    const int roll = Chance(100);
    if (roll == 0) {
      in_name_ = false;
      return Type("\x03");  // the break: no record
    }
    if (roll < 8 || typed_ > 300) {
      typed_ = 0;
      if (CursorRowHas("Recommencer")) return Type("\r");
      // Enter; the line may still be rejected by a comma or a quote, in
      // which case the prompt comes again.
      return TypeEnter();
    }
    ++typed_;
    if (roll < 40) return Type(EditingKey());
    Type(std::string(1, static_cast<char>(' ' + Chance(95))));
  }

  void TypeEnter() {
    Type("\r");
    platform_.WhenIdle([this] {
      // After Enter: either the prompt again, or the game is over.
      const bool again = CursorRowHas("Entrez votre nom");
      if (!again) {
        in_name_ = false;
        name_entered_ = true;
      }
      Act();
    });
  }

  HeadlessPlatform& platform_;
  Program& program_;
  std::mt19937& random_;
  std::string digits_;
  bool played_ = false;
  bool in_name_ = false;
  bool reached_name_ = false;
  bool name_entered_ = false;
  bool ended_at_board_ = false;
  int typed_ = 0;
};

TEST(Soak, AThousandRandomGames) {
  char path[] = "/tmp/kelvo-soak-XXXXXX";
  ASSERT_NE(mkdtemp(path), nullptr);
  const std::string directory = path;
  const std::string score_file = directory + "/score.wou";
  std::mt19937 random(20261223);

  long memory_after_warm_up = 0;
  int entered = 0;
  for (int game = 1; game <= 1000; ++game) {
    const uintmax_t before = FileSize(score_file);
    HeadlessPlatform platform;
    Program program(platform, platform, platform, platform, MachineFileSystem(), directory);
    RandomPlayer player(platform, program, random);
    player.Begin();
    int signal = -1;
    ASSERT_NO_THROW(signal = program.Run()) << "game " << game;
    ASSERT_EQ(signal, 0) << "game " << game;
    const uintmax_t after = FileSize(score_file);
    ASSERT_EQ(after % 22, 0u) << "game " << game;
    const bool should_grow = player.name_entered() && player.ended_at_board();
    ASSERT_EQ(after, before + (should_grow ? 22u : 0u))
        << "game " << game << " reached the name " << player.reached_name();
    entered += should_grow ? 1 : 0;
    if (game == 100) memory_after_warm_up = ResidentKilobytes();
  }
  std::printf("%d games of 1000 entered the table; %ju records\n", entered,
              FileSize(score_file) / 22);
  EXPECT_GT(entered, 30);  // the table filled up and kept taking good games
  if (kMeasureMemory) {
    EXPECT_LT(ResidentKilobytes() - memory_after_warm_up, 4096) << "kB grown after the warm-up";
  }
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace kelvo::testing
