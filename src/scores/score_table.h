// The score table's rules over the file's bytes: which records the board
// shows, the entry threshold, and where a new result goes. Pure functions:
// the caller reads and writes the files. A table is a byte sequence of
// 22-byte records; bytes after the last whole record are never used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "scores/score_record.h"

namespace kelvo {

// The board shows at most this many records, the first of the file.
inline constexpr std::size_t kBoardRecords = 30;

// The threshold of a table with room: fewer than 30 results, or a 30th
// with 0 tries.
inline constexpr float kRoomThreshold = 9999;

struct Board {
  std::vector<ScoreRecord> records;        // the file's first records, in file order
  float entry_threshold = kRoomThreshold;  // a game enters the table when strictly below

  bool operator==(const Board&) const = default;
};

// Prints the threshold and the records, one a line.
std::ostream& operator<<(std::ostream& out, const Board& board);

// The number of whole records in a file of byte_count bytes.
std::size_t WholeRecords(uint64_t byte_count);

// How many bytes of a file of file_size bytes the board needs: its first
// whole records, at most 30 of them.
std::size_t BoardBytes(uint64_t file_size);

// The threshold for a board of the file's first records: record 30's
// tries when there are 30 and those are not 0, else 9999.
float EntryThresholdOf(std::span<const ScoreRecord> records);

// The board that the first bytes of a file give: its whole records, at most
// 30, and their threshold.
Board BoardFromBytes(std::span<const uint8_t> bytes);

// The place (counted from 0) that a new result of the given tries takes in
// the table: before the first record with more tries or with 0 tries, else
// after the last whole record.
std::size_t InsertionPlace(std::span<const uint8_t> table, int16_t tries);

// Up to three runs of bytes, in order: what one piece of the old table
// becomes in the new one.
struct Pieces {
  std::array<std::span<const uint8_t>, 3> runs{};
  std::size_t count = 0;

  const std::span<const uint8_t>* begin() const { return runs.data(); }
  const std::span<const uint8_t>* end() const { return runs.data() + count; }
};

// Builds a new table from an old one taken a piece at a time: the old whole
// records byte for byte and in order, with the new record before the first
// of them that has more tries or 0 tries, else after the last. It copies
// nothing: it says which bytes the new table holds, so a table of any size
// costs only the piece in hand.
class RecordInsertion {
 public:
  explicit RecordInsertion(const ScoreRecord& record);

  // The new table's bytes for records, the next whole records of the old
  // table (a multiple of 22 bytes): records themselves, or the records
  // before the new one's place, the new record, and the rest. The runs
  // point into records and into this object.
  Pieces Copy(std::span<const uint8_t> records);
  // The new record when no old record has taken its place, else nothing;
  // asked once, after the last piece.
  std::span<const uint8_t> Finish();

 private:
  RecordBytes encoded_;
  int16_t tries_;
  bool inserted_ = false;
};

// The table with the new record at its place: every old whole record kept
// byte for byte and in order, a partial record at the end dropped.
std::vector<uint8_t> TableWithRecord(std::span<const uint8_t> table, const ScoreRecord& record);

}  // namespace kelvo
