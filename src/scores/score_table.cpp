// The score table's rules. Records are numbered from 0 here; record i
// occupies bytes i * 22 to i * 22 + 21 of the table.
#include "scores/score_table.h"

#include <algorithm>
#include <cassert>

namespace kelvo {
namespace {

// Record i of a table that holds at least i + 1 whole records.
ScoreRecord RecordAt(std::span<const uint8_t> table, std::size_t i) {
  // The caller must have checked the range: neither subspan nor first tests it in a plain build.
  // Record 2, for example, is read from bytes 44 to 65.
  return DecodeRecord(table.subspan(i * kRecordSize).first<kRecordSize>());
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Board& board) {
  out << "threshold " << board.entry_threshold << ", " << board.records.size() << " records";
  for (const ScoreRecord& record : board.records) out << "\n  " << record;
  return out;
}

std::size_t WholeRecords(uint64_t byte_count) {
  return static_cast<std::size_t>(byte_count / kRecordSize);
}

std::size_t BoardBytes(uint64_t file_size) {
  // The count is capped before it is multiplied, so a file of 100 bytes gives 4 records and 88
  // bytes, and a huge one 660.
  return std::min(WholeRecords(file_size), kBoardRecords) * kRecordSize;
}

float EntryThresholdOf(std::span<const ScoreRecord> records) {
  // This check also guards the index below, which needs a 30th record.
  if (records.size() < kBoardRecords) return kRoomThreshold;
  const int16_t last_shown = records[kBoardRecords - 1].tries;
  return last_shown == 0 ? kRoomThreshold : static_cast<float>(last_shown);
}

Board BoardFromBytes(std::span<const uint8_t> bytes) {
  Board board;
  const std::size_t count = std::min(WholeRecords(bytes.size()), kBoardRecords);
  board.records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) board.records.push_back(RecordAt(bytes, i));
  board.entry_threshold = EntryThresholdOf(board.records);
  return board;
}

std::size_t InsertionPlace(std::span<const uint8_t> table, int16_t tries) {
  const std::size_t count = WholeRecords(table.size());
  for (std::size_t i = 0; i < count; ++i) {
    const int16_t old_tries = RecordAt(table, i).tries;
    // The comparison is strict, so a new result goes after older ones with equal tries: 7 put into
    // 5, 7, 9 takes place 2.
    if (old_tries > tries || old_tries == 0) return i;
  }
  return count;
}

RecordInsertion::RecordInsertion(const ScoreRecord& record)
    : encoded_(EncodeRecord(record)), tries_(record.tries) {}

Pieces RecordInsertion::Copy(std::span<const uint8_t> records) {
  assert(records.size() % kRecordSize == 0);
  const std::size_t place =
      inserted_ ? WholeRecords(records.size()) : InsertionPlace(records, tries_);
  Pieces pieces;
  // No place in this piece: the record stays pending for the next piece or for Finish, unless it
  // is already in.
  if (place == WholeRecords(records.size())) {
    pieces.runs[pieces.count++] = records;
    return pieces;
  }
  // With three records and place 1, the runs are 22, 22 and 44 bytes. At place 0 the first run is
  // left out; the last is never empty, as place is below the count here.
  const std::size_t split = place * kRecordSize;
  if (split > 0) pieces.runs[pieces.count++] = records.first(split);
  // This run points into the object itself, so the insertion must outlive the pieces.
  pieces.runs[pieces.count++] = encoded_;
  pieces.runs[pieces.count++] = records.subspan(split);
  inserted_ = true;
  return pieces;
}

std::span<const uint8_t> RecordInsertion::Finish() {
  if (inserted_) return {};
  inserted_ = true;
  return encoded_;
}

std::vector<uint8_t> TableWithRecord(std::span<const uint8_t> table, const ScoreRecord& record) {
  const std::size_t whole_bytes = WholeRecords(table.size()) * kRecordSize;
  std::vector<uint8_t> result;
  result.reserve(whole_bytes + kRecordSize);
  RecordInsertion insertion(record);
  // The partial record is cut off first because Copy asserts whole records.
  for (const std::span<const uint8_t> run : insertion.Copy(table.first(whole_bytes))) {
    result.insert(result.end(), run.begin(), run.end());
  }
  const std::span<const uint8_t> last = insertion.Finish();
  result.insert(result.end(), last.begin(), last.end());
  return result;
}

}  // namespace kelvo
