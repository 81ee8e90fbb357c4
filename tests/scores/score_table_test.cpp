// The table rules on byte buffers: boards, thresholds and insertions.
#include "scores/score_table.h"

#include <gtest/gtest.h>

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

TEST(ScoreTableTest, BoardNeedsAtMostThirtyWholeRecords) {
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
