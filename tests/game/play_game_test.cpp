// Whole games on the headless platform, with the hidden numbers known: the
// menu key is already pending when the menu waits, so the poll count is 1.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <csignal>
#include <filesystem>

#include "scenario.h"

namespace kelvo::testing {
namespace {

using std::chrono::milliseconds;

class PlayGameTest : public Scenario {
 protected:
  PlayGameTest() : secrets_(SecretsAfterSeedOne(RandomGenerator{})) {
    platform_.TypeNow("j");  // pending from the start: read by the first menu wait
  }

  // After the game, q at the next board.
  void QuitAtTheNextBoard() { platform_.TypeWhenIdle("q"); }
  // Finds every number at the first try.
  void FindAllAtOnce() {
    for (int secret : secrets_) TypeTry(secret);
  }
  std::vector<int> secrets_;
};

TEST_F(PlayGameTest, TheDrawsFollowTheGenerator) {
  EXPECT_EQ(secrets_[0], 788);  // 12832451 / 2^24 * 900, from the seed 1
  for (int secret : secrets_) {
    EXPECT_GE(secret, 100);
    EXPECT_LE(secret, 999);
  }
}

TEST_F(PlayGameTest, TheScreenOfAGameLineByLine) {
  const int first = secrets_[0];
  const int wrong = first > 500 ? 500 : 900;
  const char* answer = first > 500 ? "   trop petit " : "   trop grand ";
  TypeTry(wrong);
  platform_.TypeEachWhenIdle(std::to_string(first).substr(0, 2));
  TextScreen after_first(80, 50);
  platform_.WhenIdle([&] { platform_.TypeNow(std::string(1, std::to_string(first)[2])); });
  platform_.WhenIdle([&] {
    after_first = screen();
    platform_.TypeNow("q");
  });
  platform_.TypeWhenIdle(" ");  // the exit prompt
  EXPECT_EQ(Run(), 0);

  const TextScreen& s = after_first;
  ExpectBlankRow(s, 1);
  ExpectText(s, 2, 1, "Encore  5 nombres à trouver.  Essai n° ", 3);
  ExpectText(s, 2, 40, " 1 ", 4);
  ExpectText(s, 2, 43, " >  " + std::to_string(wrong) + answer, 3);
  EXPECT_EQ(s.RowText(2).substr(63), std::string(17, ' '));
  ExpectBlankRow(s, 3);
  ExpectText(s, 4, 1, "Encore  5 nombres à trouver.  Essai n° ", 3);
  ExpectText(s, 4, 40, " 2 ", 4);
  ExpectText(s, 4, 43, " >  " + std::to_string(first), 3);
  ExpectText(s, 4, 50, " BRAVO !", 4);
  for (int row = 5; row <= 10; ++row) ExpectBlankRow(s, row);
  ExpectText(s, 11, 1, "Encore  4 nombres à trouver.  Essai n° ", 3);
  ExpectText(s, 11, 40, " 3 ", 4);
  ExpectText(s, 11, 43, " >  ", 3);
  EXPECT_EQ(s.cursor_row(), 11);
  EXPECT_EQ(s.cursor_column(), 47);
  ExpectBlankRow(s, 50);
}

TEST_F(PlayGameTest, AWholeGameEntersTheTableAndTheNextBoardShowsIt) {
  for (int i = 0; i < 20; ++i) TypeTry(0);  // 000 is a valid try: too small
  TypeTry(7);                               // so is 007
  FindAllAtOnce();
  TextScreen at_prompt(80, 50);
  TimePoint prompt_time{};
  platform_.WhenIdle([&] {
    at_prompt = screen();
    prompt_time = platform_.Now();
    platform_.TypeNow("A");
  });
  platform_.TypeEachWhenIdle("lice\r");
  TextScreen next_board(80, 50);
  platform_.WhenIdle([&] {
    next_board = screen();
    platform_.TypeNow("q");
  });
  EXPECT_EQ(Run(), 0);

  // 26 tries: the output has scrolled within rows 1 to 49.
  std::string rows;
  for (int row = 1; row <= 49; ++row) rows += at_prompt.RowText(row) + "\n";
  EXPECT_NE(rows.find(" 20  >  000   trop petit "), std::string::npos) << rows;
  EXPECT_NE(rows.find(" 21  >  007   trop petit "), std::string::npos) << rows;
  EXPECT_NE(rows.find(Cp437FromUtf8("Encore  1 nombre à trouver.  Essai n°  26  >  ")),
            std::string::npos)
      << rows;
  EXPECT_EQ(at_prompt.cursor_row(), 49);
  ExpectText(at_prompt, 49, 1, "Entrez votre nom : ? ", 4);
  ExpectBlankRow(at_prompt, 48);
  ExpectText(at_prompt, 47, 1, " Bravo ! Vous entrez dans le top  30 ", 4);
  ExpectText(at_prompt, 46, 1, std::string(27, ' ') + "Mission accomplie !", 4);
  for (int row = 41; row <= 45; ++row) ExpectBlankRow(at_prompt, row);
  ExpectBlankRow(at_prompt, 50);

  // The bell before the prompt waited for the finale's last note.
  ASSERT_EQ(platform_.bells().size(), 2u);
  EXPECT_EQ(platform_.bells()[1], prompt_time);
  bool finale_heard = false;
  TimePoint music_end{};
  for (const ToneChange& tone : platform_.tones()) {
    if (tone.time > prompt_time) break;
    if (tone.divisor == 3043) finale_heard = true;  // its G
    if (tone.divisor == 0) music_end = tone.time;
  }
  EXPECT_TRUE(finale_heard);
  EXPECT_LE(music_end, prompt_time);
  EXPECT_GT(music_end, prompt_time - milliseconds(5));

  EXPECT_EQ(ReadScoreFile(), Record("Alice", 26));
  ExpectText(next_board, 8, 2, " 1 ", 1);
  ExpectText(next_board, 8, 15, "Alice               ", 1);
  ExpectText(next_board, 8, 50, " 26 ", 5);
}

// What each screen tells the key source it reads: the intro and the board
// the menu's letters, a game its digits, the name prompt a line, the rules
// and the exit prompt any key, and nothing once the program has ended.
TEST_F(PlayGameTest, EachScreenTellsTheKeySourceWhatItReads) {
  std::vector<KeysRead> seen;
  const auto note_then_type = [&](KeyText key) {
    platform_.WhenIdle([this, &seen, key] {
      seen.push_back(platform_.keys_read());
      platform_.TypeNow(key);
    });
  };
  platform_.RunAt(milliseconds(1), [&] { seen.push_back(platform_.keys_read()); });
  const std::string first = std::to_string(secrets_[0]);
  note_then_type(first.substr(0, 1));
  platform_.TypeEachWhenIdle(first.substr(1));
  for (size_t i = 1; i < secrets_.size(); ++i) TypeTry(secrets_[i]);
  note_then_type("A");  // the name prompt
  platform_.TypeEachWhenIdle("b\r");
  note_then_type("r");  // the board
  note_then_type(" ");  // the rules
  note_then_type("j");  // the board again
  note_then_type("q");  // a game: the stop
  note_then_type(" ");  // the exit prompt
  EXPECT_EQ(Run(), 0);
  seen.push_back(platform_.keys_read());
  EXPECT_EQ(seen, (std::vector<KeysRead>{KeysRead::kMenu, KeysRead::kDigits, KeysRead::kLine,
                                         KeysRead::kMenu, KeysRead::kAnyKey, KeysRead::kMenu,
                                         KeysRead::kDigits, KeysRead::kAnyKey, KeysRead::kNone}));
}

TEST_F(PlayGameTest, OtherKeysAtADigitAreDropped) {
  for (const KeyText& key : {KeyText("Q"), KeyText("a"), KeyText("\r"), KeyText("\b"),
                             SpecialKey(scan::kUp), SpecialKey(scan::kF1), KeyText(" ")}) {
    platform_.TypeWhenIdle(key);
  }
  TypeTry(secrets_[0]);
  platform_.WhenIdle([&] {
    ExpectText(screen(), 2, 43, " >  " + std::to_string(secrets_[0]), 3);
    ExpectText(screen(), 2, 50, " BRAVO !", 4);
    platform_.TypeNow("q");
  });
  platform_.TypeWhenIdle(" ");
  EXPECT_EQ(Run(), 0);
}

TEST_F(PlayGameTest, QAtAnyDigitStopsTheProgramWithTheStopReport) {
  for (int digits_before = 0; digits_before < 3; ++digits_before) {
    HeadlessPlatform platform;
    Program program(platform, platform, platform, platform, MachineFileSystem(), directory_);
    platform.TypeNow("j");
    platform.TypeEachWhenIdle(std::string("123").substr(0, static_cast<size_t>(digits_before)));
    platform.TypeWhenIdle("q");
    std::vector<std::string> rows;
    platform.WhenIdle([&] {
      for (int row = 1; row <= 7; ++row) rows.push_back(program.console().screen().RowText(row));
      platform.TypeNow("x");
    });
    EXPECT_EQ(program.Run(), 0);
    SCOPED_TRACE(digits_before);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1].substr(42, 4 + static_cast<size_t>(digits_before) + 1),
              " >  " + std::string("123").substr(0, static_cast<size_t>(digits_before)) + " ");
    EXPECT_EQ(rows[2], std::string(80, ' '));
    EXPECT_EQ(rows[3].substr(0, 37), "STOP dans module TEST     \x85 l'adresse");
    EXPECT_EQ(rows[4], std::string(80, ' '));
    EXPECT_EQ(rows[5].substr(0, 48),
              Cp437FromUtf8("Appuyez sur une touche pour retourner au système"));
    EXPECT_EQ(ReadScoreFile(), "");
  }
}

// Another program holds the lock on the table when the name is entered:
// the rewrite waits, and a termination signal ends the wait at once, as
// every other wait; without one it gives up after 10 s with error 75. The
// table is untouched either way.
TEST_F(PlayGameTest, AnotherProgramsLockIsWaitedForTenSecondsAndASignalEndsTheWait) {
  const std::string table = Record("Ancien", 40);
  WriteScoreFile(table);
  const int holder = ::open(ScorePath().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, 0}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    HeadlessPlatform platform;
    Program program(platform, platform, platform, platform, MachineFileSystem(), directory_);
    platform.TypeNow("j");
    for (int secret : secrets_) platform.TypeEachWhenIdle(std::to_string(secret));
    TimePoint entered{};
    platform.WhenIdle([&] {
      entered = platform.Now();
      platform.TypeNow("\r");
      if (signal != 0) platform.SignalAt(entered + std::chrono::seconds(2), signal);
    });
    std::string report;
    TimePoint reported{};
    platform.WhenIdle([&] {
      reported = platform.Now();
      for (int row = 1; row <= 50; ++row) report += program.console().screen().RowText(row);
      platform.TypeNow(" ");
    });

    EXPECT_EQ(program.Run(), signal);
    if (signal != 0) {
      EXPECT_EQ(platform.Now(), entered + std::chrono::seconds(2));
    } else {
      // The report comes at 10 s; the exit prompt waits for a key 250 ms on.
      EXPECT_EQ(reported, entered + std::chrono::seconds(10) + milliseconds(250));
      EXPECT_NE(report.find(Cp437FromUtf8("Erreur de chemin d'accès/d'accès au fichier dans module "
                                          "TEST     à l'adresse ")),
                std::string::npos)
          << report;
    }
    EXPECT_EQ(ReadScoreFile(), table);
    EXPECT_FALSE(std::filesystem::exists(directory_ + "/score.new"));
  }
  ::close(holder);
}

class ThresholdTest : public PlayGameTest,
                      public ::testing::WithParamInterface<std::pair<int16_t, bool>> {};

TEST_P(ThresholdTest, AGameEntersOnlyBelowTheThirtiethResult) {
  const auto [thirtieth, enters] = GetParam();
  std::string file;
  for (int i = 1; i <= 29; ++i) file += Record("Ancien", 4);
  file += Record("Trentieme", thirtieth);
  WriteScoreFile(file);
  FindAllAtOnce();  // five tries
  bool asked = false;
  if (enters) {
    platform_.WhenIdle([&] {
      asked = Row(screen().cursor_row()).find("Entrez votre nom") != std::string::npos;
      platform_.TypeNow("\r");
    });
  }
  QuitAtTheNextBoard();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(asked, enters);
  if (enters) {
    EXPECT_EQ(ReadScoreFile(), file.substr(0, 29 * 22) + Record("", 5) + file.substr(29 * 22));
  } else {
    EXPECT_EQ(ReadScoreFile(), file);
  }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, ThresholdTest,
                         ::testing::Values(std::make_pair(int16_t{5}, false),
                                           std::make_pair(int16_t{6}, true),
                                           std::make_pair(int16_t{0}, true),
                                           std::make_pair(int16_t{-3}, false)));

TEST_F(PlayGameTest, AKeyDuringTheLastPauseIsTheFirstCharacterOfTheName) {
  for (size_t i = 0; i + 1 < secrets_.size(); ++i) TypeTry(secrets_[i]);
  const std::string last = std::to_string(secrets_.back());
  platform_.TypeEachWhenIdle(last.substr(0, 2));
  TimePoint last_digit{};
  platform_.WhenIdle([&] {
    last_digit = platform_.Now();
    platform_.TypeNow(last.substr(2));
    platform_.KeyAt(last_digit + std::chrono::seconds(1), "Z");
  });
  platform_.TypeEachWhenIdle("oe\r");
  QuitAtTheNextBoard();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadScoreFile(), Record("Zoe", 5));
}

TEST_F(PlayGameTest, ANameTypedWithGlyphsThatWouldActIsStoredAsShownAndTheBoardStaysWhole) {
  WriteScoreFile(Record("Alice", 9) + Record("Bruno", 12));
  FindAllAtOnce();
  // ○ B o b ♀ ♪ • ○ ♥ ▼ Enter: ♀ would clear the board above the name, ♪
  // would break it onto the next row, • ring and ○ move: those ring here
  // and type nothing; ♥ shows as itself.
  size_t bells_before = 0;
  platform_.WhenIdle([&] {
    bells_before = platform_.bells().size();
    for (char glyph : std::string("\tBob\f\r\a\t\x03\x1f")) {
      platform_.TypeCharacterNow(static_cast<uint8_t>(glyph));
    }
    platform_.TypeNow("\r");
  });
  TextScreen next_board(80, 50);
  platform_.WhenIdle([&] {
    next_board = screen();
    platform_.TypeNow("q");
  });
  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(platform_.bells().size() - bells_before, 6u);
  EXPECT_EQ(ReadScoreFile(), Record("Bob\x03", 5) + Record("Alice", 9) + Record("Bruno", 12));
  ExpectText(next_board, 1, 25, "M E I L L E U R S   S C O R E S ", 2);
  ExpectText(next_board, 5, 15, "N O M ", 3);
  ExpectText(next_board, 8, 15, "Bob♥                ", 1);
  ExpectText(next_board, 8, 50, " 5 ", 5);
  ExpectText(next_board, 9, 15, "Alice               ", 1);
  ExpectText(next_board, 10, 15, "Bruno               ", 1);
  ExpectText(next_board, 10, 50, " 12 ", 5);
}

TEST_F(PlayGameTest, ASecondGameStartsAgainFromTryOne) {
  FindAllAtOnce();
  platform_.TypeWhenIdle("\r");  // an empty name
  platform_.TypeWhenIdle("j");
  platform_.WhenIdle([&] {
    ExpectText(screen(), 2, 1, "Encore  5 nombres à trouver.  Essai n° ", 3);
    ExpectText(screen(), 2, 40, " 1 ", 4);
    platform_.TypeNow("q");
  });
  platform_.TypeWhenIdle(" ");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadScoreFile(), Record("", 5));
}

}  // namespace
}  // namespace kelvo::testing

namespace kelvo::testing {
namespace {

// How long the tone that starts at tones[i] sounds.
TimePoint Sounds(const std::vector<ToneChange>& tones, size_t i) {
  return tones.at(i + 1).time - tones.at(i).time;
}

TEST_F(PlayGameTest, AfterTheFirstFinaleTheIntroTunePlaysAtTempo180) {
  FindAllAtOnce();
  platform_.TypeWhenIdle("\r");
  QuitAtTheNextBoard();
  EXPECT_EQ(Run(), 0);
  const std::vector<ToneChange>& tones = platform_.tones();
  // Every start of the short tune: an E whose last sounding tone before it
  // was not the tune's D#.
  std::vector<size_t> starts;
  uint16_t last_sounding = 0;
  for (size_t i = 0; i + 1 < tones.size(); ++i) {
    const uint16_t divisor = tones[i].divisor;
    if (divisor == 0 || divisor == 18) continue;  // silence and gaps
    if (divisor == 1810 && last_sounding != 1918) starts.push_back(i);
    last_sounding = divisor;
  }
  // The intro, four found numbers, and the intro after the game.
  ASSERT_EQ(starts.size(), 6u);
  const TimePoint tick_slack = milliseconds(1);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_LT(std::chrono::abs(Sounds(tones, starts[k]) - MusicTicks(130)), tick_slack) << k;
  }
  EXPECT_LT(std::chrono::abs(Sounds(tones, starts[5]) - MusicTicks(85)), tick_slack);
}

}  // namespace
}  // namespace kelvo::testing
