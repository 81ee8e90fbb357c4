// Score files and what the program makes of them: the board and threshold
// that each gives, and the file that inserting one new result makes of it.
// The same cases are checked on the table rules alone and on real files.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "score_test_support.h"
#include "scores/score_record.h"

namespace kelvo::testing {

struct TableCase {
  std::string title;
  std::vector<Row> rows;  // the old file's records
  std::string tail;       // bytes after them, a partial record
  std::string name;       // the new result
  float tries;
  float threshold;             // the board's entry threshold
  std::vector<Row> rewritten;  // the file after the insertion

  Bytes OldFile() const { return TableBytes(rows, tail); }
  Bytes NewFile() const { return TableBytes(rewritten); }
  // The board's rows: the first 30 records.
  std::vector<Row> BoardRows() const {
    return {rows.begin(),
            rows.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(rows.size(), 30))};
  }
};

// The records that rows hold, decoded from their bytes.
inline std::vector<ScoreRecord> RecordsOf(const std::vector<Row>& rows) {
  const Bytes bytes = TableBytes(rows);
  std::vector<ScoreRecord> records;
  for (std::size_t at = 0; at < bytes.size(); at += kRecordSize) {
    records.push_back(
        DecodeRecord(std::span<const uint8_t>(bytes).subspan(at).first<kRecordSize>()));
  }
  return records;
}

inline std::vector<TableCase> TableCases() {
  // A file written by another program: names with control bytes, NULs,
  // code page 437 letters and no blank padding, tries out of order.
  const std::vector<Row> foreign = {
      {std::string("\x1b[2J\x00\x00zz\xff\x82\t\r\n\x07\x08 ABCDEF", 20), 50},
      {std::string(20, '\0'), 3},
      {std::string(
           "\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb", 20),
       0},
      {"moins", -2},
  };
  const std::vector<Row> twenty_nine = NumberedRows(29, 10);
  const std::vector<Row> thirty = NumberedRows(30, 10);
  const std::vector<Row> thirty_five = NumberedRows(35, 10);
  std::vector<Row> zero_thirtieth = NumberedRows(30, 10);
  zero_thirtieth[29].tries = 0;
  std::vector<Row> negative_thirtieth = NumberedRows(30, 10);
  negative_thirtieth[29].tries = -1;

  return {
      {"an empty file", {}, "", "SEUL", 40, 9999, {{"SEUL", 40}}},
      {"29 records leave room", twenty_nine, "", "NEUF", 40, 9999,
       Inserted(twenty_nine, 29, {"NEUF", 40})},
      {"30 records give the 30th's tries", thirty, "", "MILIEU", 25, 39,
       Inserted(thirty, 16, {"MILIEU", 25})},
      {"35 records: only the first 30 count, all are kept", thirty_five, "", "DEUX", 12, 39,
       Inserted(thirty_five, 3, {"DEUX", 12})},
      {"a 30th record with 0 tries leaves room", zero_thirtieth, "", "APRES", 50, 9999,
       Inserted(zero_thirtieth, 29, {"APRES", 50})},
      {"a negative 30th record is the threshold", negative_thirtieth, "", "X", 5, -1,
       Inserted(negative_thirtieth, 0, {"X", 5})},
      {"ties go after the equal ones",
       {{"A", 10}, {"B", 12}, {"C", 12}, {"D", 15}},
       "",
       "NEW",
       12,
       9999,
       {{"A", 10}, {"B", 12}, {"C", 12}, {"NEW", 12}, {"D", 15}}},
      {"a 0 record comes after a new result",
       {{"A", 10}, {"Z", 0}, {"B", 5}},
       "",
       "NEW",
       12,
       9999,
       {{"A", 10}, {"NEW", 12}, {"Z", 0}, {"B", 5}}},
      {"a smaller result goes first, before the 0",
       {{"A", 10}, {"Z", 0}, {"B", 5}},
       "",
       "NEW",
       7,
       9999,
       {{"NEW", 7}, {"A", 10}, {"Z", 0}, {"B", 5}}},
      {"a result larger than all goes last",
       {{"A", 10}, {"B", 20}},
       "",
       "NEW",
       30,
       9999,
       {{"A", 10}, {"B", 20}, {"NEW", 30}}},
      {"a 50-byte file: two records, the partial one dropped",
       {{"A", 10}, {"B", 20}},
       "PARTIE",
       "NEW",
       15,
       9999,
       {{"A", 10}, {"NEW", 15}, {"B", 20}}},
      {"a 25-character name keeps its first 20",
       {},
       "",
       "ABCDEFGHIJKLMNOPQRSTUVWXY",
       33,
       9999,
       {{"ABCDEFGHIJKLMNOPQRST", 33}}},
      {"an empty name is 20 blanks", {{"A", 10}}, "", "", 8, 9999, {{"", 8}, {"A", 10}}},
      {"a name in code page 437 is kept byte for byte",
       {},
       "",
       "Zo\x82 \x8A\x85\xF8",
       6,
       9999,
       {{"Zo\x82 \x8A\x85\xF8", 6}}},
      {"negative tries are smaller than any result",
       {{"A", -5}, {"B", 10}},
       "",
       "NEW",
       7,
       9999,
       {{"A", -5}, {"NEW", 7}, {"B", 10}}},
      {"a half rounds to even",
       {{"A", 12}, {"B", 13}},
       "",
       "NEW",
       12.5f,
       9999,
       {{"A", 12}, {"NEW", 12}, {"B", 13}}},
      {"a file of another program is kept byte for byte, not sorted", foreign, "", "NEW", 5, 9999,
       Inserted(foreign, 0, {"NEW", 5})},
  };
}

}  // namespace kelvo::testing
