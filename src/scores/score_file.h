// The score file: "score.wou" in one directory, read for the board and
// rewritten, by way of "score.new", to insert a new result. Every operation
// opens what it needs and closes it again on every path, so no file stays
// open between calls. Failures come back as the program's error codes for
// the caller to report; nothing here shows anything.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "errors/error_codes.h"
#include "scores/file_system.h"
#include "scores/lock_wait.h"
#include "scores/score_record.h"
#include "scores/score_table.h"

namespace kelvo {

// The error code for a failed system call's errno: no right to create,
// write or replace a file is error::kPathFileAccess, a full disk or quota
// error::kDiskFull, no further file error::kTooManyFiles, and any other
// failure error::kPathFileAccess. A short write is error::kDiskFull too.
int ScoreErrorCode(int error);

// A rewrite copies the table in blocks of this many bytes, the whole
// records that fit in 1 MiB, whatever the table's size: little memory
// beside the program's, and few system calls.
inline constexpr std::size_t kRewriteBlockBytes =
    (std::size_t{1} << 20) / kRecordSize * kRecordSize;

class ScoreFile {
 public:
  // The score file of directory, reached through files; a rewrite that
  // finds the table locked by another program waits through wait.
  ScoreFile(std::string directory, FileSystem& files, LockWait& wait);

  // Reads the board: the file's first whole records, at most 30, and the
  // entry threshold. Creates an empty "score.wou" when nothing stands at
  // its name (a dangling link is error 75). Reads at most 660 bytes
  // whatever the file's size. Gives 0, or an error code with out unchanged.
  int LoadBoard(Board& out);

  // Inserts a new result at its place in the table. The whole rewrite holds
  // an exclusive lock on "score.wou", so that results inserted at once by
  // several programs are all kept; a lock that another program holds for
  // 10 s is error 75. The new table is streamed from the old one, a block
  // at a time, into a "score.new" created afresh (a leftover is removed
  // first; a leftover directory is error 75), flushed, and renamed over
  // "score.wou" in one step, so that a crash at any moment leaves the old
  // table or the new one, whole. No link is followed to write, and nothing
  // is written outside the directory. A rewrite that fails removes the
  // "score.new" it made, except that a "score.wou" without any write
  // permission bit is left unchanged beside a complete "score.new", with
  // error 75. Gives 0 or an error code.
  int RewriteScoreTable(std::string_view name, float tries);

 private:
  class OpenFile;

  int OpenTable(OpenFile& out);
  int LockTable(OpenFile& out, FileStatus& status);
  int WaitForLock(const OpenFile& table, std::chrono::nanoseconds give_up);
  int ReadAt(const OpenFile& file, uint64_t offset, std::span<uint8_t> buffer, uint64_t& got);
  int CreateNewTable(OpenFile& out);
  int WriteAt(const OpenFile& file, std::span<const uint8_t> bytes, uint64_t& offset);
  int WriteNewTable(const OpenFile& table, uint64_t table_size, OpenFile& new_table,
                    const ScoreRecord& record);

  std::string directory_;
  std::string table_path_;
  std::string new_table_path_;
  FileSystem& files_;
  LockWait& wait_;
};

}  // namespace kelvo
