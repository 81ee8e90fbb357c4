// The score file's file system in the page: the score folder held in
// memory, whose files the page loads from and stores in the browser's
// storage (IndexedDB), shared by every page of the site. Every call is the
// folder's own, with three additions that make the browser's storage the
// one table of every page:
// - opening a file while nothing of the folder is open loads the folder
//   afresh from the browser's storage, so that a board shows the table as
//   stored, whatever another page stored meanwhile;
// - the lock on the table is also the site's lock for the score table
//   (Web Locks), held until the last descriptor of the folder is closed,
//   that is for the rewrite's whole length, and the folder is loaded afresh
//   under it before the rewrite reads the table;
// - a rename, the step that puts a new table in place, and the making of a
//   file write the folder back to the browser's storage (before the lock
//   goes).
// The page takes the folder's files and puts them back through the
// kelvo_web_folder_ functions (web_file_system.cpp).
#pragma once

#include "scores/memory/memory_file_system.h"

namespace kelvo {

class WebFileSystem final : public FileSystem {
 public:
  // Passes every call to folder, which becomes the page's: the one that the
  // kelvo_web_folder_ functions reach.
  explicit WebFileSystem(MemoryFileSystem& folder);

  // Loads the folder afresh first when nothing of it is open; stores a file
  // made.
  int Open(const std::string& path, OpenMode mode) override;
  int OpenDirectory(const std::string& path) override;
  // Lets the site's lock go with the folder's last descriptor.
  int Close(int fd) override;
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
  // Takes the site's lock: EWOULDBLOCK until the page holds it, as while
  // another program holds a file's lock.
  int TryLockExclusive(int fd) override;

 private:
  // Counts a descriptor that a call gives.
  int Counted(int fd);

  MemoryFileSystem& files_;
  int open_ = 0;             // descriptors of the folder open now
  bool lock_asked_ = false;  // the site's lock is asked for or held
};

}  // namespace kelvo
