// The score file's costs on real files in a temporary directory: one
// rewrite of a table of 100,000 records and of one of 100 MiB (flushes
// included, with the peak memory of the latter), and the bytes that
// LoadBoard reads of files of 1, 30 and 100,000 records. score_figures.py
// runs it and prints its figures as docs/performance.md shows them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "scores/posix/posix_file_system.h"
#include "scores/score_file.h"
#include "scores/score_record.h"

namespace kelvo {
namespace {

// A fresh directory under /tmp, removed with all it holds.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    char pattern[] = "/tmp/kelvo-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path_); }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Appends count records to the score table in directory, all with the
// given tries, named "JOUEUR 1", "JOUEUR 2", ...
void AppendRecords(const std::string& directory, int count, int tries) {
  std::ofstream out(directory + "/score.wou", std::ios::binary | std::ios::app);
  for (int n = 1; n <= count; ++n) {
    const RecordBytes bytes =
        EncodeRecord(MakeScoreRecord("JOUEUR " + std::to_string(n), static_cast<float>(tries)));
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
}

// The machine's file system, counting the bytes read through it.
class CountingFileSystem final : public FileSystem {
 public:
  int64_t bytes_read() const { return bytes_read_; }

  int Open(const std::string& path, OpenMode mode) override { return real_.Open(path, mode); }
  int OpenDirectory(const std::string& path) override { return real_.OpenDirectory(path); }
  int Close(int fd) override { return real_.Close(fd); }
  int Fstat(int fd, FileStatus& out) override { return real_.Fstat(fd, out); }
  int Stat(const std::string& path, FileStatus& out) override { return real_.Stat(path, out); }
  int64_t Pread(int fd, std::span<uint8_t> buffer, uint64_t offset) override {
    const int64_t n = real_.Pread(fd, buffer, offset);
    if (n > 0) bytes_read_ += n;
    return n;
  }
  int64_t Pwrite(int fd, std::span<const uint8_t> bytes, uint64_t offset) override {
    return real_.Pwrite(fd, bytes, offset);
  }
  int Fsync(int fd) override { return real_.Fsync(fd); }
  int Rename(const std::string& from, const std::string& to) override {
    return real_.Rename(from, to);
  }
  int Unlink(const std::string& path) override { return real_.Unlink(path); }
  int TryLockExclusive(int fd) override { return real_.TryLockExclusive(fd); }

 private:
  FileSystem& real_ = MachineFileSystem();
  int64_t bytes_read_ = 0;
};

// One rewrite of a table of 100,000 records, the new result in its middle.
// Each rewrite makes the table one record longer, which the timing ignores.
void RewriteLargeTable(benchmark::State& state) {
  ScratchDirectory dir;
  AppendRecords(dir.path(), 50'000, 5);
  AppendRecords(dir.path(), 50'000, 20);
  ScoreFile scores(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock());
  for (auto _ : state) {
    if (scores.RewriteScoreTable("BENCH", 10) != 0) state.SkipWithError("rewrite failed");
  }
  state.SetLabel("100,000 records");
}
BENCHMARK(RewriteLargeTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// The process's peak resident memory so far, in MiB: VmHWM, which starts
// afresh at exec (getrusage's ru_maxrss keeps the peak of whatever process
// ran before the exec, a shell or a Python script).
double PeakResidentMebibytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// One rewrite of a table of 100 MiB (4,766,254 records), the new result in
// its middle, and the process's peak resident memory before and after the
// rewrites: the table is written beforehand a record at a time, so the
// growth is the rewrite's own.
void RewriteTableOf100MiB(benchmark::State& state) {
  ScratchDirectory dir;
  const int count = 100 * 1024 * 1024 / static_cast<int>(kRecordSize);
  AppendRecords(dir.path(), count / 2, 5);
  AppendRecords(dir.path(), count - count / 2, 20);
  ScoreFile scores(dir.path(), MachineFileSystem(), LockWaitOnSteadyClock());
  const double before = PeakResidentMebibytes();
  for (auto _ : state) {
    if (scores.RewriteScoreTable("BENCH", 10) != 0) state.SkipWithError("rewrite failed");
  }
  state.counters["peak_MiB_before"] = before;
  state.counters["peak_MiB_after"] = PeakResidentMebibytes();
  state.SetLabel("100 MiB");
}
BENCHMARK(RewriteTableOf100MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// LoadBoard on a file of state.range(0) records; reports the bytes read
// through the file system seam at each call.
void LoadBoardOfFile(benchmark::State& state) {
  ScratchDirectory dir;
  AppendRecords(dir.path(), static_cast<int>(state.range(0)), 10);
  CountingFileSystem files;
  ScoreFile scores(dir.path(), files, LockWaitOnSteadyClock());
  Board board;
  for (auto _ : state) {
    if (scores.LoadBoard(board) != 0) state.SkipWithError("LoadBoard failed");
    benchmark::DoNotOptimize(board);
  }
  state.counters["file_bytes"] = static_cast<double>(state.range(0) * kRecordSize);
  state.counters["bytes_read_per_call"] =
      static_cast<double>(files.bytes_read()) / static_cast<double>(state.iterations());
}
BENCHMARK(LoadBoardOfFile)->Arg(1)->Arg(30)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvo

BENCHMARK_MAIN();
