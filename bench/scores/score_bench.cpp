// The score file's costs on real files in a temporary directory: one
// rewrite of a table of 100,000 records (flushes included), and the bytes
// that LoadBoard reads of files of 1, 30 and 100,000 records.
#include <benchmark/benchmark.h>

#include "fault_file_system.h"
#include "score_test_support.h"
#include "scores/posix/posix_file_system.h"
#include "scores/score_file.h"

namespace kelvo {
namespace {

// A table of count records with tries 10, 11, ...
testing::Bytes TableOf(int count) {
  return testing::TableBytes(testing::NumberedRows(count, 10, 0));
}

// One rewrite of a table of 100,000 records, the new result in its middle.
// Each rewrite makes the table one record longer, which the timing ignores.
void RewriteLargeTable(benchmark::State& state) {
  testing::TempDir dir;
  std::vector<testing::Row> rows = testing::NumberedRows(50'000, 5, 0);
  const std::vector<testing::Row> upper = testing::NumberedRows(50'000, 20, 0);
  rows.insert(rows.end(), upper.begin(), upper.end());
  testing::WriteFile(dir / "score.wou", testing::TableBytes(rows));
  ScoreFile scores(dir.path(), PosixFileSystem());
  for (auto _ : state) {
    if (scores.RewriteScoreTable("BENCH", 10) != 0) state.SkipWithError("rewrite failed");
  }
  state.SetLabel("100,000 records");
}
BENCHMARK(RewriteLargeTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// LoadBoard on a file of state.range(0) records; reports the bytes read
// through the file system seam at each call.
void LoadBoardOfFile(benchmark::State& state) {
  testing::TempDir dir;
  testing::WriteFile(dir / "score.wou", TableOf(static_cast<int>(state.range(0))));
  testing::FaultFileSystem files;
  ScoreFile scores(dir.path(), files);
  Board board;
  for (auto _ : state) {
    if (scores.LoadBoard(board) != 0) state.SkipWithError("LoadBoard failed");
    benchmark::DoNotOptimize(board);
  }
  state.counters["file_bytes"] = static_cast<double>(state.range(0) * kRecordSize);
  state.counters["bytes_read_per_call"] =
      static_cast<double>(files.BytesRead()) / static_cast<double>(state.iterations());
}
BENCHMARK(LoadBoardOfFile)->Arg(1)->Arg(30)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvo

BENCHMARK_MAIN();
