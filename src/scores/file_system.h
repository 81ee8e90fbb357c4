// The system calls that the score file makes, behind one interface so that
// tests can count them and make them fail. Every call returns what the
// system call returns on success and minus its errno on failure; nothing
// is left in errno to be read. An interrupted call is retried inside.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kelvo {

// How a file is opened. A created file gets mode 0666 less the umask.
enum class Access { kReadWrite, kWriteOnly, kReadOnly };
struct OpenMode {
  Access access = Access::kReadWrite;
  // Create the file, only where nothing at all stands at its name: an
  // existing file, directory or symbolic link (even a dangling one) makes
  // the open fail with EEXIST, and no link is followed. Without it the
  // file must exist, and a link to it is followed.
  bool create = false;
};

// What the score file needs to know of a file.
struct FileStatus {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;  // in bytes
  uint32_t mode = 0;  // type and permission bits

  bool operator==(const FileStatus&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a file; every descriptor is closed on exec. Gives the descriptor.
  virtual int Open(const std::string& path, OpenMode mode) = 0;
  // Opens a directory for reading, so that it can be flushed.
  virtual int OpenDirectory(const std::string& path) = 0;
  virtual int Close(int fd) = 0;
  virtual int Fstat(int fd, FileStatus& out) = 0;
  virtual int Stat(const std::string& path, FileStatus& out) = 0;
  // Reads up to buffer.size() bytes at offset; gives the count read.
  virtual int64_t Pread(int fd, std::span<uint8_t> buffer, uint64_t offset) = 0;
  // Writes up to bytes.size() bytes at offset; gives the count written.
  virtual int64_t Pwrite(int fd, std::span<const uint8_t> bytes, uint64_t offset) = 0;
  // Flushes the file's data and metadata to the disk.
  virtual int Fsync(int fd) = 0;
  // Puts from in the place of to in one step.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Removes the name path, whatever it names but a directory (EISDIR); a
  // link is removed, not what it leads to.
  virtual int Unlink(const std::string& path) = 0;
  // Takes an exclusive lock on the open file (flock) when no other opening
  // holds one, else fails at once with EWOULDBLOCK. The lock is held until
  // every descriptor of this opening is closed.
  virtual int TryLockExclusive(int fd) = 0;
};

}  // namespace kelvo
