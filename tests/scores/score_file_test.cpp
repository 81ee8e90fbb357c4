// The score file on real files in a fresh directory: boards read, results
// inserted, and no descriptor left open after any call.
#include "scores/score_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <map>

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

// Runs every case of the shared list through a read and then a rewrite of the same file, so one
// case checks both the board of the old file and the bytes of the new one.
TEST(ScoreFileTest, EachFileGivesItsBoardAndTheRewriteInsertsTheResult) {
  for (const testing::TableCase& c : testing::TableCases()) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    FaultFileSystem files;
    ScoreFile scores(dir.path(), files, LockWaitOnSteadyClock());
    // The table is written after the ScoreFile is made, so the test also relies on the file being
    // opened by each call and not by the constructor.
    WriteFile(dir / "score.wou", c.OldFile());

    Board board;
    ASSERT_EQ(scores.LoadBoard(board), 0);
    // Compared before the rewrite, so both the rows and the threshold are those of the old file,
    // without the new result.
    EXPECT_EQ(board, (Board{RecordsOf(c.BoardRows()), c.threshold}));
    ASSERT_EQ(scores.RewriteScoreTable(c.name, c.tries), 0);
    EXPECT_EQ(ReadFile(dir / "score.wou"), c.NewFile());
    EXPECT_EQ(ReadFile(dir / "score.new"), std::nullopt);
    EXPECT_EQ(files.OpenDescriptors(), 0u);
  }
}

TEST(ScoreFileTest, LoadBoardCreatesAMissingTableEmpty) {
  TempDir dir;
  ScoreFile scores(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock());
  // The board starts with a record and a threshold of 1, so equality with an empty Board shows
  // that LoadBoard replaces both even when it finds no table.
  Board board{testing::RecordsOf({{"STALE", 1}}), 1};
  ASSERT_EQ(scores.LoadBoard(board), 0);
  EXPECT_EQ(board, Board{});
  // An empty Bytes is not the same as nullopt: the file must now exist with no bytes in it.
  EXPECT_EQ(ReadFile(dir / "score.wou"), Bytes{});
}

// No LoadBoard comes first here, so the rewrite itself has to cope with the missing table.
TEST(ScoreFileTest, RewriteWithoutATableMakesOneOfTheNewResult) {
  TempDir dir;
  ScoreFile scores(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock());
  ASSERT_EQ(scores.RewriteScoreTable("PREMIER", 21), 0);
  EXPECT_EQ(ReadFile(dir / "score.wou"), TableBytes({{"PREMIER", 21}}));
}

TEST(ScoreFileTest, LeftoverNewTableIsEmptiedBeforeTheRewrite) {
  TempDir dir;
  WriteFile(dir / "score.wou", TableBytes({{"A", 10}, {"B", 20}}));
  // The leftover is much longer than the new table of 3 records, 66 bytes. If it were overwritten
  // in place without being emptied, 934 of its bytes would follow the last record and the
  // comparison below would fail.
  WriteFile(dir / "score.new", Bytes(1000, 'x'));
  ScoreFile scores(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock());
  ASSERT_EQ(scores.RewriteScoreTable("C", 15), 0);
  EXPECT_EQ(ReadFile(dir / "score.wou"), TableBytes({{"A", 10}, {"C", 15}, {"B", 20}}));
  EXPECT_EQ(ReadFile(dir / "score.new"), std::nullopt);
}

// What stands at a path, as lstat sees it.
std::string KindOf(const std::string& path) {
  struct stat status {};
  // lstat looks at the link itself, so a dangling link still counts as a link. Any failure of the
  // call, not just a missing name, gives "nothing".
  if (::lstat(path.c_str(), &status) != 0) return "nothing";
  if (S_ISREG(status.st_mode)) return "file";
  if (S_ISLNK(status.st_mode)) return "link";
  if (S_ISDIR(status.st_mode)) return "directory";
  if (S_ISFIFO(status.st_mode)) return "fifo";
  return "other";
}

// Every name in dir with its kind and, for a file, its bytes.
std::map<std::string, std::string> Contents(const TempDir& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string path = entry.path().string();
    std::string& seen = contents[entry.path().filename().string()];
    seen = KindOf(path);
    // Only plain files are read: reading a link would show its target instead, and opening a FIFO
    // with no writer could block the test.
    if (seen == "file") {
      const Bytes bytes = *ReadFile(path);
      seen += " " + std::string(bytes.begin(), bytes.end());
    }
  }
  return contents;
}

// A leftover "score.new" of any kind, and a "score.wou" that is a link: the
// rewrite never writes through a link nor outside its directory, removes
// any leftover but a directory, and creates "score.wou" only where nothing
// stands at its name.
TEST(ScoreFileTest, LeftoversAndLinksAreNeverFollowedAndNothingOutsideIsWritten) {
  const Bytes old_table = TableBytes({{"A", 10}, {"B", 20}});
  const Bytes new_table = TableBytes({{"A", 10}, {"C", 15}, {"B", 20}});
  const struct {
    const char* title;
    std::function<void(const TempDir& dir, const TempDir& outside)> make;
    int load;                    // LoadBoard's code
    int rewrite;                 // RewriteScoreTable's code
    std::optional<Bytes> table;  // what "score.wou" gives after, through a link
    std::string table_kind;      // what stands at "score.wou" after
    std::string new_kind;        // what stands at "score.new" after
  } cases[] = {
      {"score.new a plain file",
       [](const TempDir& dir, const TempDir&) { WriteFile(dir / "score.new", Bytes(1000, 'x')); },
       0, 0, new_table, "file", "nothing"},
      {"score.new a link to a file outside",
       [](const TempDir& dir, const TempDir& outside) {
         // The victim exists already, so a write through this link would change its bytes, which
         // the comparison of the outside directory shows.
         ASSERT_EQ(::symlink((outside / "victim").c_str(), (dir / "score.new").c_str()), 0);
       },
       0, 0, new_table, "file", "nothing"},
      {"score.new a dangling link",
       [](const TempDir& dir, const TempDir& outside) {
         // The target does not exist, so creating "score.new" through this link would make a new
         // name outside, which the same comparison shows.
         ASSERT_EQ(::symlink((outside / "made").c_str(), (dir / "score.new").c_str()), 0);
       },
       0, 0, new_table, "file", "nothing"},
      {"score.new a directory",
       [](const TempDir& dir, const TempDir&) {
         // The one leftover that stops the rewrite: the call fails, and both the old table and the
         // directory stay as they were.
         ASSERT_EQ(::mkdir((dir / "score.new").c_str(), 0755), 0);
       },
       0, error::kPathFileAccess, old_table, "file", "directory"},
      {"score.new a FIFO",
       [](const TempDir& dir, const TempDir&) {
         // Opening a FIFO for writing can block until a reader comes, and there is none here, so
         // the rewrite has to remove it rather than open it.
         ASSERT_EQ(::mkfifo((dir / "score.new").c_str(), 0644), 0);
       },
       0, 0, new_table, "file", "nothing"},
      {"score.wou a link to a table outside",
       [&](const TempDir& dir, const TempDir& outside) {
         // The table is read through the link, but the rewrite replaces the link itself:
         // "score.wou" ends as a plain file with the new table, while the outside table keeps its
         // old bytes.
         WriteFile(outside / "table", old_table);
         // The set-up has already put a plain table at this name, and symlink fails on a name that
         // exists.
         ASSERT_EQ(::unlink((dir / "score.wou").c_str()), 0);
         ASSERT_EQ(::symlink((outside / "table").c_str(), (dir / "score.wou").c_str()), 0);
       },
       0, 0, new_table, "file", "nothing"},
      {"score.wou a dangling link",
       [](const TempDir& dir, const TempDir& outside) {
         // Unlike a missing table, which LoadBoard creates empty, a link to nowhere makes both
         // calls fail, and its target is not created.
         ASSERT_EQ(::unlink((dir / "score.wou").c_str()), 0);
         ASSERT_EQ(::symlink((outside / "made").c_str(), (dir / "score.wou").c_str()), 0);
       },
       error::kPathFileAccess, error::kPathFileAccess, std::nullopt, "link", "nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    TempDir outside;
    WriteFile(dir / "score.wou", old_table);
    WriteFile(outside / "victim", {'V', 'I', 'C', 'T', 'I', 'M', '\n'});
    c.make(dir, outside);
    // Taken after make has run, since make may itself add files to the outside directory.
    const std::map<std::string, std::string> outside_before = Contents(outside);

    FaultFileSystem files;
    ScoreFile scores(dir.path(), files, LockWaitOnSteadyClock());
    Board board;
    EXPECT_EQ(scores.LoadBoard(board), c.load);
    if (c.load == 0) {
      EXPECT_EQ(board.records.size(), 2u);
    }
    // Called even when the load has failed, so each of the two codes is checked by itself.
    EXPECT_EQ(scores.RewriteScoreTable("C", 15), c.rewrite);

    EXPECT_EQ(ReadFile(dir / "score.wou"), c.table);
    // ReadFile follows links, so the bytes alone cannot tell a replaced link from one written
    // through; the kind can.
    EXPECT_EQ(KindOf(dir / "score.wou"), c.table_kind);
    EXPECT_EQ(KindOf(dir / "score.new"), c.new_kind);
    EXPECT_EQ(Contents(outside), outside_before);
    EXPECT_EQ(files.OpenDescriptors(), 0u);
  }
}

// Tables of one block and more, cut anywhere, with the new result at their
// start, at a block boundary and at their end.
TEST(ScoreFileTest, ATableOfSeveralBlocksIsCopiedWholeWithTheResultAtItsPlace) {
  const int block = static_cast<int>(kRewriteBlockBytes / kRecordSize);
  const struct {
    int records;
    std::string tail;  // a partial record after them
  } tables[] = {{block - 1, ""}, {block, ""}, {block + 1, "abc"}, {2 * block + 5, "partial"}};
  for (const auto& table : tables) {
    // A place beyond the end acts as the end. With block - 1 records and place block, the loop
    // below changes no row, all have 10 tries, and the result with 15 goes last.
    for (const int place : {0, block, table.records}) {
      SCOPED_TRACE(std::to_string(table.records) + " records, result at " + std::to_string(place));
      TempDir dir;
      // Records with 10 tries, then 20 from place on; the result has 15.
      std::vector<testing::Row> rows = testing::NumberedRows(table.records, 10, 0);
      for (int i = place; i < table.records; ++i) rows[static_cast<std::size_t>(i)].tries = 20;
      const Bytes old_file = TableBytes(rows, table.tail);
      WriteFile(dir / "score.wou", old_file);

      FaultFileSystem files;
      ASSERT_EQ(
          ScoreFile(dir.path(), files, LockWaitOnSteadyClock()).RewriteScoreTable("NOUVEAU", 15),
          0);
      // The expected bytes come from the in-memory insertion applied to the old file with its
      // tail, so the block-wise copy must agree with it for partial records too.
      const Bytes expected = TableWithRecord(old_file, MakeScoreRecord("NOUVEAU", 15));
      EXPECT_TRUE(ReadFile(dir / "score.wou") == expected);
      EXPECT_EQ(files.OpenDescriptors(), 0u);
    }
  }

  // The disk fills up at the second block: the table stays whole, and the
  // part of "score.new" written goes again.
  TempDir dir;
  const Bytes old_file = TableBytes(testing::NumberedRows(2 * block, 10, 0));
  WriteFile(dir / "score.wou", old_file);
  FaultFileSystem files;
  // The first write to "score.new" succeeds and the second fails, so there is a partly written
  // file to remove. The 2 * block + 1 records are sure to need that second write.
  files.Inject({Call::kPwrite, "score.new", 2, ENOSPC});
  EXPECT_EQ(ScoreFile(dir.path(), files, LockWaitOnSteadyClock()).RewriteScoreTable("NOUVEAU", 15),
            error::kDiskFull);
  EXPECT_TRUE(ReadFile(dir / "score.wou") == old_file);
  EXPECT_EQ(ReadFile(dir / "score.new"), std::nullopt);
  EXPECT_EQ(files.OpenDescriptors(), 0u);
}

TEST(ScoreFileTest, EveryResultGrowsTheTableByOneAndTheBoardShowsTheFirstThirty) {
  TempDir dir;
  ScoreFile scores(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock());
  std::vector<testing::Row> expected;
  for (int16_t tries = 40; tries > 5; --tries) {
    ASSERT_EQ(scores.RewriteScoreTable("R" + std::to_string(tries), tries), 0);
    // Tries fall from 40 to 6, so each new result is the best so far and belongs at the front.
    expected.insert(expected.begin(), {"R" + std::to_string(tries), tries});
    Board board;
    ASSERT_EQ(scores.LoadBoard(board), 0);
    const std::size_t shown = std::min<std::size_t>(expected.size(), 30);
    EXPECT_EQ(board.records,
              RecordsOf({expected.begin(), expected.begin() + static_cast<long>(shown)}));
    // The threshold is the tries of the 30th record once there is one. After the result with 11
    // tries there are 30 records and it is 40; after the one with 10 it is 39, and at the end,
    // with 35 records, it is 35.
    EXPECT_EQ(board.entry_threshold, expected.size() >= 30 ? expected[29].tries : 9999.0f);
    EXPECT_EQ(ReadFile(dir / "score.wou"), TableBytes(expected));
  }
}

TEST(ScoreFileTest, LoadBoardReadsOnlyTheRecordsItShowsWhateverTheFileSize) {
  const struct {
    std::size_t file_size;
    uint64_t bytes_read;
    // Records are 22 bytes. A file of 50 holds two and 6 spare bytes, which are not read; one of
    // 682 holds 31, of which 30, or 660 bytes, are read.
    std::size_t records;
  } cases[] = {{0, 0, 0},      {22, 22, 1},    {50, 44, 2},
               {660, 660, 30}, {682, 660, 30}, {2'200'000, 660, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE("file of " + std::to_string(c.file_size) + " bytes");
    TempDir dir;
    WriteFile(dir / "score.wou", Bytes(c.file_size, '7'));
    FaultFileSystem files;
    ScoreFile scores(dir.path(), files, LockWaitOnSteadyClock());
    Board board;
    ASSERT_EQ(scores.LoadBoard(board), 0);
    EXPECT_EQ(files.BytesRead(), c.bytes_read);
    EXPECT_EQ(board.records.size(), c.records);
    EXPECT_EQ(files.OpenDescriptors(), 0u);
  }
}

TEST(ScoreFileTest, NoDescriptorStaysOpenOnTheMachine) {
  TempDir dir;
  ScoreFile scores(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock());
  // Counted after the ScoreFile is made, so only descriptors left by the calls below can change
  // the number.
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
  // A flock lock belongs to the open file, not to the process, so this separate open shuts out the
  // rewrite just as another program would.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  FaultFileSystem files;
  std::promise<void> locking;
  bool signalled = false;
  files.OnCall([&](Call call, const std::string&) {
    if (call == Call::kLock && !signalled) {
      // The rewrite asks for the lock more than once, and a second set_value on the same promise
      // would throw.
      signalled = true;
      locking.set_value();
    }
  });
  ScoreFile scores(dir.path(), files, LockWaitOnSteadyClock());
  // The async policy gives the rewrite its own thread at once; a deferred one would not start
  // before get, and the wait below would run out.
  std::future<int> waiter =
      std::async(std::launch::async, [&] { return scores.RewriteScoreTable("WAITER", 15); });
  // Kept in a variable and checked only after the lock is released, so a failure here cannot leave
  // the rewrite waiting on the holder.
  const bool waits_for_lock =
      locking.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;

  WriteFile(dir / "other", TableBytes({{"OLD", 10}, {"OTHER", 12}}));
  // The rename comes before the holder is closed: the name must already lead to the new table when
  // the lock on the old one is let go.
  ASSERT_EQ(std::rename((dir / "other").c_str(), (dir / "score.wou").c_str()), 0);
  ::close(holder);

  EXPECT_TRUE(waits_for_lock) << "the rewrite never asked for the lock";
  EXPECT_EQ(waiter.get(), 0);
  // An insert into the table first opened would give OLD and WAITER only, and lose OTHER.
  EXPECT_EQ(ReadFile(dir / "score.wou"), TableBytes({{"OLD", 10}, {"OTHER", 12}, {"WAITER", 15}}));
  // It locked two files in turn: the one it opened first, then the new one.
  EXPECT_EQ(files.Calls(Call::kOpen, "score.wou"), 2);
  EXPECT_EQ(files.OpenDescriptors(), 0u);
}

}  // namespace
}  // namespace kelvo
