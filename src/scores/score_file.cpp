// The score file's two operations over the file system seam. Every
// descriptor is owned by an OpenFile, which closes it on every path out;
// every failure is turned into an error code at the call that failed.
#include "scores/score_file.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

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

// The ways of opening an existing table, tried in turn.
constexpr Access kTableAccesses[] = {Access::kReadWrite, Access::kWriteOnly, Access::kReadOnly};
// The ways of creating a file where nothing stands at its name.
constexpr Access kCreateAccesses[] = {Access::kReadWrite, Access::kWriteOnly};

// How long a rewrite waits for a lock that another program holds, and the
// sleeps between its tries: short at first, so that a rewrite that ends
// just after this one began costs it little, then longer.
constexpr std::chrono::nanoseconds kLockPatience = std::chrono::seconds(10);
constexpr std::chrono::nanoseconds kFirstLockSleep = std::chrono::milliseconds(1);
constexpr std::chrono::nanoseconds kLongestLockSleep = std::chrono::milliseconds(50);

// Whether a failed open will fail the same way however the file is opened:
// no descriptor left, nothing at the name, or something where a file was
// to be created.
bool SameForEveryAccess(int error) {
  return error == EMFILE || error == ENFILE || error == ENOENT || error == EEXIST;
}

// Opens path in the first of the accesses that works, creating the file
// when create is set; gives 0, or the errno of the first failure (of the
// failure that every access would meet, when there is one).
template <std::size_t N>
int OpenFirstOf(FileSystem& files, const std::string& path, const Access (&accesses)[N],
                bool create, int& fd) {
  int first_error = 0;
  for (const Access access : accesses) {
    fd = files.Open(path, {access, create});
    if (fd >= 0) return 0;
    if (SameForEveryAccess(-fd)) return -fd;
    if (first_error == 0) first_error = -fd;
  }
  return first_error;
}

// Whether the table may not be written at all: no write permission bit.
bool WithoutWriteBits(const FileStatus& status) {
  return (status.mode & 0222) == 0;
}

// Removes a file that the rewrite created, when the rewrite ends without
// having put it in place, so that no other program finds it in its way.
class Removal {
 public:
  Removal(FileSystem& files, const std::string& path) : files_(files), path_(path) {}
  Removal(const Removal&) = delete;
  Removal& operator=(const Removal&) = delete;
  ~Removal() {
    if (armed_) files_.Unlink(path_);
  }

  // The file stays: it is in place, or left on purpose.
  void Cancel() { armed_ = false; }

 private:
  FileSystem& files_;
  const std::string& path_;
  bool armed_ = true;
};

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

ScoreFile::ScoreFile(std::string directory, FileSystem& files, LockWait& wait)
    : directory_(std::move(directory)),
      table_path_(directory_ + "/" + std::string(kTableName)),
      new_table_path_(directory_ + "/" + std::string(kNewTableName)),
      files_(files),
      wait_(wait) {}

int ScoreFile::LoadBoard(Board& out) {
  OpenFile table(files_);
  if (const int code = OpenTable(table); code != 0) return code;
  FileStatus status;
  if (const int result = files_.Fstat(table.fd(), status); result < 0) {
    return ScoreErrorCode(-result);
  }
  std::vector<uint8_t> bytes(BoardBytes(status.size));
  uint64_t got = 0;
  if (const int code = ReadAt(table, 0, bytes, got); code != 0) return code;
  bytes.resize(got);
  out = BoardFromBytes(bytes);
  return 0;
}

int ScoreFile::RewriteScoreTable(std::string_view name, float tries) {
  // The directory is opened first, so that a lack of descriptors stops the
  // rewrite before anything has changed. It serves only to flush the
  // rename, which is best effort: a directory that this user may write but
  // not list cannot be opened, and the rewrite goes on without it.
  OpenFile directory(files_);
  const int directory_fd = files_.OpenDirectory(directory_);
  if (directory_fd >= 0) {
    directory.Adopt(directory_fd);
  } else if (-directory_fd == EMFILE || -directory_fd == ENFILE) {
    return ScoreErrorCode(-directory_fd);
  }

  OpenFile table(files_);
  FileStatus status;
  if (const int code = LockTable(table, status); code != 0) return code;

  OpenFile new_table(files_);
  if (const int code = CreateNewTable(new_table); code != 0) return code;
  Removal removal(files_, new_table_path_);
  if (const int code = WriteNewTable(table, status.size, new_table, MakeScoreRecord(name, tries));
      code != 0) {
    return code;
  }
  if (WithoutWriteBits(status)) {
    removal.Cancel();
    return error::kPathFileAccess;
  }
  if (const int result = files_.Rename(new_table_path_, table_path_); result < 0) {
    return ScoreErrorCode(-result);
  }
  removal.Cancel();
  // The rename stands whether or not the directory can be flushed.
  if (directory.fd() >= 0) files_.Fsync(directory.fd());
  return 0;
}

// Opens "score.wou" for reading and writing, else writing only, else
// reading only, following a link to an existing file. When nothing leads
// to a file, one is created empty, but only where nothing at all stands at
// the name: a dangling link is left as it is, error 75.
int ScoreFile::OpenTable(OpenFile& out) {
  int fd = -1;
  int error = OpenFirstOf(files_, table_path_, kTableAccesses, false, fd);
  if (error == ENOENT) {
    error = OpenFirstOf(files_, table_path_, kCreateAccesses, true, fd);
    // Something stands at the name: a link, or a table that another program
    // has just made, which is then opened as it is.
    if (error == EEXIST) error = OpenFirstOf(files_, table_path_, kTableAccesses, false, fd);
  }
  if (error != 0) return ScoreErrorCode(error);
  out.Adopt(fd);
  return 0;
}

// Opens "score.wou" and locks it; gives, in status, the locked file's
// status. A rewrite may have renamed a new table over the path while this
// one waited for the lock on the old file, so the lock only counts once the
// path still names the locked file. Waits 10 s in all for the lock.
int ScoreFile::LockTable(OpenFile& out, FileStatus& status) {
  const std::chrono::nanoseconds give_up = wait_.Now() + kLockPatience;
  for (;;) {
    if (const int code = OpenTable(out); code != 0) return code;
    if (const int code = WaitForLock(out, give_up); code != 0) return code;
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

// Takes the lock on the open table, trying again after short sleeps while
// another program holds it; at give_up, error 75.
int ScoreFile::WaitForLock(const OpenFile& table, std::chrono::nanoseconds give_up) {
  std::chrono::nanoseconds sleep = kFirstLockSleep;
  for (;;) {
    const int result = files_.TryLockExclusive(table.fd());
    if (result == 0) return 0;
    if (-result != EWOULDBLOCK) return ScoreErrorCode(-result);
    const std::chrono::nanoseconds now = wait_.Now();
    if (now >= give_up) return error::kPathFileAccess;
    wait_.Sleep(std::min(now + sleep, give_up));
    sleep = std::min(2 * sleep, kLongestLockSleep);
  }
}

// Reads into buffer from offset on, until it is full or the file ends;
// gives in got the count read.
int ScoreFile::ReadAt(const OpenFile& file, uint64_t offset, std::span<uint8_t> buffer,
                      uint64_t& got) {
  got = 0;
  while (got < buffer.size()) {
    const int64_t result = files_.Pread(file.fd(), buffer.subspan(got), offset + got);
    if (result < 0) return ScoreErrorCode(static_cast<int>(-result));
    if (result == 0) break;
    got += static_cast<uint64_t>(result);
  }
  return 0;
}

// Makes "score.new" afresh, so that nothing of an earlier rewrite's file
// is kept and no link is followed: whatever stands at the name, but a
// directory, is removed, and the new file is created where nothing stands.
int ScoreFile::CreateNewTable(OpenFile& out) {
  if (const int result = files_.Unlink(new_table_path_); result < 0 && -result != ENOENT) {
    return ScoreErrorCode(-result);
  }
  int fd = -1;
  if (const int error = OpenFirstOf(files_, new_table_path_, kCreateAccesses, true, fd);
      error != 0) {
    return ScoreErrorCode(error);
  }
  out.Adopt(fd);
  return 0;
}

// Writes bytes into file at offset, and moves offset past them; a write
// that stops short is a full disk.
int ScoreFile::WriteAt(const OpenFile& file, std::span<const uint8_t> bytes, uint64_t& offset) {
  if (bytes.empty()) return 0;
  const int64_t result = files_.Pwrite(file.fd(), bytes, offset);
  if (result < 0) return ScoreErrorCode(static_cast<int>(-result));
  if (static_cast<uint64_t>(result) < bytes.size()) return error::kDiskFull;
  offset += bytes.size();
  return 0;
}

// Writes the new table into new_table, a block at a time: the whole
// records of the first table_size bytes of table, fewer if it ends before,
// with record at its place. Then flushes new_table to the disk and closes
// it. Its memory is one block, whatever the table's size.
int ScoreFile::WriteNewTable(const OpenFile& table, uint64_t table_size, OpenFile& new_table,
                             const ScoreRecord& record) {
  const uint64_t whole_bytes = WholeRecords(table_size) * kRecordSize;
  const auto block_size =
      static_cast<std::size_t>(std::min<uint64_t>(kRewriteBlockBytes, whole_bytes));
  // The block is read into before it is used, so it is not cleared first
  // (new[] as make_unique_for_overwrite, which not every library has).
  const std::unique_ptr<uint8_t[]> block(new uint8_t[block_size]);
  RecordInsertion insertion(record);
  uint64_t read = 0;
  uint64_t written = 0;
  for (bool last = false; !last;) {
    const std::span<uint8_t> wanted(
        block.get(), static_cast<std::size_t>(std::min<uint64_t>(block_size, whole_bytes - read)));
    uint64_t got = 0;
    if (const int code = ReadAt(table, read, wanted, got); code != 0) return code;
    read += got;
    last = got < wanted.size() || read == whole_bytes;
    for (const std::span<const uint8_t> run :
         insertion.Copy(wanted.first(WholeRecords(got) * kRecordSize))) {
      if (const int code = WriteAt(new_table, run, written); code != 0) return code;
    }
  }
  if (const int code = WriteAt(new_table, insertion.Finish(), written); code != 0) return code;
  if (const int result = files_.Fsync(new_table.fd()); result < 0) return ScoreErrorCode(-result);
  if (const int result = new_table.Close(); result < 0) return ScoreErrorCode(-result);
  return 0;
}

}  // namespace kelvo
