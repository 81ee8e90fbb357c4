// One folder of files held in memory, behind the score file's seam: the
// calls behave as the machine's do on a folder of its own (descriptors,
// exclusive locks held by an opening, a rename that puts one file in the
// place of another in one step), and the folder's files can be taken and
// put back whole, for a machine that keeps them elsewhere between runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "scores/file_system.h"

namespace kelvo {

class MemoryFileSystem final : public FileSystem {
 public:
  // The folder at directory, empty. No other path names anything.
  explicit MemoryFileSystem(std::string directory);

  // The names of the folder's files, in order.
  std::vector<std::string> Names() const;
  // The bytes of the file name, or nullptr when there is none.
  const std::vector<uint8_t>* Contents(const std::string& name) const;
  // Puts bytes at name: a new file in place of what stood there, unless the
  // file there holds these bytes already. A descriptor open on the file
  // replaced keeps it, as a descriptor of a file renamed over does.
  void Put(const std::string& name, std::span<const uint8_t> bytes);
  // Removes the file name, if there is one.
  void Remove(const std::string& name);

  int Open(const std::string& path, OpenMode mode) override;
  int OpenDirectory(const std::string& path) override;
  int Close(int fd) override;
  int Fstat(int fd, FileStatus& out) override;
  int Stat(const std::string& path, FileStatus& out) override;
  int64_t Pread(int fd, std::span<uint8_t> buffer, uint64_t offset) override;
  int64_t Pwrite(int fd, std::span<const uint8_t> bytes, uint64_t offset) override;
  int Fsync(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;
  int TryLockExclusive(int fd) override;

 private:
  struct File {
    uint64_t inode = 0;
    std::vector<uint8_t> bytes;
    int locked_by = -1;  // the descriptor whose opening holds the lock
  };
  struct Opening {
    std::shared_ptr<File> file;  // null for the folder itself
    Access access = Access::kReadOnly;
  };
  enum class Target { kNothing, kFolder, kFile };

  // What path names: the folder, a name in it (in name), or nothing.
  Target Resolve(const std::string& path, std::string& name) const;
  std::shared_ptr<File> NewFile(std::vector<uint8_t> bytes);
  // The opening of fd, or nullptr.
  Opening* Find(int fd);
  FileStatus StatusOf(const File* file) const;

  std::string directory_;
  std::map<std::string, std::shared_ptr<File>> files_;
  std::map<int, Opening> open_;
  int next_fd_ = 3;
  uint64_t next_inode_ = 2;  // 1 is the folder's
};

}  // namespace kelvo
