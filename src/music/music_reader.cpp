// The music string reader. Every function here reads from the top of the
// stack of strings (the string now being read) and never past its end; a
// string set aside by "X" is taken up again only between commands. Blanks
// and tabs are skipped everywhere except in the 3 bytes of a reference.
// Numbers given to commands keep only their low 8 bits.
#include "music/music_reader.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace kelvo {

namespace {

// The frequencies in Hz of the twelve pitches of octave 6, C to B.
constexpr std::array<uint32_t, 12> kOctaveSixHz = {4186, 4435, 4699, 4978, 5274, 5588,
                                                   5920, 6272, 6645, 7040, 7459, 7902};

// The pitch of each note letter, A to G, in its octave.
constexpr std::array<int, 7> kLetterPitch = {9, 11, 0, 2, 4, 5, 7};

constexpr int kHighestOctave = 6;
constexpr uint8_t kLongestLength = 64;
constexpr uint8_t kLowestTempo = 32;
constexpr uint8_t kHighestNoteNumber = 84;
constexpr int kMostDigits = 5;
constexpr uint8_t kFirstBadReferenceType = 9;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The upper-case form of an ASCII letter; other bytes unchanged.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The low 8 bits of a number, which is all that the commands use.
uint8_t Low8(int32_t value) {
  return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF);
}

// Ticks of a part of u duration units: u and a half, rounded down.
uint16_t UnitsToTicks(uint32_t units) {
  const uint32_t ticks = units + units / 2;
  assert(ticks <= UINT16_MAX);
  return static_cast<uint16_t>(ticks);
}

// The type byte and handle of a 3-byte reference at the front of text,
// which the caller has checked holds them.
std::pair<uint8_t, uint16_t> TakeReference(std::string_view& text) {
  const auto type = static_cast<uint8_t>(text[0]);
  const auto handle =
      static_cast<uint16_t>(static_cast<uint8_t>(text[1]) | (static_cast<uint8_t>(text[2]) << 8));
  text.remove_prefix(3);
  return {type, handle};
}

}  // namespace

// --- Variables ---

uint16_t MusicVariables::AddString(std::string text) {
  assert(variables_.size() < UINT16_MAX);
  variables_.push_back({true, std::move(text), 0});
  return static_cast<uint16_t>(variables_.size());
}

uint16_t MusicVariables::AddNumber(int32_t value) {
  assert(variables_.size() < UINT16_MAX);
  variables_.push_back({false, {}, value});
  return static_cast<uint16_t>(variables_.size());
}

std::optional<std::string_view> MusicVariables::FindString(uint16_t handle) const {
  if (handle == 0 || handle > variables_.size()) return std::nullopt;
  const Variable& variable = variables_[handle - 1];
  if (!variable.is_string) return std::nullopt;
  return std::string_view(variable.text);
}

std::optional<int32_t> MusicVariables::FindNumber(uint16_t handle) const {
  if (handle == 0 || handle > variables_.size()) return std::nullopt;
  const Variable& variable = variables_[handle - 1];
  if (variable.is_string) return std::nullopt;
  return variable.number;
}

std::string MusicReference(uint16_t handle, uint8_t type) {
  return std::string{static_cast<char>(type), static_cast<char>(handle & 0xFF),
                     static_cast<char>(handle >> 8)};
}

// --- Pitch and duration ---

uint16_t PitchDivisor(int octave, int pitch) {
  assert(octave >= 0 && octave <= kHighestOctave && pitch >= 0 && pitch < 12);
  uint32_t hz = kOctaveSixHz[pitch];
  const int shift = kHighestOctave - octave;
  // Halved once per octave down, with the last bit shifted out rounding up.
  if (shift > 0) hz = (hz >> shift) + ((hz >> (shift - 1)) & 1);
  return static_cast<uint16_t>(kTimerClockHz / hz);
}

uint32_t DurationUnits(uint8_t tempo, uint8_t length, int dots) {
  assert(tempo > 0 && length > 0);
  uint32_t units = 96000 / (static_cast<uint32_t>(tempo) * length);
  uint32_t added = units / 2;
  for (int dot = 0; dot < dots && added > 0; ++dot) {
    units += added;
    added /= 2;
  }
  return units;
}

// --- The reader ---

MusicReader::MusicReader(MusicState& state, const MusicVariables& variables, std::string_view text)
    : state_(state), variables_(variables) {
  stack_[0] = text;
}

ReadStep MusicReader::Next() {
  if (error_ != 0) return {ReadStatus::kError, {}, error_};
  if (gap_) {
    const ToneEntry gap = *gap_;
    gap_.reset();
    return {ReadStatus::kEntry, gap, 0};
  }
  while (!done_) {
    SkipBlanks();
    if (AtEnd()) {
      // This string is done: take up the one set aside, if any.
      if (--depth_ == 0) done_ = true;
      continue;
    }
    switch (ReadCommand(Take())) {
      case Outcome::kNothing:
        break;
      case Outcome::kEntry:
        return {ReadStatus::kEntry, entry_, 0};
      case Outcome::kError:
        return {ReadStatus::kError, {}, error_};
    }
  }
  return {ReadStatus::kDone, {}, 0};
}

// Reads the command that begins with letter, which has been taken.
MusicReader::Outcome MusicReader::ReadCommand(char letter) {
  const char command = Upper(letter);
  if (command >= 'A' && command <= 'G') return ReadNoteLetter(command);
  switch (command) {
    case 'N':
      return ReadNoteNumber();
    case 'P':
      return ReadPause();
    case 'M':
      return ReadModeLetter();
    case 'X':
      return ReadSubstring();
    case 'T':
    case 'O':
    case 'L':
      return ReadSetting(command);
    case '<':
      if (state_.octave > 0) --state_.octave;
      return Outcome::kNothing;
    case '>':
      if (state_.octave < kHighestOctave) ++state_.octave;
      return Outcome::kNothing;
    default:
      return Fail(error::kIllegalCall);
  }
}

// Reads a note letter's accidental, length and dots, and makes the note.
MusicReader::Outcome MusicReader::ReadNoteLetter(char letter) {
  int pitch = kLetterPitch[letter - 'A'];
  SkipBlanks();
  if (!AtEnd() && (Peek() == '#' || Peek() == '+')) {
    Take();
    if (letter == 'B' || letter == 'E') return Fail(error::kIllegalCall);
    ++pitch;
  } else if (!AtEnd() && Peek() == '-') {
    Take();
    if (letter == 'C' || letter == 'F') return Fail(error::kIllegalCall);
    --pitch;
  }
  SkipBlanks();
  uint8_t length = state_.length;
  int dots = 0;
  if (!AtEnd() && Peek() == ';') {
    Take();
  } else if (!ReadLengthAndDots(length, dots)) {
    return Outcome::kError;
  }
  return MakeNote(state_.octave, pitch, length, dots);
}

// Reads "N": a note by number (1 to 84) or, with 0, a pause.
MusicReader::Outcome MusicReader::ReadNoteNumber() {
  int32_t value = 0;
  const NumberRead read = ReadNumber(value);
  if (read == NumberRead::kError) return Outcome::kError;
  const uint8_t number = Low8(value);
  if (read == NumberRead::kAbsent || number > kHighestNoteNumber) return Fail(error::kIllegalCall);
  uint8_t length = state_.length;
  int dots = 0;
  if (!ReadLengthAndDots(length, dots)) return Outcome::kError;
  if (number == 0) return MakePause(length, dots);
  return MakeNote((number - 1) / 12, (number - 1) % 12, length, dots);
}

// Reads "P": a pause of the given length and dots; length 0 makes nothing.
MusicReader::Outcome MusicReader::ReadPause() {
  int32_t value = 0;
  const NumberRead read = ReadNumber(value);
  if (read == NumberRead::kError) return Outcome::kError;
  const uint8_t length = Low8(value);
  if (read == NumberRead::kAbsent || length > kLongestLength) return Fail(error::kIllegalCall);
  const int dots = ReadDots();
  if (length == 0) return Outcome::kNothing;
  return MakePause(length, dots);
}

// Reads the letter after "M": an articulation or a mode.
MusicReader::Outcome MusicReader::ReadModeLetter() {
  SkipBlanks();
  if (AtEnd()) return Fail(error::kIllegalCall);
  switch (Upper(Take())) {
    case 'N':
      state_.articulation = Articulation::kNormal;
      return Outcome::kNothing;
    case 'L':
      state_.articulation = Articulation::kLegato;
      return Outcome::kNothing;
    case 'S':
      state_.articulation = Articulation::kStaccato;
      return Outcome::kNothing;
    case 'F':
      state_.mode = PlayMode::kForeground;
      return Outcome::kNothing;
    case 'B':
      state_.mode = PlayMode::kBackground;
      return Outcome::kNothing;
    default:
      return Fail(error::kIllegalCall);
  }
}

// Reads the reference after "X", sets the rest of this string aside and
// goes on with the string it names.
MusicReader::Outcome MusicReader::ReadSubstring() {
  std::string_view& text = Current();
  if (text.size() < 3) return Fail(error::kIllegalCall);
  const auto [type, handle] = TakeReference(text);
  if (type >= kFirstBadReferenceType) return Fail(error::kIllegalCall);
  const std::optional<std::string_view> named = variables_.FindString(handle);
  if (type != kStringReferenceType || !named) return Fail(error::kTypeMismatch);
  if (depth_ == kStackPlaces) return Fail(error::kOutOfMemory);
  stack_[depth_++] = *named;
  return Outcome::kNothing;
}

// Reads the number of "T", "O" or "L" and sets it.
MusicReader::Outcome MusicReader::ReadSetting(char letter) {
  int32_t value = 0;
  const NumberRead read = ReadNumber(value);
  if (read == NumberRead::kError) return Outcome::kError;
  if (read == NumberRead::kAbsent) return Fail(error::kIllegalCall);
  const uint8_t number = Low8(value);
  switch (letter) {
    case 'T':
      if (number < kLowestTempo) return Fail(error::kIllegalCall);
      state_.tempo = number;
      break;
    case 'O':
      if (number > kHighestOctave) return Fail(error::kIllegalCall);
      state_.octave = number;
      break;
    default:
      if (number == 0 || number > kLongestLength) return Fail(error::kIllegalCall);
      state_.length = number;
      break;
  }
  return Outcome::kNothing;
}

// Reads an optional sign and up to four digits (a fifth only when nothing
// but blanks follows it in the string), or "=" and a reference; a ";"
// after it is taken. A command has no number when its string ends or a
// letter follows; a sign or a ";" alone is the number 0.
MusicReader::NumberRead MusicReader::ReadNumber(int32_t& value) {
  SkipBlanks();
  if (AtEnd() || IsLetter(Peek())) return NumberRead::kAbsent;
  if (Peek() == '=') {
    Take();
    return ReadNumberReference(value);
  }
  bool negative = false;
  if (Peek() == '+') {
    Take();
  } else if (Peek() == '-') {
    Take();
    negative = true;
  }
  SkipBlanks();
  int32_t magnitude = 0;
  int digits = 0;
  while (!AtEnd() && IsDigit(Peek())) {
    magnitude = magnitude * 10 + (Take() - '0');
    if (++digits == kMostDigits) {
      SkipBlanks();
      if (!AtEnd()) {
        Fail(error::kIllegalCall);
        return NumberRead::kError;
      }
      break;
    }
    SkipBlanks();
  }
  if (!AtEnd() && Peek() == ';') Take();
  value = negative ? -magnitude : magnitude;
  return NumberRead::kValue;
}

// Reads the reference after "=" and gives the number it names.
MusicReader::NumberRead MusicReader::ReadNumberReference(int32_t& value) {
  std::string_view& text = Current();
  if (text.size() < 3) {
    Fail(error::kIllegalCall);
    return NumberRead::kError;
  }
  const auto [type, handle] = TakeReference(text);
  if (type >= kFirstBadReferenceType) {
    Fail(error::kIllegalCall);
    return NumberRead::kError;
  }
  const std::optional<int32_t> named = variables_.FindNumber(handle);
  if (type == kStringReferenceType || !named) {
    Fail(error::kTypeMismatch);
    return NumberRead::kError;
  }
  value = *named;
  SkipBlanks();
  if (!AtEnd() && Peek() == ';') Take();
  return NumberRead::kValue;
}

// Reads a note's optional length (1 to 64; 0 keeps the default), a number
// that may have a sign, and its dots. Returns false on an error, which has
// been recorded.
bool MusicReader::ReadLengthAndDots(uint8_t& length, int& dots) {
  SkipBlanks();
  if (!AtEnd() && (IsDigit(Peek()) || Peek() == '=' || Peek() == '+' || Peek() == '-')) {
    int32_t value = 0;
    if (ReadNumber(value) == NumberRead::kError) return false;
    const uint8_t number = Low8(value);
    if (number > kLongestLength) {
      Fail(error::kIllegalCall);
      return false;
    }
    if (number != 0) length = number;
  }
  dots = ReadDots();
  return true;
}

// Takes any number of dots; returns how many.
int MusicReader::ReadDots() {
  int dots = 0;
  SkipBlanks();
  while (!AtEnd() && Peek() == '.') {
    Take();
    dots = std::min(dots + 1, 64);
    SkipBlanks();
  }
  return dots;
}

// Makes a note's sounding part, and its gap when it has one, by the
// articulation in force.
MusicReader::Outcome MusicReader::MakeNote(int octave, int pitch, uint8_t length, int dots) {
  const uint32_t units = DurationUnits(state_.tempo, length, dots);
  uint32_t sounding = units;
  uint32_t gap = 0;
  switch (state_.articulation) {
    case Articulation::kNormal:
      sounding = 7 * units / 8;
      gap = units / 8;
      break;
    case Articulation::kStaccato:
      sounding = 3 * units / 4;
      gap = units / 4;
      break;
    case Articulation::kLegato:
      break;
  }
  entry_ = ToneEntry{1, UnitsToTicks(sounding), PitchDivisor(octave, pitch)};
  if (gap > 0) gap_ = ToneEntry{0, UnitsToTicks(gap), kSilentDivisor};
  return Outcome::kEntry;
}

// Makes a pause: one silent entry of kind 1 for its whole time.
MusicReader::Outcome MusicReader::MakePause(uint8_t length, int dots) {
  entry_ = ToneEntry{1, UnitsToTicks(DurationUnits(state_.tempo, length, dots)), kSilentDivisor};
  return Outcome::kEntry;
}

// Records an error; every later step gives it again.
MusicReader::Outcome MusicReader::Fail(int code) {
  error_ = code;
  return Outcome::kError;
}

char MusicReader::Take() {
  const char c = Current().front();
  Current().remove_prefix(1);
  return c;
}

void MusicReader::SkipBlanks() {
  while (!AtEnd() && IsBlank(Peek())) Current().remove_prefix(1);
}

ReadResult ReadMusic(MusicState& state, const MusicVariables& variables, std::string_view text) {
  ReadResult result;
  MusicReader reader(state, variables, text);
  for (;;) {
    const ReadStep step = reader.Next();
    if (step.status == ReadStatus::kDone) return result;
    if (step.status == ReadStatus::kError) {
      result.error = step.error;
      return result;
    }
    result.entries.push_back(step.entry);
  }
}

}  // namespace kelvo
