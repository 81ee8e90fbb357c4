// The score file under other processes: a rewrite killed at random moments
// always leaves a whole table, and programs inserting at the same time
// lose no result.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "fault_file_system.h"
#include "score_test_support.h"
#include "scores/posix/posix_file_system.h"
#include "scores/score_file.h"

namespace kelvo {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::TableBytes;
using testing::TempDir;
using testing::WriteFile;

// The result that the crash test's writer inserts into a table of count
// records: its tries wander so that it lands all over the table.
struct Result {
  std::string name;
  float tries;
};
Result ResultFor(std::size_t count) {
  return {"R" + std::to_string(count), static_cast<float>(5 + (count * 37) % 60)};
}

// Rewrites the table in dir for ever, each time with the result for its
// current size. Ends the process with status 1 when a rewrite fails.
[[noreturn]] void RewriteForever(const std::string& dir) {
  ScoreFile scores(dir, MachineFileSystem(), LockWaitOnSteadyClock());
  for (;;) {
    struct stat status {};
    if (::stat((dir + "/score.wou").c_str(), &status) != 0) ::_exit(2);
    const Result result = ResultFor(static_cast<std::size_t>(status.st_size) / kRecordSize);
    if (scores.RewriteScoreTable(result.name, result.tries) != 0) ::_exit(1);
  }
}

TEST(ScoreFileProcessTest, AKillAtAnyMomentOfARewriteLeavesAWholeTable) {
  TempDir dir;
  const std::size_t first_count = 40;
  std::vector<Bytes> tables{TableBytes(testing::NumberedRows(first_count, 5, 1))};
  WriteFile(dir / "score.wou", tables.front());

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::size_t count = first_count;
  // 200 kills at random moments; on a slow or loaded machine, where a child
  // gets little done before its kill, more kills with longer delays until
  // enough rewrites have happened.
  for (int kill = 0; kill < 200 || (count <= first_count + 20 && kill < 2000); ++kill) {
    const int longest_delay_us = kill < 200 ? 4000 : 20000;
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) RewriteForever(dir.path());
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, longest_delay_us)(random)));
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << status;

    const std::optional<Bytes> table = ReadFile(dir / "score.wou");
    ASSERT_TRUE(table.has_value()) << "no table after kill " << kill;
    ASSERT_EQ(table->size() % kRecordSize, 0u) << "a partial table after kill " << kill;
    const std::size_t now = table->size() / kRecordSize;
    ASSERT_GE(now, count) << "records lost after kill " << kill;
    count = now;
    while (tables.size() <= count - first_count) {
      const Result result = ResultFor(first_count + tables.size() - 1);
      tables.push_back(TableWithRecord(tables.back(), MakeScoreRecord(result.name, result.tries)));
    }
    ASSERT_EQ(*table, tables[count - first_count]) << "a wrong table after kill " << kill;
  }
  // The kills must have come in the middle of real work.
  EXPECT_GT(count, first_count + 20);
}

// Starts a child that waits until the go pipe is closed by the parent, then
// inserts results named prefix0, prefix1, ... Ends with 0, or 1 when a
// rewrite fails.
pid_t StartInserter(const std::string& dir, const int (&go)[2], const std::string& prefix,
                    int results) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::close(go[1]);
  char byte;
  while (::read(go[0], &byte, 1) > 0) {
  }
  ScoreFile scores(dir, MachineFileSystem(), LockWaitOnSteadyClock());
  for (int i = 0; i < results; ++i) {
    const float tries = static_cast<float>(10 + (i * 13) % 40);
    if (scores.RewriteScoreTable(prefix + std::to_string(i), tries) != 0) ::_exit(1);
  }
  ::_exit(0);
}

TEST(ScoreFileProcessTest, TwoProgramsInsertingAtOnceLoseNoResult) {
  const int results = 25;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    const std::vector<testing::Row> first = testing::NumberedRows(5, 10, 10);
    WriteFile(dir / "score.wou", TableBytes(first));

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t one = StartInserter(dir.path(), go, "P", results);
    const pid_t two = StartInserter(dir.path(), go, "Q", results);
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t child : {one, two}) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    const Bytes table = *ReadFile(dir / "score.wou");
    ASSERT_EQ(table.size(), (first.size() + 2 * results) * kRecordSize);
    std::map<std::string, int> seen;
    int16_t previous = 0;
    for (std::size_t at = 0; at < table.size(); at += kRecordSize) {
      const ScoreRecord record =
          DecodeRecord(std::span<const uint8_t>(table).subspan(at).first<kRecordSize>());
      const std::string name(record.name.begin(), record.name.end());
      ++seen[name.substr(0, name.find(' '))];
      EXPECT_GE(record.tries, previous) << "out of order at record " << at / kRecordSize;
      previous = record.tries;
    }
    for (const char* prefix : {"P", "Q"}) {
      for (int i = 0; i < results; ++i) {
        EXPECT_EQ(seen[prefix + std::to_string(i)], 1) << prefix << i;
      }
    }
  }
}

// A clock that moves only when the rewrite sleeps, straight to the end of
// the sleep; at each sleep it runs a hook, which may end the wait by
// throwing.
class VirtualWait final : public LockWait {
 public:
  explicit VirtualWait(std::function<void(std::chrono::nanoseconds now)> hook)
      : hook_(std::move(hook)) {}
  std::chrono::nanoseconds Now() override { return now_; }
  void Sleep(std::chrono::nanoseconds deadline) override {
    ++sleeps_;
    if (deadline - now_ < std::chrono::milliseconds(1)) ++short_sleeps_;
    now_ = std::max(now_, deadline);
    hook_(now_);
  }
  int sleeps() const { return sleeps_; }
  int short_sleeps() const { return short_sleeps_; }

 private:
  std::function<void(std::chrono::nanoseconds)> hook_;
  std::chrono::nanoseconds now_{0};
  int sleeps_ = 0;
  int short_sleeps_ = 0;
};

// What ends the program in the middle of a wait, for these tests.
struct Ended {};

// Another process holds the lock on the table: the rewrite sleeps between
// its tries and takes the lock once it is let go; it gives up after 10 s
// with error 75, and a wait that is ended unwinds. Either way nothing has
// been written and no descriptor stays open.
TEST(ScoreFileProcessTest, ALockHeldByAnotherProcessIsWaitedForAtMostTenSeconds) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const Bytes old_table = TableBytes({{"A", 10}, {"B", 20}});
  const struct {
    const char* title;
    std::optional<std::chrono::nanoseconds> release;  // when the holder lets go
    std::optional<std::chrono::nanoseconds> end;      // when the wait is ended
    int code;
  } cases[] = {
      {"let go after 3 s", seconds(3), std::nullopt, 0},
      {"held for ever", std::nullopt, std::nullopt, error::kPathFileAccess},
      {"ended after 2 s", std::nullopt, seconds(2), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    WriteFile(dir / "score.wou", old_table);
    testing::LockHolder holder(dir / "score.wou");
    VirtualWait wait([&](std::chrono::nanoseconds now) {
      if (c.release && now >= *c.release) holder.Release();
      if (c.end && now >= *c.end) throw Ended{};
    });
    testing::FaultFileSystem files;
    ScoreFile scores(dir.path(), files, wait);

    int code = -1;
    try {
      code = scores.RewriteScoreTable("C", 15);
    } catch (const Ended&) {
    }
    EXPECT_EQ(code, c.code);
    const std::chrono::nanoseconds stopped = c.release ? *c.release : c.end ? *c.end : seconds(10);
    EXPECT_GE(wait.Now(), stopped);
    EXPECT_LT(wait.Now(), stopped + milliseconds(51));
    // It sleeps between its tries: at least 1 ms each but for the last,
    // which ends at the 10 s.
    EXPECT_LE(wait.short_sleeps(), 1);
    EXPECT_EQ(ReadFile(dir / "score.wou"),
              code == 0 ? TableBytes({{"A", 10}, {"C", 15}, {"B", 20}}) : old_table);
    EXPECT_EQ(ReadFile(dir / "score.new"), std::nullopt);
    EXPECT_EQ(files.OpenDescriptors(), 0u);
  }
}

}  // namespace
}  // namespace kelvo
