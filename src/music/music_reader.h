// The music string reader: turns a music string into tone entries, one at a
// time, changing the player's settings as its commands are read. It is pure:
// no queue, clock or sound in it. Errors are returned as the program's error
// codes (5, 7, 13); the caller raises them. Everything here runs on the
// program's thread and allocates nothing while it reads.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error_codes.h"
#include "music/music_state.h"

namespace kelvo {

// The type byte of a reference that names a string.
inline constexpr uint8_t kStringReferenceType = 3;
// The type byte of a reference that names a number (any byte below 9 other
// than the string type reads as a number).
inline constexpr uint8_t kNumberReferenceType = 2;

// The variables that "X" and "=" references can name, each by a 16-bit
// handle. Handles start at 1 and stay valid, and so do the texts they name.
// A reference of a good type byte whose handle names no variable of the
// kind its command takes (a string for "X", a number for "=") is a type
// mismatch, like one whose type byte names the other kind.
class MusicVariables {
 public:
  // Keeps text for "X" references; returns its handle.
  uint16_t AddString(std::string text);
  // Keeps a number for "=" references; returns its handle.
  uint16_t AddNumber(int32_t value);
  // The text that handle names, or nothing when it names no string.
  std::optional<std::string_view> FindString(uint16_t handle) const;
  // The number that handle names, or nothing when it names no number.
  std::optional<int32_t> FindNumber(uint16_t handle) const;

 private:
  struct Variable {
    bool is_string = false;
    std::string text;
    int32_t number = 0;
  };
  std::deque<Variable> variables_;  // handle n is element n - 1
};

// The 3 bytes that follow "X" or "=": the type byte, then the handle, low
// byte first.
std::string MusicReference(uint16_t handle, uint8_t type = kStringReferenceType);

// The divisor of pitch (0 = C to 11 = B) in octave (0 to 6).
uint16_t PitchDivisor(int octave, int pitch);

// The duration units of a note or pause of length (1 to 64) at tempo with
// the given number of dots.
uint32_t DurationUnits(uint8_t tempo, uint8_t length, int dots);

// What one step of reading gives.
enum class ReadStatus { kEntry, kDone, kError };

struct ReadStep {
  ReadStatus status = ReadStatus::kDone;
  ToneEntry entry{};  // with kEntry
  int error = 0;      // with kError
};

// Reads one music string, entry by entry, so that its entries can be queued
// as they come. It keeps the strings that "X" set aside on a stack of six
// places (the string being read takes one of them).
class MusicReader {
 public:
  static constexpr int kStackPlaces = 6;

  // Reads text with state, which the commands change as they are read. The
  // texts of text and of variables must outlive the reader.
  MusicReader(MusicState& state, const MusicVariables& variables, std::string_view text);

  // Reads on to the next entry, the end of the string, or an error. After
  // the end or an error it gives the same again.
  ReadStep Next();

 private:
  // What reading one command gave.
  enum class Outcome { kNothing, kEntry, kError };

  Outcome ReadCommand(char letter);
  Outcome ReadNoteLetter(char letter);
  Outcome ReadNoteNumber();
  Outcome ReadPause();
  Outcome ReadModeLetter();
  Outcome ReadSubstring();
  Outcome ReadSetting(char letter);

  enum class NumberRead { kAbsent, kValue, kError };
  NumberRead ReadNumber(int32_t& value);
  NumberRead ReadNumberReference(int32_t& value);
  bool ReadLengthAndDots(uint8_t& length, int& dots);
  int ReadDots();

  Outcome MakeNote(int octave, int pitch, uint8_t length, int dots);
  Outcome MakePause(uint8_t length, int dots);
  Outcome Fail(int code);

  std::string_view& Current() { return stack_[depth_ - 1]; }
  bool AtEnd() { return Current().empty(); }
  char Peek() { return Current().front(); }
  char Take();
  void SkipBlanks();

  MusicState& state_;
  const MusicVariables& variables_;
  std::array<std::string_view, kStackPlaces> stack_{};
  int depth_ = 1;                 // places in use; the top one is being read
  ToneEntry entry_{};             // the entry the last command made
  std::optional<ToneEntry> gap_;  // a note's gap, given after its sounding part
  int error_ = 0;                 // the error met, or 0
  bool done_ = false;
};

// Everything one string gives: its entries, in order, up to the end or the
// error (0 when none).
struct ReadResult {
  std::vector<ToneEntry> entries;
  int error = 0;
};

// Reads a whole string at once (for tests and tools; the player streams).
ReadResult ReadMusic(MusicState& state, const MusicVariables& variables, std::string_view text);

}  // namespace kelvo
