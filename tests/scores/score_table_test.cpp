// The table rules on byte buffers: boards, thresholds and insertions.
#include "scores/score_table.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <span>

#include "table_cases.h"

namespace kelvo {
namespace {

using testing::Bytes;
using testing::RecordsOf;

TEST(ScoreTableTest, EachFileGivesItsBoardAndItsRewrittenTable) {
  for (const testing::TableCase& c : testing::TableCases()) {
    SCOPED_TRACE(c.title);
    const Bytes old_file = c.OldFile();
    EXPECT_EQ(BoardFromBytes(old_file), (Board{RecordsOf(c.BoardRows()), c.threshold}));
    EXPECT_EQ(TableWithRecord(old_file, MakeScoreRecord(c.name, c.tries)), c.NewFile());
  }
}

// The rewrite copies a table in pieces: however it is cut, at record
// boundaries, the new table is the same.
TEST(ScoreTableTest, TheTableCopiedPieceByPieceIsTheSameAsCopiedWhole) {
  for (const testing::TableCase& c : testing::TableCases()) {
    const Bytes old_file = c.OldFile();
    // Bytes after the last whole record are left out before cutting: a 50-byte file gives 2
    // records, 44 bytes.
    const std::span<const uint8_t> whole =
        std::span<const uint8_t>(old_file).first(WholeRecords(old_file.size()) * kRecordSize);
    for (const std::size_t piece_records : {1, 2, 3, 7}) {
      SCOPED_TRACE(c.title + ", pieces of " + std::to_string(piece_records) + " records");
      // One insertion serves one pass over the table, with the pieces given in file order and
      // Finish called once after them, so each piece size starts with a new one.
      RecordInsertion insertion(MakeScoreRecord(c.name, c.tries));
      Bytes copy;
      for (std::size_t at = 0; at < whole.size(); at += piece_records * kRecordSize) {
        // The last piece may be shorter: 30 records in pieces of 7 make four full pieces and one
        // of 2.
        const auto piece =
            whole.subspan(at, std::min(piece_records * kRecordSize, whole.size() - at));
        for (const std::span<const uint8_t> run : insertion.Copy(piece)) {
          copy.insert(copy.end(), run.begin(), run.end());
        }
      }
      // For an empty table the loop never runs, and the new record has to come from here alone.
      const std::span<const uint8_t> last = insertion.Finish();
      copy.insert(copy.end(), last.begin(), last.end());
      EXPECT_EQ(copy, c.NewFile());
    }
  }
}

TEST(ScoreTableTest, BoardNeedsAtMostThirtyWholeRecords) {
  // 21 bytes hold no whole record and 50 hold two, hence 44. 681 is 30 records and 21 bytes over;
  // 682 is 31 records, cut to 30.
  const struct {
    uint64_t file_size;
    std::size_t board_bytes;
  } cases[] = {{0, 0},     {21, 0},    {22, 22},   {50, 44},
               {660, 660}, {681, 660}, {682, 660}, {2'200'000, 660}};
  for (const auto& c : cases) {
    EXPECT_EQ(BoardBytes(c.file_size), c.board_bytes) << "file of " << c.file_size << " bytes";
  }
}

}  // namespace
}  // namespace kelvo
