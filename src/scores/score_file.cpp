// The score file's two operations over the file system seam. Every
// descriptor is owned by an OpenFile, which closes it on every path out;
// every failure is turned into an error code at the call that failed.
#include "scores/score_file.h"

#include <cassert>
#include <cerrno>
#include <utility>

namespace kelvo {

// One open descriptor, closed when the object goes away.
class ScoreFile::OpenFile {
 public:
  explicit OpenFile(FileSystem& files) : files_(&files) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { Close(); }

  // Takes over fd, closing the descriptor held before.
  void Adopt(int fd) {
    Close();
    fd_ = fd;
  }

  // Closes the descriptor now; gives the close's result.
  int Close() {
    if (fd_ < 0) return 0;
    const int result = files_->Close(fd_);
    fd_ = -1;
    return result;
  }

  int fd() const { return fd_; }

 private:
  FileSystem* files_;
  int fd_ = -1;
};

namespace {

constexpr std::string_view kTableName = "score.wou";
constexpr std::string_view kNewTableName = "score.new";

// The three ways of opening the table, tried in turn.
constexpr OpenMode kTableOpenings[] = {
    {Access::kReadWrite, true, false},
    {Access::kWriteOnly, true, false},
    {Access::kReadOnly, false, false},
};

// The ways of opening the new table: it is written, and a leftover of an
// earlier rewrite is emptied.
constexpr OpenMode kNewTableOpenings[] = {
    {Access::kReadWrite, true, true},
    {Access::kWriteOnly, true, true},
};

// Whether a failed open will fail the same way however the file is opened.
bool NoDescriptorLeft(int error) {
  return error == EMFILE || error == ENFILE;
}

// Opens path in the first of the openings that works; gives 0 or the error
// code of the first failure.
template <std::size_t N>
int OpenFirstOf(FileSystem& files, const std::string& path, const OpenMode (&openings)[N],
                int& fd) {
  int first_error = 0;
  for (const OpenMode& mode : openings) {
    fd = files.Open(path, mode);
    if (fd >= 0) return 0;
    if (NoDescriptorLeft(-fd)) return ScoreErrorCode(-fd);
    if (first_error == 0) first_error = -fd;
  }
  return ScoreErrorCode(first_error);
}

// Whether the table may not be written at all: no write permission bit.
bool WithoutWriteBits(const FileStatus& status) {
  return (status.mode & 0222) == 0;
}

}  // namespace

int ScoreErrorCode(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return error::kPathFileAccess;
    case ENOSPC:
    case EDQUOT:
      return error::kDiskFull;
    case EMFILE:
    case ENFILE:
      return error::kTooManyFiles;
    default:
      return error::kPathFileAccess;
  }
}

ScoreFile::ScoreFile(std::string directory, FileSystem& files)
    : directory_(std::move(directory)),
      table_path_(directory_ + "/" + std::string(kTableName)),
      new_table_path_(directory_ + "/" + std::string(kNewTableName)),
      files_(files) {}

int ScoreFile::LoadBoard(Board& out) {
  OpenFile table(files_);
  if (const int code = OpenTable(table); code != 0) return code;
  FileStatus status;
  if (const int result = files_.Fstat(table.fd(), status); result < 0) {
    return ScoreErrorCode(-result);
  }
  std::vector<uint8_t> bytes;
  if (const int code = ReadBytes(table, BoardBytes(status.size), bytes); code != 0) return code;
  out = BoardFromBytes(bytes);
  return 0;
}

int ScoreFile::RewriteScoreTable(std::string_view name, float tries) {
  // The directory is opened first, so that a lack of descriptors stops the
  // rewrite before anything has changed.
  OpenFile directory(files_);
  const int directory_fd = files_.OpenDirectory(directory_);
  if (directory_fd < 0) return ScoreErrorCode(-directory_fd);
  directory.Adopt(directory_fd);

  OpenFile table(files_);
  FileStatus status;
  if (const int code = LockTable(table, status); code != 0) return code;
  std::vector<uint8_t> old_table;
  if (const int code = ReadBytes(table, status.size, old_table); code != 0) return code;

  const std::vector<uint8_t> new_table = TableWithRecord(old_table, MakeScoreRecord(name, tries));
  if (const int code = WriteNewTable(new_table); code != 0) return code;

  if (WithoutWriteBits(status)) return error::kPathFileAccess;
  if (const int result = files_.Rename(new_table_path_, table_path_); result < 0) {
    return ScoreErrorCode(-result);
  }
  // A file system that cannot flush a directory says EINVAL; the rename
  // stands there as well as it can.
  if (const int result = files_.Fsync(directory.fd()); result < 0 && -result != EINVAL) {
    return ScoreErrorCode(-result);
  }
  return 0;
}

// Opens "score.wou" for reading and writing, else writing only, else
// reading only; a missing file is created empty.
int ScoreFile::OpenTable(OpenFile& out) {
  int fd = -1;
  if (const int code = OpenFirstOf(files_, table_path_, kTableOpenings, fd); code != 0) {
    return code;
  }
  out.Adopt(fd);
  return 0;
}

// Opens "score.wou" and locks it; gives, in status, the locked file's
// status. A rewrite may have renamed a new table over the path while this
// one waited for the lock on the old file, so the lock only counts once the
// path still names the locked file.
int ScoreFile::LockTable(OpenFile& out, FileStatus& status) {
  for (;;) {
    if (const int code = OpenTable(out); code != 0) return code;
    if (const int result = files_.LockExclusive(out.fd()); result < 0) {
      return ScoreErrorCode(-result);
    }
    if (const int result = files_.Fstat(out.fd(), status); result < 0) {
      return ScoreErrorCode(-result);
    }
    FileStatus named;
    const int result = files_.Stat(table_path_, named);
    if (result < 0 && -result != ENOENT) return ScoreErrorCode(-result);
    if (result == 0 && named.device == status.device && named.inode == status.inode) return 0;
    out.Close();
  }
}

// Reads the first count bytes of file, fewer when the file ends before.
int ScoreFile::ReadBytes(const OpenFile& file, uint64_t count, std::vector<uint8_t>& out) {
  out.assign(count, 0);
  uint64_t done = 0;
  while (done < count) {
    const int64_t result = files_.Pread(file.fd(), std::span<uint8_t>(out).subspan(done), done);
    if (result < 0) return ScoreErrorCode(static_cast<int>(-result));
    if (result == 0) break;
    done += static_cast<uint64_t>(result);
  }
  out.resize(done);
  return 0;
}

// Writes table as the whole of "score.new", flushed to the disk and closed.
int ScoreFile::WriteNewTable(std::span<const uint8_t> table) {
  OpenFile new_table(files_);
  int fd = -1;
  if (const int code = OpenFirstOf(files_, new_table_path_, kNewTableOpenings, fd); code != 0) {
    return code;
  }
  new_table.Adopt(fd);
  assert(!table.empty());  // a new table holds the new record at least
  const int64_t written = files_.Pwrite(new_table.fd(), table, 0);
  if (written < 0) return ScoreErrorCode(static_cast<int>(-written));
  if (static_cast<uint64_t>(written) < table.size()) return error::kDiskFull;
  if (const int result = files_.Fsync(new_table.fd()); result < 0) return ScoreErrorCode(-result);
  if (const int result = new_table.Close(); result < 0) return ScoreErrorCode(-result);
  return 0;
}

}  // namespace kelvo
