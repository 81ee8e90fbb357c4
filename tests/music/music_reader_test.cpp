// The music string reader, by tables: the notation's edge cases, each
// error, and the "X" and "=" references.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "music/music_reader.h"
#include "music_fakes.h"

namespace kelvo {
namespace {

using testing::Gap;
using testing::Note;
using testing::Pause;

// A string read from the start values, and what it should give.
struct ReadCase {
  // CaseName turns this into the test's name, so within one table two names must still differ once
  // their punctuation has become underscores.
  const char* name;
  std::string text;
  std::vector<ToneEntry> entries;
  int error = 0;
  // A case that leaves this out expects the start values unchanged, so "N37" also shows that a
  // note number doesn't move the octave.
  MusicState after{};
};

// Takes a plain function pointer, so the lambdas passed in can't capture. A case spells out just
// the settings that its string changes.
MusicState With(void (*change)(MusicState&)) {
  MusicState state;
  change(state);
  return state;
}

// Quarter notes at the start values: 262 ticks and a gap of 37.
constexpr uint16_t kQuarter = 262;
// The expected times fit a count in whole units of 1.5 ticks, with fractions cut at each step. A
// quarter at tempo 120 is 200 units: 7/8 of it, 175, gives 262.5 and so 262 ticks, and the other
// 25 give 37. That is why the two add up to 299 while a quarter pause lasts 300. One dot makes 300
// units: 262 give 393 ticks, 37 give 55.
constexpr uint16_t kQuarterGap = 37;
// Pitches are timer divisors, so higher notes have smaller numbers, and an octave up about halves
// them: 2281 for C in octave 3, 1139 in octave 4, where reading starts.
constexpr uint16_t kC4 = 1139, kCSharp4 = 1075, kDSharp4 = 958, kGSharp4 = 718, kASharp4 = 639;
constexpr uint16_t kC3 = 2281, kC0 = 18356, kB0 = 9700, kB6 = 150;

// Note numbers count 12 to an octave from 1: N37 is 36 = 3 * 12 + 0, the C of octave 3, and N84 is
// 83 = 6 * 12 + 11, the B of octave 6. Numbers lose their high bits before the range check, so
// T288 becomes 288 - 256 = 32 and passes. N12 needs a ; before its length 8, because N128 is one
// number, above 84.
std::vector<ReadCase> NotationCases() {
  return {
      {"blanks inside a tempo", "T1 80", {}, 0, With([](MusicState& s) { s.tempo = 180; })},
      {"blank before an octave", "O 2", {}, 0, With([](MusicState& s) { s.octave = 2; })},
      {"lower case commands",
       "o3 c",
       {Note(kC3, kQuarter), Gap(kQuarterGap)},
       0,
       With([](MusicState& s) { s.octave = 3; })},
      {"blanks around a length and its dot", "  C  4  .  ", {Note(kC4, 393), Gap(55)}},
      {"flat of A is the G sharp below", "A-", {Note(kGSharp4, kQuarter), Gap(kQuarterGap)}},
      {"flat of B", "B-", {Note(kASharp4, kQuarter), Gap(kQuarterGap)}},
      {"flat of E", "E-", {Note(kDSharp4, kQuarter), Gap(kQuarterGap)}},
      {"sharp written with a hash", "C#", {Note(kCSharp4, kQuarter), Gap(kQuarterGap)}},
      {"sharp written with a plus", "C+", {Note(kCSharp4, kQuarter), Gap(kQuarterGap)}},
      {"flat of C refused", "C-", {}, 5},
      {"flat of F refused", "F-", {}, 5},
      {"sharp of B refused", "B#", {}, 5},
      {"sharp of E refused", "E+", {}, 5},
      {"octave down stops at 0",
       "O0 < C",
       {Note(kC0, kQuarter), Gap(kQuarterGap)},
       0,
       With([](MusicState& s) { s.octave = 0; })},
      {"octave up stops at 6",
       "O6 > B",
       {Note(kB6, kQuarter), Gap(kQuarterGap)},
       0,
       With([](MusicState& s) { s.octave = 6; })},
      {"pause of 0 adds nothing", "P0", {}},
      {"note number 0 is a pause of the default length", "N0", {Pause(300)}},
      {"note number with a length after ;", "N0;8", {Pause(150)}},
      {"note number keeps the octave", "N37", {Note(kC3, kQuarter), Gap(kQuarterGap)}},
      {"lowest note number", "N1", {Note(kC0, kQuarter), Gap(kQuarterGap)}},
      {"highest note number", "N84", {Note(kB6, kQuarter), Gap(kQuarterGap)}},
      {"note number and length", "N12;8", {Note(kB0, 130), Gap(18)}},
      {"note number with a dot", "N37.", {Note(kC3, 393), Gap(55)}},
      {"note number above 84", "N85", {}, 5},
      {"length digits run into the note number", "N128", {}, 5},
      {"shortest note at the fastest tempo has no gap",
       "T255 L64 C",
       {Note(kC4, 6)},
       0,
       With([](MusicState& s) {
         // At tempo 120 a whole note is 800 units, so at 255 it is about 376 and a 64th about 5.9,
         // cut to 5. Then 7/8 of 5 is cut to 4 units, or 6 ticks, and the remaining eighth is
         // below one unit, so no gap entry is expected.
         s.tempo = 255;
         s.length = 64;
       })},
      {"dotted quarter", "C4.", {Note(kC4, 393), Gap(55)}},
      {"two dots", "C4..", {Note(kC4, 459), Gap(64)}},
      {"dotted pause", "P4.", {Pause(450)}},
      {"staccato", "MS C", {Note(kC4, 225), Gap(75)}, 0, With([](MusicState& s) {
         s.articulation = Articulation::kStaccato;
       })},
      {"legato has no gap", "ML C", {Note(kC4, 300)}, 0, With([](MusicState& s) {
         s.articulation = Articulation::kLegato;
       })},
      {"a pause ignores the articulation", "MS P4", {Pause(300)}, 0, With([](MusicState& s) {
         s.articulation = Articulation::kStaccato;
       })},
      {"background mode", "mb", {}, 0, With([](MusicState& s) { s.mode = PlayMode::kBackground; })},
      {"blank between M and its letter", "M L", {}, 0, With([](MusicState& s) {
         s.articulation = Articulation::kLegato;
       })},
      {"; after a number", "T120;C", {Note(kC4, kQuarter), Gap(kQuarterGap)}},
      {"; after a note letter",
       "C;C",
       {Note(kC4, kQuarter), Gap(kQuarterGap), Note(kC4, kQuarter), Gap(kQuarterGap)}},
      {"plus sign skipped", "T+150", {}, 0, With([](MusicState& s) { s.tempo = 150; })},
      {"tempo 32 is the lowest", "T32", {}, 0, With([](MusicState& s) { s.tempo = 32; })},
      {"numbers keep their low 8 bits", "T288", {}, 0, With([](MusicState& s) { s.tempo = 32; })},
      {"a fifth digit at the very end", "T12345", {}, 0, With([](MusicState& s) {
         // 12345 & 0xFF is 57, above the lowest tempo of 32, so the case tests the digit count and
         // not the range.
         s.tempo = 12345 & 0xFF;
       })},
      {"length 64 is the longest", "L64", {}, 0, With([](MusicState& s) { s.length = 64; })},
      {"note length 0 is the default", "C0", {Note(kC4, kQuarter), Gap(kQuarterGap)}},
      {"a length with a sign after a sharp", "C+ +8", {Note(kCSharp4, 130), Gap(18)}},
      {"a sign alone after a flat is length 0, the default",
       "E- +",
       {Note(kDSharp4, kQuarter), Gap(kQuarterGap)}},
      {"a length with a sign after a note number", "N0;+8", {Pause(150)}},
      {"a ; alone is the number 0", "O;", {}, 0, With([](MusicState& s) { s.octave = 0; })},
      {"a fifth digit with only blanks after it", "T12345  ", {}, 0, With([](MusicState& s) {
         s.tempo = 12345 & 0xFF;
       })},
      {"note length 256 reads as 0", "C256", {Note(kC4, kQuarter), Gap(kQuarterGap)}},
      {"an error comes after the entries before it",
       "C E-Z",
       {Note(kC4, kQuarter), Gap(kQuarterGap), Note(kDSharp4, kQuarter), Gap(kQuarterGap)},
       5},
  };
}

// Limits are tested one step outside the value that NotationCases accepts: T31 against T32, L65
// against L64. Zero depends on the command: L0 is an error, while C0 means the default length and
// P0 adds nothing.
std::vector<ReadCase> ErrorCases() {
  return {
      {"tempo below 32", "T31", {}, 5},
      {"tempo without a number", "T", {}, 5},
      {"tempo followed by a letter", "TC", {}, 5},
      {"tempo of nothing but ;", "T;", {}, 5},
      {"octave above 6", "O7", {}, 5},
      {"length 0", "L0", {}, 5},
      {"length above 64", "L65", {}, 5},
      {"pause above 64", "P65", {}, 5},
      {"pause without a number", "P", {}, 5},
      {"note length above 64", "C65", {}, 5},
      {"a negative length after a flat", "D- -8", {}, 5},
      {"note number without a number", "N", {}, 5},
      {"a fifth digit with more after it", "T12345 C", {}, 5},
      {"M at the end", "M", {}, 5},
      {"M with a wrong letter", "MX", {}, 5},
      {"; after <", "<;", {}, 5},
      {"; alone", ";", {}, 5},
      {"comma", ",", {}, 5},
      {"dot alone", ".", {}, 5},
      {"a byte that begins no command", "C\x82", {Note(kC4, kQuarter), Gap(kQuarterGap)}, 5},
  };
}

class ReadCaseTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadCaseTest, GivesItsEntriesErrorAndSettings) {
  const ReadCase& c = GetParam();
  MusicState state;
  MusicVariables variables;
  const ReadResult result = ReadMusic(state, variables, c.text);
  EXPECT_EQ(result.entries, c.entries);
  EXPECT_EQ(result.error, c.error);
  if (c.error == 0) {
    EXPECT_EQ(state, c.after);
  }
}

// GoogleTest accepts only ASCII letters, digits and underscores in a parameter's name and refuses
// duplicates within a suite, so every other character becomes an underscore: "; alone" turns into
// "__alone".
std::string CaseName(const ::testing::TestParamInfo<ReadCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    // std::isalnum is undefined for negative values other than EOF, which a plain char may hold,
    // hence the cast.
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

// The prefix keeps the two tables apart, so a name has to be unique only within its own table.
INSTANTIATE_TEST_SUITE_P(Notation, ReadCaseTest, ::testing::ValuesIn(NotationCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Errors, ReadCaseTest, ::testing::ValuesIn(ErrorCases()), CaseName);

TEST(MusicReaderTest, SettingsCarryToTheNextString) {
  MusicState state;
  MusicVariables variables;
  ReadMusic(state, variables, "T240 O2 L8 MS MB");
  const MusicState carried = state;
  const ReadResult result = ReadMusic(state, variables, "C");
  // An eighth at tempo 240 lasts 50 units: 37 sound, 12 gap, in staccato.
  EXPECT_EQ(result.entries, (std::vector<ToneEntry>{Note(4554, 55), Gap(18)}));
  EXPECT_EQ(state, carried);
}

TEST(MusicReaderTest, StreamsEntriesOneAtATimeThenKeepsItsEnd) {
  MusicState state;
  MusicVariables variables;
  MusicReader reader(state, variables, "C Z");
  EXPECT_EQ(reader.Next().entry, Note(kC4, kQuarter));
  EXPECT_EQ(reader.Next().entry, Gap(kQuarterGap));
  // Asking twice shows that the error lasts: the reader neither skips the Z nor goes on after it.
  for (int i = 0; i < 2; ++i) {
    const ReadStep step = reader.Next();
    EXPECT_EQ(step.status, ReadStatus::kError);
    EXPECT_EQ(step.error, 5);
  }
}

TEST(PitchTest, LowestAndHighestNotesAndTheA) {
  EXPECT_EQ(PitchDivisor(0, 0), kTimerClockHz / 65);
  EXPECT_EQ(PitchDivisor(6, 11), kTimerClockHz / 7902);
  // Note 9 is the A. With a clock near 1.193 MHz, 2711 is the whole part of the clock divided by
  // 440 Hz.
  EXPECT_EQ(PitchDivisor(2, 9), 2711);
}

// --- References ---

class ReferenceTest : public ::testing::Test {
 protected:
  // The reads of one test share state_, so settings made by one read are still there in the next
  // and can be checked.
  ReadResult Read(const std::string& text) { return ReadMusic(state_, variables_, text); }
  // A chain of strings, each naming the next by "X", the last one a note.
  uint16_t Chain(int strings) {
    // Built from the far end, because a string must have its handle before another can name it.
    // Chain(1) is just "C"; Chain(5) is four "X" strings and then the note.
    uint16_t handle = variables_.AddString("C");
    for (int i = 1; i < strings; ++i) handle = variables_.AddString("X" + MusicReference(handle));
    return handle;
  }

  MusicState state_;
  MusicVariables variables_;
  const std::vector<ToneEntry> c_ = {Note(kC4, kQuarter), Gap(kQuarterGap)};
};

// The nested L8 isn't undone when its string ends: the outer C becomes an eighth, 100 units, of
// which 87 give 130 ticks and 12 give 18.
TEST_F(ReferenceTest, SubstringPlaysInPlaceAndTheRestFollows) {
  const uint16_t handle = variables_.AddString("L8");
  const ReadResult result = Read("X" + MusicReference(handle) + "C");
  EXPECT_EQ(result.entries, (std::vector<ToneEntry>{Note(kC4, 130), Gap(18)}));
  EXPECT_EQ(result.error, 0);
}

TEST_F(ReferenceTest, FiveLevelsOfNestingWork) {
  // The outer string, then five nested ones: the last of them the note.
  const ReadResult result = Read("X" + MusicReference(Chain(5)));
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.entries, c_);
}

// With the outer string as level 0, Chain(6) would put its note on level 6, and the X on level 5
// is the one refused.
TEST_F(ReferenceTest, AnXOnTheFifthLevelIsOutOfMemory) {
  EXPECT_EQ(Read("X" + MusicReference(Chain(6))).error, 7);
}

TEST_F(ReferenceTest, AStringThatNamesItselfRunsOutOfMemory) {
  // Handles are given from 1 on, so the first string can name itself.
  ASSERT_EQ(variables_.AddString("C X" + MusicReference(1)), 1);
  const ReadResult result = Read("X" + MusicReference(1));
  EXPECT_EQ(result.error, 7);
  // It played once on each of the five levels before that.
  std::vector<ToneEntry> five_times;
  // The outer string has no note of its own, so the five notes come from levels 1 to 5; the X on
  // level 5 then fails.
  for (int i = 0; i < 5; ++i) five_times.insert(five_times.end(), c_.begin(), c_.end());
  EXPECT_EQ(result.entries, five_times);
}

struct BadReference {
  const char* name;
  std::string after_x;  // the bytes after "X"
  int error;
};

// Error 5 is for bytes that form no reference; error 13 is for a well-formed one whose type or
// handle doesn't give a string.
TEST_F(ReferenceTest, BadReferencesAreRefused) {
  const uint16_t text = variables_.AddString("C");
  const uint16_t number = variables_.AddNumber(150);
  const std::vector<BadReference> cases = {
      {"fewer than 3 bytes", MusicReference(text).substr(0, 2), 5},
      {"type byte 9", MusicReference(text, 9), 5},
      {"a blank is not skipped", " " + MusicReference(text), 5},
      {"a number where a string is wanted", MusicReference(number, kNumberReferenceType), 13},
      {"a handle that names no string", MusicReference(number), 13},
      {"a handle that names nothing", MusicReference(999), 13},
  };
  for (const BadReference& c : cases) {
    EXPECT_EQ(Read("X" + c.after_x).error, c.error) << c.name;
  }
}

TEST_F(ReferenceTest, EqualsGivesANumberVariable) {
  const uint16_t number = variables_.AddNumber(150);
  const uint16_t text = variables_.AddString("C");
  EXPECT_EQ(Read("T=" + MusicReference(number, kNumberReferenceType) + ";").error, 0);
  EXPECT_EQ(state_.tempo, 150);
  EXPECT_EQ(Read("T=" + MusicReference(text)).error, 13);
  EXPECT_EQ(Read("T=" + MusicReference(number, 9)).error, 5);
  EXPECT_EQ(Read("T=\x02").error, 5);
  // A handle that names no number: a string, or nothing at all.
  EXPECT_EQ(Read("T=" + MusicReference(text, kNumberReferenceType)).error, 13);
  EXPECT_EQ(Read("T=" + MusicReference(999, kNumberReferenceType)).error, 13);
}

}  // namespace
}  // namespace kelvo
