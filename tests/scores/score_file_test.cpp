// The score file on real files in a fresh directory: boards read, results
// inserted, and no descriptor left open after any call.
#include "scores/score_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <future>

#include "fault_file_system.h"
#include "table_cases.h"

namespace kelvo {
namespace {

using testing::Bytes;
using testing::Call;
using testing::FaultFileSystem;
using testing::ReadFile;
using testing::RecordsOf;
using testing::TableBytes;
using testing::TempDir;
using testing::WriteFile;

TEST(ScoreFileTest, EachFileGivesItsBoardAndTheRewriteInsertsTheResult) {
  for (const testing::TableCase& c : testing::TableCases()) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    FaultFileSystem files;
    ScoreFile scores(dir.path(), files, SteadyLockWait());
    WriteFile(dir / "score.wou", c.OldFile());

    Board board;
    ASSERT_EQ(scores.LoadBoard(board), 0);
    EXPECT_EQ(board, (Board{RecordsOf(c.BoardRows()), c.threshold}));
    ASSERT_EQ(scores.RewriteScoreTable(c.name, c.tries), 0);
    EXPECT_EQ(ReadFile(dir / "score.wou"), c.NewFile());
    EXPECT_EQ(ReadFile(dir / "score.new"), std::nullopt);
    EXPECT_EQ(files.OpenDescriptors(), 0u);
  }
}

TEST(ScoreFileTest, LoadBoardCreatesAMissingTableEmpty) {
  TempDir dir;
  ScoreFile scores(dir.path(), PosixFileSystem(), SteadyLockWait());
  Board board{testing::RecordsOf({{"STALE", 1}}), 1};
  ASSERT_EQ(scores.LoadBoard(board), 0);
  EXPECT_EQ(board, Board{});
  EXPECT_EQ(ReadFile(dir / "score.wou"), Bytes{});
}

TEST(ScoreFileTest, RewriteWithoutATableMakesOneOfTheNewResult) {
  TempDir dir;
  ScoreFile scores(dir.path(), PosixFileSystem(), SteadyLockWait());
  ASSERT_EQ(scores.RewriteScoreTable("PREMIER", 21), 0);
  EXPECT_EQ(ReadFile(dir / "score.wou"), TableBytes({{"PREMIER", 21}}));
}

TEST(ScoreFileTest, LeftoverNewTableIsEmptiedBeforeTheRewrite) {
  TempDir dir;
  WriteFile(dir / "score.wou", TableBytes({{"A", 10}, {"B", 20}}));
  WriteFile(dir / "score.new", Bytes(1000, 'x'));
  ScoreFile scores(dir.path(), PosixFileSystem(), SteadyLockWait());
  ASSERT_EQ(scores.RewriteScoreTable("C", 15), 0);
  EXPECT_EQ(ReadFile(dir / "score.wou"), TableBytes({{"A", 10}, {"C", 15}, {"B", 20}}));
  EXPECT_EQ(ReadFile(dir / "score.new"), std::nullopt);
}

TEST(ScoreFileTest, EveryResultGrowsTheTableByOneAndTheBoardShowsTheFirstThirty) {
  TempDir dir;
  ScoreFile scores(dir.path(), PosixFileSystem(), SteadyLockWait());
  std::vector<testing::Row> expected;
  for (int16_t tries = 40; tries > 5; --tries) {
    ASSERT_EQ(scores.RewriteScoreTable("R" + std::to_string(tries), tries), 0);
    expected.insert(expected.begin(), {"R" + std::to_string(tries), tries});
    Board board;
    ASSERT_EQ(scores.LoadBoard(board), 0);
    const std::size_t shown = std::min<std::size_t>(expected.size(), 30);
    EXPECT_EQ(board.records,
              RecordsOf({expected.begin(), expected.begin() + static_cast<long>(shown)}));
    EXPECT_EQ(board.entry_threshold, expected.size() >= 30 ? expected[29].tries : 9999.0f);
    EXPECT_EQ(ReadFile(dir / "score.wou"), TableBytes(expected));
  }
}

TEST(ScoreFileTest, LoadBoardReadsOnlyTheRecordsItShowsWhateverTheFileSize) {
  const struct {
    std::size_t file_size;
    uint64_t bytes_read;
    std::size_t records;
  } cases[] = {{0, 0, 0},      {22, 22, 1},    {50, 44, 2},
               {660, 660, 30}, {682, 660, 30}, {2'200'000, 660, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE("file of " + std::to_string(c.file_size) + " bytes");
    TempDir dir;
    WriteFile(dir / "score.wou", Bytes(c.file_size, '7'));
    FaultFileSystem files;
    ScoreFile scores(dir.path(), files, SteadyLockWait());
    Board board;
    ASSERT_EQ(scores.LoadBoard(board), 0);
    EXPECT_EQ(files.BytesRead(), c.bytes_read);
    EXPECT_EQ(board.records.size(), c.records);
    EXPECT_EQ(files.OpenDescriptors(), 0u);
  }
}

TEST(ScoreFileTest, NoDescriptorStaysOpenOnTheMachine) {
  TempDir dir;
  ScoreFile scores(dir.path(), PosixFileSystem(), SteadyLockWait());
  const int before = testing::OpenDescriptorCount();
  Board board;
  ASSERT_EQ(scores.LoadBoard(board), 0);
  ASSERT_EQ(scores.RewriteScoreTable("A", 10), 0);
  ASSERT_EQ(scores.LoadBoard(board), 0);
  EXPECT_EQ(testing::OpenDescriptorCount(), before);
}

// Another program holds the lock while this one's rewrite starts, then puts
// a new table in place and lets go: the waiting rewrite must insert into
// that new table, not into the one it first opened.
TEST(ScoreFileTest, RewriteWaitingForTheLockUsesTheTableThatReplacedTheLockedOne) {
  TempDir dir;
  WriteFile(dir / "score.wou", TableBytes({{"OLD", 10}}));
  const int holder = ::open((dir / "score.wou").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  FaultFileSystem files;
  std::promise<void> locking;
  bool signalled = false;
  files.OnCall([&](Call call, const std::string&) {
    if (call == Call::kLock && !signalled) {
      signalled = true;
      locking.set_value();
    }
  });
  ScoreFile scores(dir.path(), files, SteadyLockWait());
  std::future<int> waiter =
      std::async(std::launch::async, [&] { return scores.RewriteScoreTable("WAITER", 15); });
  const bool waits_for_lock =
      locking.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;

  WriteFile(dir / "other", TableBytes({{"OLD", 10}, {"OTHER", 12}}));
  ASSERT_EQ(std::rename((dir / "other").c_str(), (dir / "score.wou").c_str()), 0);
  ::close(holder);

  EXPECT_TRUE(waits_for_lock) << "the rewrite never asked for the lock";
  EXPECT_EQ(waiter.get(), 0);
  EXPECT_EQ(ReadFile(dir / "score.wou"), TableBytes({{"OLD", 10}, {"OTHER", 12}, {"WAITER", 15}}));
  // It locked two files in turn: the one it opened first, then the new one.
  EXPECT_EQ(files.Calls(Call::kOpen, "score.wou"), 2);
  EXPECT_EQ(files.OpenDescriptors(), 0u);
}

}  // namespace
}  // namespace kelvo
