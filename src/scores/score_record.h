// One result of the score table and its 22-byte form on disk: the name, 20
// bytes of code page 437 text padded on the right with blanks, then the
// tries, a signed 16-bit little-endian integer. Everything here is pure:
// no file is touched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

namespace kelvo {

inline constexpr std::size_t kNameSize = 20;
inline constexpr std::size_t kRecordSize = 22;

using RecordBytes = std::array<uint8_t, kRecordSize>;

// Twenty blanks: the name field of an empty name.
constexpr std::array<uint8_t, kNameSize> BlankName() {
  std::array<uint8_t, kNameSize> name{};
  name.fill(' ');
  return name;
}

struct ScoreRecord {
  std::array<uint8_t, kNameSize> name = BlankName();  // as stored, padding included
  int16_t tries = 0;                                  // 0 sorts after every new result

  bool operator==(const ScoreRecord&) const = default;
};

// Prints {"name field", tries}, bytes outside printable ASCII as \xNN.
std::ostream& operator<<(std::ostream& out, const ScoreRecord& record);

// The record's 22 bytes as the file holds them.
RecordBytes EncodeRecord(const ScoreRecord& record);

// The record that 22 bytes of the file hold, every byte kept.
ScoreRecord DecodeRecord(std::span<const uint8_t, kRecordSize> bytes);

// A game's tries as the file stores them: rounded to the nearest integer,
// halves to even. The program only passes whole numbers that fit.
int16_t RoundTries(float tries);

// The record of a new result: the name cut to its first 20 bytes or padded
// with blanks to 20, and the rounded tries.
ScoreRecord MakeScoreRecord(std::string_view name, float tries);

}  // namespace kelvo
