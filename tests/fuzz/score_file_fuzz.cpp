// Fuzzes the score file with any bytes as "score.wou", in a directory of
// its own made for the run. The input is laid out as:
//   byte 0: bits 0 to 4 the name's length (0 to 31), bit 5 a leftover
//           "score.new" beside the table, bit 6 a "score.wou" that may not
//           be written, bit 7 no "score.wou" at all;
//   then the name's bytes, then the tries as a signed 16-bit little-endian
//   number of half tries (so that halves are rounded too), then the table.
// LoadBoard must give the table's first whole records, at most 30, and the
// threshold of record 30; RewriteScoreTable must leave exactly the old
// whole records with the new one at its place, or, for a table that may
// not be written, error 75 with the table unchanged beside a complete
// "score.new".
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "scores/posix/posix_file_system.h"
#include "scores/score_file.h"
#include "scores/score_record.h"
#include "scores/score_table.h"

namespace kelvo::fuzz {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kRecord = 22;
constexpr size_t kName = 20;
constexpr size_t kShown = 30;

// The run's own directory, removed when the run ends. It is kept for the
// whole run, exit handlers included.
const std::string& Directory() {
  static const std::string* const directory = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    auto* path = new std::string(std::string(base) + "/kelvo-score-fuzz-XXXXXX");
    Check(mkdtemp(path->data()) != nullptr, "cannot make the fuzz directory");
    return path;
  }();
  static const bool removed_at_exit = std::atexit([] {
                                        std::error_code ignored;
                                        fs::remove_all(*directory, ignored);
                                      }) == 0;
  (void)removed_at_exit;
  return *directory;
}

std::string PathOf(std::string_view name) {
  return Directory() + "/" + std::string(name);
}

// The whole content of a file, or nothing when there is none.
std::optional<Bytes> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  Check(static_cast<bool>(out), "cannot write a fuzz file");
}

// Empties the directory of what the last input left.
void ClearDirectory() {
  for (std::string_view name : {"score.wou", "score.new"}) {
    const std::string path = PathOf(name);
    chmod(path.c_str(), 0644);
    unlink(path.c_str());
  }
}

int16_t TriesAt(const Bytes& table, size_t record) {
  const size_t at = record * kRecord + kName;
  return static_cast<int16_t>(table[at] | (table[at + 1] << 8));
}

// The board that a table's bytes give, worked out from its format.
Board ExpectedBoard(const Bytes& table) {
  Board board;
  const size_t count = std::min(table.size() / kRecord, kShown);
  for (size_t i = 0; i < count; ++i) {
    ScoreRecord record;
    std::copy_n(table.begin() + static_cast<ptrdiff_t>(i * kRecord), kName, record.name.begin());
    record.tries = TriesAt(table, i);
    board.records.push_back(record);
  }
  board.entry_threshold = 9999;
  if (count == kShown && TriesAt(table, kShown - 1) != 0) {
    board.entry_threshold = TriesAt(table, kShown - 1);
  }
  return board;
}

// The table after inserting name with tries: before the first record with
// more tries or 0 tries, else after the last whole record; a partial
// record at the end is dropped.
Bytes ExpectedTable(const Bytes& table, std::string_view name, float tries) {
  Bytes record(kRecord, ' ');
  std::copy_n(name.begin(), std::min(name.size(), kName), record.begin());
  const auto rounded = static_cast<int16_t>(std::nearbyint(tries));  // halves to even
  record[kName] = static_cast<uint8_t>(rounded & 0xFF);
  record[kName + 1] = static_cast<uint8_t>((rounded >> 8) & 0xFF);

  const size_t whole = table.size() / kRecord;
  size_t place = whole;
  for (size_t i = 0; i < whole; ++i) {
    if (TriesAt(table, i) > rounded || TriesAt(table, i) == 0) {
      place = i;
      break;
    }
  }
  Bytes out(table.begin(), table.begin() + static_cast<ptrdiff_t>(place * kRecord));
  out.insert(out.end(), record.begin(), record.end());
  out.insert(out.end(), table.begin() + static_cast<ptrdiff_t>(place * kRecord),
             table.begin() + static_cast<ptrdiff_t>(whole * kRecord));
  return out;
}

// One input, taken apart.
struct Case {
  bool leftover_new = false;
  bool read_only = false;
  bool no_table = false;
  std::string name;
  float tries = 0;
  Bytes table;
};

Case Parse(const uint8_t* data, size_t size) {
  Case c;
  size_t at = 0;
  const uint8_t flags = size > 0 ? data[at++] : 0;
  c.leftover_new = (flags & 0x20) != 0;
  c.read_only = (flags & 0x40) != 0;
  c.no_table = (flags & 0x80) != 0;
  const size_t name_length = std::min<size_t>(flags & 0x1F, size - at);
  c.name.assign(reinterpret_cast<const char*>(data + at), name_length);
  at += name_length;
  uint16_t half_tries = 0;
  if (at < size) half_tries = data[at++];
  if (at < size) half_tries = static_cast<uint16_t>(half_tries | (data[at++] << 8));
  c.tries = static_cast<float>(static_cast<int16_t>(half_tries)) / 2.0f;
  if (!c.no_table) c.table.assign(data + at, data + size);
  return c;
}

void CheckBoard(ScoreFile& file, const Bytes& table) {
  Board board;
  Check(file.LoadBoard(board) == 0, "LoadBoard failed on a readable table");
  Check(board.records.size() <= kShown, "a board of more than 30 records");
  const Board expected = ExpectedBoard(table);
  if (!(board == expected)) Fail(Describe("board\n", board, "\nexpected\n", expected));
}

void Run(const Case& c) {
  ClearDirectory();
  const std::string table_path = PathOf("score.wou");
  const std::string new_path = PathOf("score.new");
  if (!c.no_table) WriteWhole(table_path, c.table);
  if (c.read_only && !c.no_table) Check(chmod(table_path.c_str(), 0444) == 0, "chmod failed");
  if (c.leftover_new) WriteWhole(new_path, Bytes(50, 'Z'));

  ScoreFile file(Directory(), MachineFileSystem(), LockWaitOnSteadyClock());
  CheckBoard(file, c.table);
  if (ReadWhole(table_path) != c.table) Fail("LoadBoard changed or did not create the table");

  const Bytes expected = ExpectedTable(c.table, c.name, c.tries);
  const int result = file.RewriteScoreTable(c.name, c.tries);
  if (c.read_only && !c.no_table) {
    if (result != error::kPathFileAccess) {
      Fail(Describe("a table that may not be written gave ", result, " instead of 75"));
    }
    Check(ReadWhole(table_path) == c.table, "a table that may not be written was changed");
    Check(ReadWhole(new_path) == expected, "the new table beside it is not complete");
    return;
  }
  if (result != 0) Fail(Describe("RewriteScoreTable failed with ", result));
  const std::optional<Bytes> rewritten = ReadWhole(table_path);
  Check(rewritten.has_value(), "the rewrite left no table");
  Check(rewritten->size() == (c.table.size() / kRecord + 1) * kRecord,
        "the table did not grow by exactly one record of its whole records");
  Check(*rewritten == expected, "the rewritten table is not the old one with the new record");
  Check(!ReadWhole(new_path).has_value(), "the rewrite left score.new behind");
  CheckBoard(file, expected);
}

}  // namespace
}  // namespace kelvo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelvo::fuzz::Run(kelvo::fuzz::Parse(data, size));
  return 0;
}
