// The score file: "score.wou" in one directory, read for the board and
// rewritten, by way of "score.new", to insert a new result. Every operation
// opens what it needs and closes it again on every path, so no file stays
// open between calls. Failures come back as the program's error codes for
// the caller to report; nothing here shows anything.
#pragma once

#include <string>
#include <string_view>

#include "errors/error_codes.h"
#include "scores/file_system.h"
#include "scores/score_record.h"
#include "scores/score_table.h"

namespace kelvo {

// The error code for a failed system call's errno: no right to create,
// write or replace a file is error::kPathFileAccess, a full disk or quota
// error::kDiskFull, no further file error::kTooManyFiles, and any other
// failure error::kPathFileAccess. A short write is error::kDiskFull too.
int ScoreErrorCode(int error);

class ScoreFile {
 public:
  // The score file of directory, reached through files.
  ScoreFile(std::string directory, FileSystem& files);

  // Reads the board: the file's first whole records, at most 30, and the
  // entry threshold. Creates an empty "score.wou" when there is none.
  // Reads at most 660 bytes whatever the file's size. Gives 0, or an error
  // code with out unchanged.
  int LoadBoard(Board& out);

  // Inserts a new result at its place in the table. The whole rewrite holds
  // an exclusive lock on "score.wou", so that results inserted at once by
  // several programs are all kept; the new table is written in full to
  // "score.new", flushed, and renamed over "score.wou" in one step, so that
  // a crash at any moment leaves the old table or the new one, whole. A
  // "score.wou" without any write permission bit is left unchanged, beside a
  // complete "score.new", with error 75. Gives 0 or an error code.
  int RewriteScoreTable(std::string_view name, float tries);

 private:
  class OpenFile;

  int OpenTable(OpenFile& out);
  int LockTable(OpenFile& out, FileStatus& status);
  int ReadBytes(const OpenFile& file, uint64_t count, std::vector<uint8_t>& out);
  int WriteNewTable(std::span<const uint8_t> table);

  std::string directory_;
  std::string table_path_;
  std::string new_table_path_;
  FileSystem& files_;
};

}  // namespace kelvo
