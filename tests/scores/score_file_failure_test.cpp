// The score file's failures: each system call made to fail through the
// seam, and the real conditions that a test can make (an unwritable
// directory, a write-protected table, no descriptor left, a read-only
// mount, a full disk). Each checks the code and the files left behind.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "fault_file_system.h"
#include "score_test_support.h"
#include "scores/posix/posix_file_system.h"
#include "scores/score_file.h"

namespace kelvo {
namespace {

using testing::Bytes;
using testing::Call;
using testing::Fault;
using testing::FaultFileSystem;
using testing::ReadFile;
using testing::RunInChild;
using testing::TableBytes;
using testing::TempDir;
using testing::WriteFile;

constexpr int kDiskFull = error::kDiskFull;
constexpr int kTooManyFiles = error::kTooManyFiles;
constexpr int kPathFileAccess = error::kPathFileAccess;

// The table of these tests, and the one that inserting "C" 15 makes of it.
const Bytes kOldTable = TableBytes({{"A", 10}, {"B", 20}});
const Bytes kNewTable = TableBytes({{"A", 10}, {"C", 15}, {"B", 20}});

// What a failed rewrite leaves as "score.wou" and as "score.new".
enum class Table { kOld, kNew };
enum class NewTable { kAbsent, kComplete };

// The faults of a case, for its failure messages.
std::string Describe(const std::vector<Fault>& faults) {
  std::string text;
  for (const Fault& fault : faults) {
    text += std::string(testing::CallName(fault.call)) + " " + fault.file + " #" +
            std::to_string(fault.nth) + " " +
            (fault.error ? ::strerrorname_np(fault.error) : "short write") + "; ";
  }
  return text;
}

// Checks what a failed or finished rewrite left in dir.
void ExpectFilesLeft(const TempDir& dir, Table table, NewTable new_table) {
  EXPECT_EQ(ReadFile(dir / "score.wou"), table == Table::kOld ? kOldTable : kNewTable);
  const std::optional<Bytes> left = ReadFile(dir / "score.new");
  switch (new_table) {
    case NewTable::kAbsent:
      EXPECT_EQ(left, std::nullopt);
      break;
    case NewTable::kComplete:
      EXPECT_EQ(left, kNewTable);
      break;
  }
}

TEST(ScoreFileFailureTest, EachFailingCallOfARewriteGivesItsCodeAndLeavesAWholeTable) {
  const struct {
    std::vector<Fault> faults;
    int code;
    Table table;
    NewTable new_table;
  } cases[] = {
      {{{Call::kOpenDirectory, "directory", 1, EMFILE}},
       kTooManyFiles,
       Table::kOld,
       NewTable::kAbsent},
      {{{Call::kOpen, "score.wou", 1, ENFILE}}, kTooManyFiles, Table::kOld, NewTable::kAbsent},
      {{{Call::kOpen, "score.wou", 1, EACCES},
        {Call::kOpen, "score.wou", 2, EACCES},
        {Call::kOpen, "score.wou", 3, EACCES}},
       kPathFileAccess,
       Table::kOld,
       NewTable::kAbsent},
      {{{Call::kLock, "score.wou", 1, ENOLCK}}, kPathFileAccess, Table::kOld, NewTable::kAbsent},
      {{{Call::kFstat, "score.wou", 1, EIO}}, kPathFileAccess, Table::kOld, NewTable::kAbsent},
      {{{Call::kStat, "score.wou", 1, EACCES}}, kPathFileAccess, Table::kOld, NewTable::kAbsent},
      {{{Call::kPread, "score.wou", 1, EIO}}, kPathFileAccess, Table::kOld, NewTable::kAbsent},
      {{{Call::kOpen, "score.new", 1, ENOSPC}, {Call::kOpen, "score.new", 2, ENOSPC}},
       kDiskFull,
       Table::kOld,
       NewTable::kAbsent},
      {{{Call::kOpen, "score.new", 1, EDQUOT}, {Call::kOpen, "score.new", 2, EDQUOT}},
       kDiskFull,
       Table::kOld,
       NewTable::kAbsent},
      {{{Call::kOpen, "score.new", 1, EROFS}, {Call::kOpen, "score.new", 2, EROFS}},
       kPathFileAccess,
       Table::kOld,
       NewTable::kAbsent},
      {{{Call::kOpen, "score.new", 1, EPERM}, {Call::kOpen, "score.new", 2, EPERM}},
       kPathFileAccess,
       Table::kOld,
       NewTable::kAbsent},
      {{{Call::kOpen, "score.new", 1, EMFILE}}, kTooManyFiles, Table::kOld, NewTable::kAbsent},
      {{{Call::kOpen, "score.new", 1, EACCES}}, 0, Table::kNew, NewTable::kAbsent},
      // A leftover "score.new" that is a directory, or that this user may
      // not remove, stops the rewrite before anything is written.
      {{{Call::kUnlink, "score.new", 1, EISDIR}}, kPathFileAccess, Table::kOld, NewTable::kAbsent},
      {{{Call::kUnlink, "score.new", 1, EPERM}}, kPathFileAccess, Table::kOld, NewTable::kAbsent},
      {{{Call::kUnlink, "score.new", 1, EACCES}}, kPathFileAccess, Table::kOld, NewTable::kAbsent},
      // Once made, "score.new" goes again when the rewrite fails, so that it
      // stands in the way of no later rewrite.
      {{{Call::kPwrite, "score.new", 1, ENOSPC}}, kDiskFull, Table::kOld, NewTable::kAbsent},
      {{{Call::kPwrite, "score.new", 1, EDQUOT}}, kDiskFull, Table::kOld, NewTable::kAbsent},
      {{{Call::kPwrite, "score.new", 1, 0}}, kDiskFull, Table::kOld, NewTable::kAbsent},
      {{{Call::kPwrite, "score.new", 1, EIO}}, kPathFileAccess, Table::kOld, NewTable::kAbsent},
      {{{Call::kFsync, "score.new", 1, ENOSPC}}, kDiskFull, Table::kOld, NewTable::kAbsent},
      {{{Call::kFsync, "score.new", 1, EIO}}, kPathFileAccess, Table::kOld, NewTable::kAbsent},
      {{{Call::kClose, "score.new", 1, EDQUOT}}, kDiskFull, Table::kOld, NewTable::kAbsent},
      {{{Call::kRename, "score.new", 1, EPERM}}, kPathFileAccess, Table::kOld, NewTable::kAbsent},
      {{{Call::kRename, "score.new", 1, EBUSY}}, kPathFileAccess, Table::kOld, NewTable::kAbsent},
      // The directory is flushed after the rename as well as it can be: a
      // directory that may not be opened for reading, or not flushed, keeps
      // the new table all the same.
      {{{Call::kOpenDirectory, "directory", 1, EACCES}}, 0, Table::kNew, NewTable::kAbsent},
      {{{Call::kFsync, "directory", 1, EIO}}, 0, Table::kNew, NewTable::kAbsent},
      {{{Call::kFsync, "directory", 1, EINVAL}}, 0, Table::kNew, NewTable::kAbsent},
      {{{Call::kClose, "score.wou", 1, EIO}}, 0, Table::kNew, NewTable::kAbsent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.faults));
    TempDir dir;
    WriteFile(dir / "score.wou", kOldTable);
    FaultFileSystem files;
    for (const Fault& fault : c.faults) files.Inject(fault);

    EXPECT_EQ(ScoreFile(dir.path(), files, LockWaitOnSteadyClock()).RewriteScoreTable("C", 15),
              c.code);
    EXPECT_EQ(files.OpenDescriptors(), 0u);
    ExpectFilesLeft(dir, c.table, c.new_table);
    if (c.table == Table::kOld) {
      // Once the fault has gone, the next rewrite finds everything in order.
      EXPECT_EQ(ScoreFile(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock())
                    .RewriteScoreTable("C", 15),
                0);
      ExpectFilesLeft(dir, Table::kNew, NewTable::kAbsent);
    }
  }
}

TEST(ScoreFileFailureTest, EachFailingCallOfLoadBoardGivesItsCode) {
  const Board shown{{MakeScoreRecord("A", 10), MakeScoreRecord("B", 20)}, 9999};
  const struct {
    std::vector<Fault> faults;
    int code;
  } cases[] = {
      {{{Call::kOpen, "score.wou", 1, EMFILE}}, kTooManyFiles},
      {{{Call::kOpen, "score.wou", 1, ENFILE}}, kTooManyFiles},
      {{{Call::kOpen, "score.wou", 1, EACCES},
        {Call::kOpen, "score.wou", 2, EACCES},
        {Call::kOpen, "score.wou", 3, EACCES}},
       kPathFileAccess},
      // A missing table that the full disk cannot take.
      {{{Call::kOpen, "score.wou", 1, ENOENT},
        {Call::kOpen, "score.wou", 2, ENOSPC},
        {Call::kOpen, "score.wou", 3, ENOSPC}},
       kDiskFull},
      {{{Call::kOpen, "score.wou", 1, EACCES}, {Call::kOpen, "score.wou", 2, EACCES}}, 0},
      {{{Call::kFstat, "score.wou", 1, EIO}}, kPathFileAccess},
      {{{Call::kPread, "score.wou", 1, EIO}}, kPathFileAccess},
      {{{Call::kClose, "score.wou", 1, EIO}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.faults));
    TempDir dir;
    WriteFile(dir / "score.wou", kOldTable);
    FaultFileSystem files;
    for (const Fault& fault : c.faults) files.Inject(fault);

    const Board untouched{{MakeScoreRecord("UNTOUCHED", 1)}, 2};
    Board board = untouched;
    EXPECT_EQ(ScoreFile(dir.path(), files, LockWaitOnSteadyClock()).LoadBoard(board), c.code);
    EXPECT_EQ(board, c.code == 0 ? shown : untouched);
    EXPECT_EQ(files.OpenDescriptors(), 0u);
    EXPECT_EQ(ReadFile(dir / "score.wou"), kOldTable);
  }
}

// The codes of both operations, as a child reports them.
std::string BothOperations(const std::string& directory) {
  ScoreFile scores(directory, MachineFileSystem(), LockWaitOnSteadyClock());
  Board board;
  const int load = scores.LoadBoard(board);
  const int rewrite = scores.RewriteScoreTable("C", 15);
  return "load " + std::to_string(load) + " records " + std::to_string(board.records.size()) +
         " rewrite " + std::to_string(rewrite);
}

// What a directory that cannot be written gives: the board of the table
// when there is one, error 75 for the rewrite, and no file changed or made.
void ExpectNothingWritten(const std::string& result, bool table_exists, const TempDir& dir) {
  EXPECT_EQ(result, table_exists ? "load 0 records 2 rewrite 75" : "load 75 records 0 rewrite 75");
  EXPECT_EQ(ReadFile(dir / "score.wou"), table_exists ? std::optional(kOldTable) : std::nullopt);
  EXPECT_EQ(ReadFile(dir / "score.new"), std::nullopt);
}

// A directory where this process may not write: taken away by its mode, or,
// for root, whom modes do not stop, by running as nobody.
TEST(ScoreFileFailureTest, UnwritableDirectoryGivesPathErrorAndChangesNothing) {
  for (const bool table_exists : {true, false}) {
    SCOPED_TRACE(table_exists ? "with a table" : "without a table");
    TempDir dir;
    if (table_exists) WriteFile(dir / "score.wou", kOldTable);
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(dir.path().c_str(), root ? 0755 : 0555), 0);

    const std::string result = RunInChild([&]() -> std::string {
      if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return "skip";
      return BothOperations(dir.path());
    });
    if (result == "skip") GTEST_SKIP() << "cannot run as nobody";
    ExpectNothingWritten(result, table_exists, dir);
  }
}

// Runs body in a child as the user uid (and its group), when this process
// may become it; gives "skip" when it may not.
std::string RunAs(uid_t uid, const std::function<std::string()>& body) {
  return RunInChild([&]() -> std::string {
    if (::geteuid() != uid && (::setgid(uid) != 0 || ::setuid(uid) != 0)) return "skip";
    return body();
  });
}

constexpr uid_t kNobody = 65534;

// A directory where the player may create and search but not list: 0733
// and another user's, or 0333 for its owner. It cannot be opened to flush
// the rename, and the rewrite keeps its result all the same.
TEST(ScoreFileFailureTest, ADirectoryThatCannotBeListedStillTakesTheResult) {
  TempDir dir;
  WriteFile(dir / "score.wou", kOldTable);
  const bool root = ::geteuid() == 0;
  ASSERT_EQ(::chmod((dir / "score.wou").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), root ? 0733 : 0333), 0);

  const std::string result =
      RunAs(root ? kNobody : ::geteuid(), [&] { return BothOperations(dir.path()); });
  if (result == "skip") GTEST_SKIP() << "cannot run as nobody";
  EXPECT_EQ(result, "load 0 records 2 rewrite 0");
  ExpectFilesLeft(dir, Table::kNew, NewTable::kAbsent);
}

// Two players share a directory with the sticky bit, as /tmp: the second
// may not rename over the first's table, so its rewrite fails; it must not
// leave its "score.new" there, which the first could not remove.
TEST(ScoreFileFailureTest, ARenameRefusedInASharedDirectoryLeavesNothingInTheWay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs two users other than this one: run as root";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  const auto rewrite = [&](const char* name, float tries) {
    return std::to_string(ScoreFile(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock())
                              .RewriteScoreTable(name, tries));
  };
  const uid_t first = kNobody;
  const uid_t second = kNobody - 1;

  ASSERT_EQ(RunAs(first, [&] { return rewrite("A", 10); }), "0");
  EXPECT_EQ(RunAs(second, [&] { return rewrite("B", 20); }),
            std::to_string(error::kPathFileAccess));
  EXPECT_EQ(ReadFile(dir / "score.wou"), TableBytes({{"A", 10}}));
  EXPECT_EQ(ReadFile(dir / "score.new"), std::nullopt);
  EXPECT_EQ(RunAs(first, [&] { return rewrite("C", 15); }), "0");
  EXPECT_EQ(ReadFile(dir / "score.wou"), TableBytes({{"A", 10}, {"C", 15}}));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// This process's address space now, in bytes.
uint64_t AddressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// A table of count records, each named after its number, with 10 tries
// for the first half and 20 for the rest.
Bytes LargeTable(std::size_t count) {
  Bytes table(count * kRecordSize, ' ');
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t* record = table.data() + i * kRecordSize;
    std::snprintf(reinterpret_cast<char*>(record), kNameSize, "R%zu", i);
    record[std::strlen(reinterpret_cast<char*>(record))] = ' ';
    record[kNameSize] = i < count / 2 ? 10 : 20;
    record[kNameSize + 1] = 0;
  }
  return table;
}

// A table of 100 MiB rewritten with 64 MiB of address space to spare: the
// rewrite streams it and needs no memory that grows with the table.
TEST(ScoreFileFailureTest, AHundredMegabyteTableIsRewrittenUnderAMemoryLimit) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
  }
  TempDir dir;
  const Bytes old_table = LargeTable(100 * 1024 * 1024 / kRecordSize);
  WriteFile(dir / "score.wou", old_table);
  const std::string result = RunInChild([&]() -> std::string {
    const rlim_t limit = AddressSpaceBytes() + 64 * 1024 * 1024;
    const rlimit lowered{limit, limit};
    if (::setrlimit(RLIMIT_AS, &lowered) != 0) return "setrlimit failed";
    return std::to_string(ScoreFile(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock())
                              .RewriteScoreTable("NOUVEAU", 15));
  });
  ASSERT_EQ(result, "0");

  const Bytes new_table = *ReadFile(dir / "score.wou");
  ASSERT_EQ(new_table.size(), old_table.size() + kRecordSize);
  const std::size_t split = old_table.size() / 2 / kRecordSize * kRecordSize;
  const RecordBytes record = EncodeRecord(MakeScoreRecord("NOUVEAU", 15));
  EXPECT_TRUE(std::equal(old_table.begin(), old_table.begin() + split, new_table.begin()));
  EXPECT_TRUE(std::equal(record.begin(), record.end(), new_table.begin() + split));
  EXPECT_TRUE(std::equal(old_table.begin() + split, old_table.end(),
                         new_table.begin() + split + kRecordSize));
  EXPECT_EQ(ReadFile(dir / "score.new"), std::nullopt);
}

TEST(ScoreFileFailureTest, WriteProtectedTableShowsItsBoardButIsNotReplaced) {
  TempDir dir;
  WriteFile(dir / "score.wou", kOldTable);
  ASSERT_EQ(::chmod((dir / "score.wou").c_str(), 0444), 0);
  ScoreFile scores(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock());

  Board board;
  EXPECT_EQ(scores.LoadBoard(board), 0);
  EXPECT_EQ(board.records.size(), 2u);
  EXPECT_EQ(scores.RewriteScoreTable("C", 15), kPathFileAccess);
  ExpectFilesLeft(dir, Table::kOld, NewTable::kComplete);
  struct stat status {};
  ASSERT_EQ(::stat((dir / "score.wou").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0444u);

  // With its rights back the table takes the result, and nothing of the
  // leftover "score.new" but what the rewrite writes.
  ASSERT_EQ(::chmod((dir / "score.wou").c_str(), 0644), 0);
  EXPECT_EQ(scores.RewriteScoreTable("C", 15), 0);
  ExpectFilesLeft(dir, Table::kNew, NewTable::kAbsent);
}

// Lowers the soft limit on descriptors so that exactly `free` more can be
// opened, and puts it back when it goes.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int free) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int limit = 0;
    for (int seen = 0;; ++limit) {
      if (::fcntl(limit, F_GETFD) == -1 && seen++ == free) break;
    }
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(limit);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(ScoreFileFailureTest, NoDescriptorLeftGivesTooManyFilesAndChangesNothing) {
  for (int free = 0; free < 3; ++free) {
    SCOPED_TRACE(std::to_string(free) + " descriptors free");
    TempDir dir;
    WriteFile(dir / "score.wou", kOldTable);
    int code = 0;
    {
      DescriptorLimit limit(free);
      code = ScoreFile(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock())
                 .RewriteScoreTable("C", 15);
    }
    EXPECT_EQ(code, kTooManyFiles);
    ExpectFilesLeft(dir, Table::kOld, NewTable::kAbsent);
  }

  TempDir empty;
  Board board;
  int code = 0;
  {
    DescriptorLimit limit(0);
    code = ScoreFile(empty.path(), MachineFileSystem(), LockWaitOnSteadyClock()).LoadBoard(board);
  }
  EXPECT_EQ(code, kTooManyFiles);
  EXPECT_EQ(ReadFile(empty / "score.wou"), std::nullopt);
}

// Writes text to a file of /proc; gives whether it worked.
bool WriteProc(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// Gives this child mounts of its own that it may change (as root, or as
// the root of a new user namespace); empty, or why it cannot.
std::string EnterOwnMounts() {
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return "skip";
  } else {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "skip";
    if (!WriteProc("/proc/self/setgroups", "deny") ||
        !WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "skip";
    }
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip";
  return "";
}

TEST(ScoreFileFailureTest, ReadOnlyMountGivesPathErrorAndChangesNothing) {
  for (const bool table_exists : {true, false}) {
    SCOPED_TRACE(table_exists ? "with a table" : "without a table");
    TempDir dir;
    if (table_exists) WriteFile(dir / "score.wou", kOldTable);
    const std::string result = RunInChild([&]() -> std::string {
      if (std::string refused = EnterOwnMounts(); !refused.empty()) return refused;
      const char* path = dir.path().c_str();
      if (::mount(path, path, nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        return "skip";
      }
      return BothOperations(dir.path());
    });
    if (result == "skip") GTEST_SKIP() << "cannot make a read-only mount here";
    ExpectNothingWritten(result, table_exists, dir);
  }
}

// A disk of two pages, filled by the table: the new table does not fit.
// The files live only in the child's mount, so the child checks them.
TEST(ScoreFileFailureTest, FullDiskGivesDiskFullAndKeepsTheTable) {
  TempDir dir;
  const Bytes table = TableBytes(testing::NumberedRows(300, 10));
  const std::string result = RunInChild([&]() -> std::string {
    if (std::string refused = EnterOwnMounts(); !refused.empty()) return refused;
    if (::mount("kelvo", dir.path().c_str(), "tmpfs", 0, "size=8k") != 0) return "skip";
    try {
      WriteFile(dir / "score.wou", table);
    } catch (...) {
      return "skip";
    }
    ScoreFile scores(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock());
    Board board;
    const int load = scores.LoadBoard(board);
    const int rewrite = scores.RewriteScoreTable("C", 15);
    const bool kept = ReadFile(dir / "score.wou") == table;
    return "load " + std::to_string(load) + " records " + std::to_string(board.records.size()) +
           " rewrite " + std::to_string(rewrite) + (kept ? " table kept" : " table changed");
  });
  if (result == "skip") GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_EQ(result, "load 0 records 30 rewrite 61 table kept");
}

}  // namespace
}  // namespace kelvo
