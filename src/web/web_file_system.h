// The score file's file system in the page: emscripten's file system, whose
// score folder is kept in the browser's storage (IndexedDB). Every call is
// the machine's own; a rename, the step that puts a new table in place,
// also writes the folder back to the browser's storage.
#pragma once

#include "scores/file_system.h"

namespace kelvo {

class WebFileSystem final : public FileSystem {
 public:
  // Passes every call to files.
  explicit WebFileSystem(FileSystem& files) : files_(files) {}

  int Open(const std::string& path, OpenMode mode) override { return files_.Open(path, mode); }
  int OpenDirectory(const std::string& path) override { return files_.OpenDirectory(path); }
  int Close(int fd) override { return files_.Close(fd); }
  int Fstat(int fd, FileStatus& out) override { return files_.Fstat(fd, out); }
  int Stat(const std::string& path, FileStatus& out) override { return files_.Stat(path, out); }
  int64_t Pread(int fd, std::span<uint8_t> buffer, uint64_t offset) override {
    return files_.Pread(fd, buffer, offset);
  }
  int64_t Pwrite(int fd, std::span<const uint8_t> bytes, uint64_t offset) override {
    return files_.Pwrite(fd, bytes, offset);
  }
  int Fsync(int fd) override { return files_.Fsync(fd); }
  // Renames, then stores the folder in the browser.
  int Rename(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override { return files_.Unlink(path); }
  int TryLockExclusive(int fd) override { return files_.TryLockExclusive(fd); }

 private:
  FileSystem& files_;
};

}  // namespace kelvo
