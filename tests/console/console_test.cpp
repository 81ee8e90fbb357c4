// The console's operations on the headless platform: the line-fit rule,
// refusals, pauses in PC clock ticks, the key queue and the reports.
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "console/cp437.h"
#include "no_music.h"
#include "support/headless_platform.h"

namespace kelvo {
namespace {

using testing::HeadlessPlatform;
using testing::NoMusic;
using testing::PcTicks;

// Each test gets a fresh console on a headless platform whose clock the tests read and compare
// exactly. Input is scripted before the call under test, because that call returns, or throws
// ProgramEnd, only when its wait is over; whatever must be seen in the middle of a wait is read in
// a WhenIdle callback.
class ConsoleTest : public ::testing::Test {
 protected:
  // The one platform stands in for the display, the keys and the clock, so a scripted key and the
  // time it arrives share one timeline.
  ConsoleTest() : console_(platform_, platform_, platform_, music_) {}

  // Rows count from 1 and hold one CP437 byte per cell, so column c is at index c - 1 and expected
  // accents must go through Cp437FromUtf8 first.
  std::string Row(int row) { return console_.screen().RowText(row); }
  // Runs body, which must end the program, and returns how it ended.
  template <typename F>
  ProgramEnd ExpectEnd(F body) {
    try {
      body();
    } catch (const ProgramEnd& end) {
      return end;
    }
    // A non-fatal failure, since FAIL() cannot be used in a function that returns a value; the
    // caller goes on with an empty ProgramEnd.
    ADD_FAILURE() << "the program did not end";
    return {};
  }
  // Runs body, which must raise a report from the top of the screen, and
  // returns the report's row as the exit prompt shows it.
  template <typename F>
  std::string ReportRow(F body) {
    std::string report;
    // The row has to be read while the prompt waits, because the end of the program may change the
    // mode and clear the screen. From the top of the screen the report leaves row 1 blank and
    // stands in row 2; the key then answers the prompt.
    platform_.WhenIdle([&] {
      report = Row(2);
      platform_.TypeNow("y");
    });
    ExpectEnd(body);
    return report;
  }

  // Declared before console_, which is built on the platform and the music, so both are
  // constructed first and destroyed last.
  HeadlessPlatform platform_;
  NoMusic music_;
  Console console_;
};

TEST_F(ConsoleTest, ItemsThatDoNotFitStartOnTheNextLine) {
  console_.SetTextMode(40, 25);
  console_.PrintItem(Cp437FromUtf8("Il s'agit de découvrir "), Ending::kStay);
  console_.PrintItem(int16_t{5}, Ending::kStay);
  // The text takes columns 1 to 23 and the number three more, a space on either side of its digit,
  // which leaves the cursor at 27. The next item has 28 characters and only 14 columns remain, so
  // it moves whole to row 2.
  EXPECT_EQ(console_.screen().cursor_column(), 27);
  console_.PrintItem(Cp437FromUtf8(" nombres cachés en dépensant"), Ending::kNewLine);
  EXPECT_EQ(Row(1).substr(22, 4), "  5 ");
  EXPECT_EQ(Row(2).substr(0, 28), Cp437FromUtf8(" nombres cachés en dépensant"));
  EXPECT_EQ(console_.screen().cursor_row(), 3);
  EXPECT_EQ(console_.screen().cursor_column(), 1);
}

// An item stays on the line when column + length - 1 is at most 40: from column 30, 11 characters
// end at 40 and stay, 12 would end at 41 and move. Column 41 is the cursor's place after a full
// line, the wrap being put off until something more is printed. The 45 characters fill row 2 and
// leave 5 in row 3, cursor at column 6.
TEST_F(ConsoleTest, LineFitCases) {
  const struct {
    int column;
    int length;
    Ending ending;
    int first_row, first_column;  // where the item's first character lands
    int cursor_row, cursor_column;
  } cases[] = {
      {1, 40, Ending::kNewLine, 1, 1, 2, 1},  // exactly a line, then newline: no empty row
      {30, 45, Ending::kStay, 2, 1, 3, 6},    // longer than a line: fresh line, wraps
      {30, 11, Ending::kStay, 1, 30, 1, 41},  // fits exactly
      {30, 12, Ending::kStay, 2, 1, 2, 13},   // one too many
      {1, 0, Ending::kStay, 1, 1, 1, 1},      // the empty text always fits
      {41, 0, Ending::kStay, 1, 41, 1, 41},   // even on a full line
      {41, 1, Ending::kStay, 2, 1, 2, 2},     // a full line moves any real item
  };
  for (const auto& c : cases) {
    TextScreen& screen = const_cast<TextScreen&>(console_.screen());
    console_.SetTextMode(40, 25);
    // Needed from the second case on: setting the mode already in force changes nothing, so the
    // last case's text and cursor would remain.
    console_.ClearScreen();
    // Locate refuses column 41, so only printing a full row can put the cursor there.
    if (c.column > 40) {
      console_.PrintItem(std::string(40, '-'), Ending::kStay);
    } else {
      console_.Locate(1, c.column);
    }
    console_.PrintItem(std::string(static_cast<size_t>(c.length), 'x'), c.ending);
    SCOPED_TRACE(::testing::Message() << "column " << c.column << " length " << c.length);
    if (c.length > 0) {
      EXPECT_EQ(screen.At(c.first_row, c.first_column).glyph, 'x');
    }
    EXPECT_EQ(screen.cursor_row(), c.cursor_row);
    EXPECT_EQ(screen.cursor_column(), c.cursor_column);
  }
}

TEST_F(ConsoleTest, TheBottomRowIsWrittenAfterLocateAndScrollsOnlyOnNewline) {
  console_.SetTextMode(80, 50);
  console_.Locate(49, 1);
  console_.PrintItem("area", Ending::kStay);
  console_.Locate(50, 35);
  console_.PrintItem("menu", Ending::kStay);
  EXPECT_EQ(Row(49).substr(0, 4), "area");
  EXPECT_EQ(Row(50).substr(34, 4), "menu");
  console_.PrintItem("!", Ending::kNewLine);
  // The newline on the bottom row scrolls the rows above it and leaves row 50 in place: "area"
  // goes from 49 to 48, "menu!" stays, and the cursor lands on row 49, not 50.
  EXPECT_EQ(Row(48).substr(0, 4), "area");
  EXPECT_EQ(Row(50).substr(34, 5), "menu!");
  EXPECT_EQ(console_.screen().cursor_row(), 49);
  EXPECT_EQ(console_.screen().cursor_column(), 1);
}

TEST_F(ConsoleTest, SetTextModeToTheCurrentModeChangesNothing) {
  console_.SetTextMode(80, 50);
  console_.Locate(7, 9);
  console_.PrintItem("kept", Ending::kStay);
  console_.SetTextMode(80, 50);
  EXPECT_EQ(Row(7).substr(8, 4), "kept");
  // Column 9 plus four characters: the cursor is kept as well as the text. A real change of mode,
  // below, blanks the screen and sends the cursor home.
  EXPECT_EQ(console_.screen().cursor_column(), 13);
  console_.SetTextMode(40, 25);
  EXPECT_EQ(console_.screen().columns(), 40);
  EXPECT_EQ(Row(7), std::string(40, ' '));
  EXPECT_EQ(console_.screen().cursor_row(), 1);
}

TEST_F(ConsoleTest, ControlBytesAct) {
  console_.SetTextMode(40, 25);
  // The literal is split because "\x0Be" would be read as one hexadecimal escape. The tab takes
  // "c" to column 9, the newline puts "d" in row 2, and 0x0B sends the cursor home without
  // clearing, so "e" replaces "a".
  console_.PrintItem(
      "ab\tc\nd\x0B"
      "e",
      Ending::kStay);
  EXPECT_EQ(Row(1).substr(0, 10), "eb      c ");
  EXPECT_EQ(Row(2).substr(0, 1), "d");
  console_.PrintItem("\x0C", Ending::kStay);
  EXPECT_EQ(Row(1), std::string(40, ' '));
  console_.PrintItem("\x01\x7F\x1Bz", Ending::kStay);  // shown as glyphs
  EXPECT_EQ(Row(1).substr(0, 4), "\x01\x7F\x1Bz");
}

TEST_F(ConsoleTest, RefusedArgumentsEndWithTheErrorReport) {
  const struct {
    const char* what;
    std::function<void(Console&)> call;
  } cases[] = {
      {"row 0", [](Console& c) { c.Locate(0, 1); }},
      {"row beyond", [](Console& c) { c.Locate(26, 1); }},
      {"column 0", [](Console& c) { c.Locate(1, 0); }},
      {"column beyond", [](Console& c) { c.Locate(1, 41); }},
      {"colour 32", [](Console& c) { c.SetColor(32); }},
      {"colour -1", [](Console& c) { c.SetColor(-1); }},
      {"mode 80 x 43", [](Console& c) { c.SetTextMode(80, 43); }},
  };
  for (const auto& c : cases) {
    // A refusal ends the program, so each case has a console of its own.
    HeadlessPlatform platform;
    NoMusic music;
    Console console(platform, platform, platform, music);
    console.SetTextMode(40, 25);
    std::string report;
    platform.WhenIdle([&] {
      report = console.screen().RowText(2);
      platform.TypeNow("x");
    });
    const auto end = ExpectEnd([&] { c.call(console); });
    EXPECT_EQ(end.signal, 0) << c.what;
    // The report is longer than the 40 columns, so row 2 holds only its start, up to the "T" of
    // TEST; the expected text is cut at the same place.
    EXPECT_EQ(
        report,
        Cp437FromUtf8("Appel de fonction interdit dans module TEST     à l'adresse").substr(0, 40))
        << c.what;
  }
}

// The PC clock ticks about 18.2 times a second and a pause lasts the nearest whole number of
// ticks: 3 s is 54.6, hence 55, while 2 s is 36.4, hence 36.
TEST_F(ConsoleTest, PausesLastTheirPcClockTicks) {
  const struct {
    int seconds;
    int ticks;
  } cases[] = {{1, 18}, {2, 36}, {3, 55}, {4, 73}, {5, 91}, {9, 164}};
  for (const auto& c : cases) {
    const TimePoint start = platform_.Now();
    console_.Pause(c.seconds);
    EXPECT_EQ(platform_.Now() - start, PcTicks(c.ticks)) << c.seconds << " s";
  }
}

TEST_F(ConsoleTest, AKeyEndsAPauseAndStaysPending) {
  const TimePoint start = platform_.Now();
  platform_.KeyAt(start + std::chrono::milliseconds(300), "j");
  console_.Pause(2);
  EXPECT_EQ(platform_.Now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(console_.PollKey(), "j");
  // The second poll shows that the key was queued once, not once for the pause and again for the
  // poll.
  EXPECT_EQ(console_.PollKey(), "");
}

TEST_F(ConsoleTest, KeysTypedBeforeAPauseDoNotEndIt) {
  platform_.TypeNow("a");
  const TimePoint start = platform_.Now();
  console_.Pause(1);
  EXPECT_EQ(platform_.Now() - start, PcTicks(18));
  EXPECT_EQ(console_.PollKey(), "a");
}

// Pause(0) has no deadline. The keys already waiting neither end it nor get lost, and the new one
// joins the queue behind them.
TEST_F(ConsoleTest, PauseZeroWaitsForANewKeyHoweverManyAreWaiting) {
  platform_.TypeNow("a");
  platform_.TypeNow("b");
  platform_.KeyAt(std::chrono::seconds(100), SpecialKey(scan::kUp));
  console_.Pause(0);
  EXPECT_EQ(platform_.Now(), std::chrono::seconds(100));
  EXPECT_EQ(console_.PendingKeys(), (std::vector<KeyText>{"a", "b", SpecialKey(72)}));
}

// An empty text is a key press that has no code: it wakes the wait but adds nothing to the queue.
TEST_F(ConsoleTest, AKeyWithoutACodeEndsAPauseAndLeavesNothing) {
  platform_.KeyAt(std::chrono::milliseconds(100), "");
  console_.Pause(1);
  EXPECT_EQ(platform_.Now(), std::chrono::milliseconds(100));
  EXPECT_EQ(console_.PollKey(), "");
}

TEST_F(ConsoleTest, CtrlCOutsideTheLineInputIsTheBreakRequestThatTheNextWaitActsOn) {
  console_.SetTextMode(40, 25);
  console_.PrintItem("Essai", Ending::kStay);
  platform_.TypeNow("7");
  platform_.KeyAt(std::chrono::milliseconds(100), "\x03");
  platform_.KeyAt(std::chrono::milliseconds(100), "8");
  std::string rows;
  TimePoint prompt_time{};
  platform_.WhenIdle([&] {
    rows = Row(1) + Row(2);
    prompt_time = platform_.Now();
    platform_.TypeNow("y");
  });
  ExpectEnd([&] { console_.Pause(0); });
  // The pause ended at once: "*Rupture*" at the cursor, the keys dropped.
  EXPECT_EQ(rows.substr(0, 14), "Essai*Rupture*");
  // rows joins two rows of 40, so index 40 is the first column of row 2, where the exit prompt
  // begins.
  EXPECT_EQ(rows.substr(40, 20), "Appuyez sur une touc");
  EXPECT_LT(prompt_time, std::chrono::milliseconds(100) + std::chrono::seconds(1));
  EXPECT_FALSE(console_.break_requested());
  EXPECT_TRUE(console_.PendingKeys().empty());
}

TEST_F(ConsoleTest, CtrlCTakenByAPollIsLeftForTheNextWait) {
  platform_.TypeNow("\x03");
  platform_.TypeNow("a");
  // The poll steps over the Ctrl-C, recording it as a break request, and returns the key behind
  // it.
  EXPECT_EQ(console_.PollKey(), "a");  // no wait: the request stays
  EXPECT_TRUE(console_.break_requested());
  platform_.WhenIdle([&] { platform_.TypeNow("y"); });
  ExpectEnd([&] { console_.WaitForKey(); });
  // Can be read after the end here, since the test never leaves the start mode and the screen
  // keeps its text.
  EXPECT_NE(Row(1).find("*Rupture*"), std::string::npos);
}

TEST_F(ConsoleTest, ACharacterTypedWithTheByteOfCtrlCIsAKeyNotTheBreak) {
  // The key's text is the same byte that Ctrl-C gives, so the byte alone must not decide what is a
  // break.
  platform_.CharacterAt(std::chrono::milliseconds(100), 3);  // ♥
  console_.Pause(1);
  EXPECT_EQ(platform_.Now(), std::chrono::milliseconds(100));  // any key ends a pause
  EXPECT_FALSE(console_.break_requested());
  EXPECT_EQ(console_.PollKey(), "\x03");
}

TEST_F(ConsoleTest, PollKeyReturnsKeysInOrder) {
  EXPECT_EQ(console_.PollKey(), "");
  platform_.TypeNow(SpecialKey(scan::kUp));
  platform_.TypeNow("q");
  // A special key is a zero byte followed by its scan code, 72 or "H" for the up arrow; the
  // explicit length keeps the zero from ending the string.
  EXPECT_EQ(console_.PollKey(), std::string("\0H", 2));
  EXPECT_EQ(console_.PollKey(), "q");
}

TEST_F(ConsoleTest, StopReportLines) {
  console_.SetTextMode(80, 50);
  console_.PrintItem("Essai", Ending::kStay);
  platform_.TypeNow("x");  // typed before the prompt: it must not end the wait
  std::vector<std::string> rows;
  platform_.WhenIdle([&] {
    for (int row = 1; row <= 5; ++row) rows.push_back(Row(row));
    platform_.TypeNow("y");
  });
  ExpectEnd([&] { console_.StopProgram(); });
  // Fatal, because the lines below index rows: had the early "x" ended the wait, the callback
  // might not have run and rows would be empty.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].substr(0, 5), "Essai");
  EXPECT_EQ(rows[1], std::string(80, ' '));
  // The module's name is padded to eight characters before the space that follows; 0x85 is "à" in
  // CP437.
  EXPECT_EQ(rows[2].substr(0, 37), "STOP dans module TEST     \x85 l'adresse");
  EXPECT_EQ(rows[3], std::string(80, ' '));
  EXPECT_EQ(rows[4].substr(0, 48),
            Cp437FromUtf8("Appuyez sur une touche pour retourner au système"));
  EXPECT_EQ(console_.screen().columns(), 80);
  EXPECT_EQ(console_.screen().rows(), 25);  // back in the start mode
}

TEST_F(ConsoleTest, ReportAddressNamesTheCallSiteByItsPathInsideTheSourceTree) {
  // The address ends the report, so the row must be wide enough to hold the whole line.
  console_.SetTextMode(80, 50);
  int line = 0;
  const std::string report = ReportRow([&] {
    // The call must stay on the very next line: the report's address is made from the line that
    // calls RaiseError.
    line = __LINE__ + 1;
    console_.RaiseError(61);
  });
  // The same address in every checkout of the tree, whatever its folder.
  const std::string address = ReportAddress({"tests/console/console_test.cpp", line});
  // Takes the last address.size() characters before the row's trailing blanks. If the last
  // non-blank is at index 49 and the address has 9 characters, the comparison starts at 41.
  EXPECT_EQ(report.substr(report.find_last_not_of(' ') + 1 - address.size(), address.size()),
            address)
      << report;
}

TEST_F(ConsoleTest, ModuleScopeNamesDiversInReports) {
  console_.SetTextMode(40, 25);
  const std::string report = ReportRow([&] {
    // The report is written while the scope is alive, before the exception unwinds it, so it names
    // DIVERS and not TEST.
    Console::ModuleScope scope(console_, ReportModule::kDivers);
    console_.RaiseError(61);
  });
  EXPECT_EQ(report.substr(0, 33), Cp437FromUtf8("Disque saturé dans module DIVERS "));
}

TEST(ConsoleReportTest, EachErrorCodeReportsItsFrenchText) {
  const struct {
    int code;
    const char* text;  // UTF-8
  } cases[] = {
      {5, "Appel de fonction interdit"}, {7, "Mémoire insuffisante"},
      {13, "Types incompatibles"},       {61, "Disque saturé"},
      {67, "Trop de fichiers"},          {75, "Erreur de chemin d'accès/d'accès au fichier"},
  };
  for (const auto& c : cases) {
    HeadlessPlatform platform;
    NoMusic music;
    Console console(platform, platform, platform, music);
    std::string report;
    platform.WhenIdle([&] {
      report = console.screen().RowText(2);
      platform.TypeNow("y");
    });
    try {
      console.RaiseError(c.code);
    } catch (const ProgramEnd&) {
    }
    // Compares what precedes the module's name. Were that part missing, find would give npos and
    // the whole row would be compared, which fails. The longest text needs 61 columns with its
    // module, so the mode is left as it starts.
    EXPECT_EQ(report.substr(0, report.find(" dans module TEST ")), Cp437FromUtf8(c.text)) << c.code;
  }
}

// A code without a text of its own still gives a report and ends the program in the usual way.
TEST_F(ConsoleTest, UnknownCodesHaveTheirOwnText) {
  console_.SetTextMode(80, 25);
  std::string report;
  platform_.WhenIdle([&] {
    report = Row(2);
    platform_.TypeNow("y");
  });
  ExpectEnd([&] { console_.RaiseError(99); });
  EXPECT_EQ(report.substr(0, 21), "Erreur non imprimable");
}

// No key is scripted to answer a prompt: the signal ends even an endless pause at once, and its
// number travels in ProgramEnd, where an ordinary end carries 0.
TEST_F(ConsoleTest, ATerminationSignalEndsAWait) {
  platform_.SignalAt(std::chrono::seconds(5), 15);
  const auto end = ExpectEnd([&] { console_.Pause(0); });
  EXPECT_EQ(end.signal, 15);
  EXPECT_EQ(platform_.Now(), std::chrono::seconds(5));
}

// The wait for a view that fits happens inside SetTextMode itself. An ordinary key does not end
// it; Ctrl-C does, with no exit prompt to answer.
TEST_F(ConsoleTest, CtrlCWhileTheViewIsTooSmallEndsTheProgram) {
  platform_.SetFits(false);
  platform_.KeyAt(std::chrono::seconds(1), "j");
  platform_.KeyAt(std::chrono::seconds(2), "\x03");
  const auto end = ExpectEnd([&] { console_.SetTextMode(80, 50); });
  EXPECT_EQ(end.signal, 0);
}

TEST_F(ConsoleTest, TheProgramWaitsWhileTheViewIsTooSmallAndKeepsKeys) {
  platform_.SetFits(false);
  platform_.KeyAt(std::chrono::seconds(1), "j");
  platform_.RunAt(std::chrono::seconds(3), [&] {
    platform_.SetFits(true);
    // The console is asleep at this point, so the new size has to come with a wake for it to look
    // at the view again.
    platform_.Wake();
  });
  console_.SetTextMode(80, 50);
  // The key at 1 s did not let the program go on early, yet it is still there to be polled
  // afterwards.
  EXPECT_EQ(platform_.Now(), std::chrono::seconds(3));
  EXPECT_EQ(console_.PollKey(), "j");
}

}  // namespace
}  // namespace kelvo
