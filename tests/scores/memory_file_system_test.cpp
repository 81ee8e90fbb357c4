// The folder in memory: the calls as the machine makes them on a folder of
// its own (what the score file counts on: EEXIST, a lock per opening, a
// rename that leaves a descriptor on what it replaced), the files taken and
// put back whole, and the score file itself on it.
#include "scores/memory/memory_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "scores/score_file.h"

namespace kelvo {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kTable = "/scores/score.wou";
const std::string kNew = "/scores/score.new";

class MemoryFileSystemTest : public ::testing::Test {
 protected:
  // Makes path holding bytes; gives nothing open.
  void Make(const std::string& path, const Bytes& bytes) {
    // The true asks for a new file and gives EEXIST where one stands, so Make works only for a
    // path not yet taken. A failed ASSERT here leaves Make, not the test that called it.
    const int fd = files_.Open(path, {Access::kWriteOnly, true});
    ASSERT_GE(fd, 0);
    ASSERT_EQ(files_.Pwrite(fd, bytes, 0), static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(files_.Close(fd), 0);
  }

  Bytes ReadAll(int fd) {
    // Reads at most 64 bytes, enough for the few bytes these tests write; a longer file would come
    // back cut.
    Bytes bytes(64);
    const int64_t got = files_.Pread(fd, bytes, 0);
    EXPECT_GE(got, 0);
    // A negative result cast to size_t would be a huge size, so a failed read gives an empty
    // vector.
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
  }

  // Asks by name, so it tells which file the path stands for now, not which one an open descriptor
  // holds.
  uint64_t InodeAt(const std::string& path) {
    FileStatus status;
    EXPECT_EQ(files_.Stat(path, status), 0);
    return status.inode;
  }

  MemoryFileSystem files_{"/scores"};
};

TEST_F(MemoryFileSystemTest, CallsFailAsTheMachinesDo) {
  Make(kTable, {1, 2, 3});
  const int reader = files_.Open(kTable, {Access::kReadOnly, false});
  const int writer = files_.Open(kTable, {Access::kWriteOnly, false});
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  FileStatus status;
  uint8_t byte = 0;
  // The calls run while this table is being built, in the order of its rows, so reader and writer
  // have to be open before it. Each row should fail and change nothing, which lets later rows
  // count on score.wou standing alone.
  struct Case {
    const char* what;
    int result;
    int error;
  } cases[] = {
      {"open of a missing file", files_.Open(kNew, {Access::kReadWrite, false}), ENOENT},
      {"create where a file stands", files_.Open(kTable, {Access::kReadWrite, true}), EEXIST},
      {"create where the folder stands", files_.Open("/scores", {Access::kReadWrite, true}),
       EEXIST},
      {"open of the folder as a file", files_.Open("/scores", {Access::kReadOnly, false}), EISDIR},
      {"create outside the folder", files_.Open("/tmp/score.wou", {Access::kReadWrite, true}),
       ENOENT},
      {"create below the folder", files_.Open("/scores/a/b", {Access::kReadWrite, true}), ENOENT},
      {"a file opened as a folder", files_.OpenDirectory(kTable), ENOTDIR},
      {"a write through a read-only descriptor",
       static_cast<int>(files_.Pwrite(reader, std::span(&byte, 1), 0)), EBADF},
      {"a read through a write-only descriptor",
       static_cast<int>(files_.Pread(writer, std::span(&byte, 1), 0)), EBADF},
      {"a stat of a missing file", files_.Stat(kNew, status), ENOENT},
      {"a rename of a missing file", files_.Rename(kNew, kTable), ENOENT},
      {"a rename out of the folder", files_.Rename(kTable, "/elsewhere"), ENOENT},
      {"an unlink of the folder", files_.Unlink("/scores"), EISDIR},
      {"an unlink of a missing file", files_.Unlink(kNew), ENOENT},
      {"a close of no descriptor", files_.Close(99), EBADF},
      {"a lock of no descriptor", files_.TryLockExclusive(99), EBADF},
  };
  // Calls return the errno negated, while the table holds it as a positive number.
  for (const Case& c : cases) EXPECT_EQ(c.result, -c.error) << c.what;
  EXPECT_EQ(files_.Names(), std::vector<std::string>{"score.wou"});
}

TEST_F(MemoryFileSystemTest, WritesExtendTheFileAndReadsStopAtItsEnd) {
  const int fd = files_.Open(kTable, {Access::kReadWrite, true});
  ASSERT_GE(fd, 0);
  const Bytes tail = {7, 8};
  // Two bytes written at offset 3 of an empty file make it 5 long; the hole before them reads as
  // zeros, and the result counts just the 2 written.
  EXPECT_EQ(files_.Pwrite(fd, tail, 3), 2);
  EXPECT_EQ(ReadAll(fd), (Bytes{0, 0, 0, 7, 8}));
  Bytes buffer(4);
  // From offset 4 of 5, one byte is left of the four asked for; from 9, past the end, the result
  // is 0 and not an error.
  EXPECT_EQ(files_.Pread(fd, buffer, 4), 1);
  EXPECT_EQ(files_.Pread(fd, buffer, 9), 0);
  FileStatus status;
  ASSERT_EQ(files_.Fstat(fd, status), 0);
  EXPECT_EQ(status.size, 5U);
  EXPECT_EQ(status.mode & 0170000, 0100000U);  // a regular file
  EXPECT_NE(status.mode & 0222, 0U);           // that may be written
  ASSERT_EQ(files_.Stat("/scores", status), 0);
  EXPECT_EQ(status.mode & 0170000, 040000U);  // the folder
}

// The score file locks the table, then checks that the file it locked is
// the one named: a rename over it, or a file put in its place, must show
// as another file, while the descriptor keeps the old one.
TEST_F(MemoryFileSystemTest, ADescriptorKeepsTheFileThatAnotherReplaces) {
  Make(kTable, {1});
  const int old_table = files_.Open(kTable, {Access::kReadOnly, false});
  const uint64_t old_inode = InodeAt(kTable);
  Make(kNew, {2});
  ASSERT_EQ(files_.Rename(kNew, kTable), 0);
  EXPECT_NE(InodeAt(kTable), old_inode);
  EXPECT_EQ(ReadAll(old_table), Bytes{1});
  EXPECT_EQ(files_.Names(), std::vector<std::string>{"score.wou"});

  // This descriptor holds the file with {2}, so that the Put of {3} below can be seen to make a
  // new file and leave this one alone.
  const int renamed = files_.Open(kTable, {Access::kReadOnly, false});
  const uint64_t renamed_inode = InodeAt(kTable);
  files_.Put("score.wou", Bytes{2});  // the same bytes: the same file
  EXPECT_EQ(InodeAt(kTable), renamed_inode);
  files_.Put("score.wou", Bytes{3});
  EXPECT_NE(InodeAt(kTable), renamed_inode);
  EXPECT_EQ(ReadAll(renamed), Bytes{2});
  EXPECT_EQ(*files_.Contents("score.wou"), Bytes{3});
  EXPECT_EQ(files_.Close(old_table), 0);
  EXPECT_EQ(files_.Close(renamed), 0);
}

TEST_F(MemoryFileSystemTest, AnOpeningHoldsItsLockUntilItIsClosed) {
  Make(kTable, {});
  // Two openings of one file compete even within one process, since the lock belongs to the
  // opening and not to the process.
  const int first = files_.Open(kTable, {Access::kReadWrite, false});
  const int second = files_.Open(kTable, {Access::kReadWrite, false});
  EXPECT_EQ(files_.TryLockExclusive(first), 0);
  EXPECT_EQ(files_.TryLockExclusive(first), 0);  // held already
  EXPECT_EQ(files_.TryLockExclusive(second), -EWOULDBLOCK);
  EXPECT_EQ(files_.Close(first), 0);
  EXPECT_EQ(files_.TryLockExclusive(second), 0);
  EXPECT_EQ(files_.Close(second), 0);
}

TEST_F(MemoryFileSystemTest, FilesAreTakenAndPutBackWhole) {
  files_.Put("score.wou", Bytes{4, 5});
  // An empty file is still a file and is listed, while for a missing name Contents gives nullptr.
  files_.Put("score.new", Bytes{});
  files_.Put("a/b", Bytes{1});  // no name of the folder: ignored
  EXPECT_EQ(files_.Names(), (std::vector<std::string>{"score.new", "score.wou"}));
  EXPECT_EQ(*files_.Contents("score.wou"), (Bytes{4, 5}));
  EXPECT_EQ(files_.Contents("missing"), nullptr);
  files_.Remove("score.new");
  files_.Remove("missing");
  EXPECT_EQ(files_.Names(), std::vector<std::string>{"score.wou"});
}

class NoWait final : public LockWait {
 public:
  // Each look at the clock moves it on by a second, the first giving 1 s, and Sleep returns at
  // once, so waiting against a deadline ends after some looks without real time passing.
  std::chrono::nanoseconds Now() override { return now_ += std::chrono::seconds(1); }
  void Sleep(std::chrono::nanoseconds) override {}

 private:
  std::chrono::nanoseconds now_{0};
};

TEST_F(MemoryFileSystemTest, TheScoreFileKeepsItsTableThere) {
  NoWait wait;
  ScoreFile scores("/scores", files_, wait);
  Board board;
  ASSERT_EQ(scores.LoadBoard(board), 0);
  // Loading from an empty folder succeeds and gives an empty board.
  EXPECT_TRUE(board.records.empty());
  ASSERT_EQ(scores.RewriteScoreTable("Alice", 12), 0);
  ASSERT_EQ(scores.RewriteScoreTable("Bruno", 9), 0);
  ASSERT_EQ(scores.LoadBoard(board), 0);
  ASSERT_EQ(board.records.size(), 2U);
  // Bruno was added second but stands first: fewer tries come before more.
  EXPECT_EQ(board.records[0].tries, 9);
  EXPECT_EQ(files_.Names(), std::vector<std::string>{"score.wou"});
  // The table is nothing but its records, so two of them make exactly twice kRecordSize.
  EXPECT_EQ(files_.Contents("score.wou")->size(), 2 * kRecordSize);
}

}  // namespace
}  // namespace kelvo
