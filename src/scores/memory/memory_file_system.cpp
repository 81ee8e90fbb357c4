/*
 * Keeps a flat folder as two maps: one from names to files, one from descriptors to openings.
 * Calls that take a path first pass it through Resolve, while calls on a descriptor go through the
 * table of openings. Both maps share ownership of a file, so one that is unlinked or replaced
 * stays readable and writable through the descriptors already open on it. The lock belongs to the
 * file and not to its name, so it follows the file through a rename. Failures come back as
 * negative errno values.
 */
#include "scores/memory/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace kelvo {
namespace {

constexpr uint64_t kDevice = 1;
constexpr uint64_t kFolderInode = 1;
constexpr uint32_t kFileMode = 0100666;   // a regular file, read and written by all
constexpr uint32_t kFolderMode = 040755;  // a directory

}  // namespace

// Resolve compares paths as text, so trailing slashes are dropped here: "/scores//" becomes
// "/scores", while "/" keeps its only character.
MemoryFileSystem::MemoryFileSystem(std::string directory) : directory_(std::move(directory)) {
  while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
}

std::vector<std::string> MemoryFileSystem::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, file] : files_) names.push_back(name);
  return names;
}

const std::vector<uint8_t>* MemoryFileSystem::Contents(const std::string& name) const {
  const auto found = files_.find(name);
  return found == files_.end() ? nullptr : &found->second->bytes;
}

// A name that is empty or holds a slash is ignored, since Resolve could never lead a path to it.
void MemoryFileSystem::Put(const std::string& name, std::span<const uint8_t> bytes) {
  if (name.empty() || name.find('/') != std::string::npos) return;
  const auto found = files_.find(name);
  // Equal bytes leave the file object in place, and with it its inode, its openings and its lock.
  if (found != files_.end() && std::equal(found->second->bytes.begin(), found->second->bytes.end(),
                                          bytes.begin(), bytes.end()))
    return;
  files_[name] = NewFile(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void MemoryFileSystem::Remove(const std::string& name) {
  files_.erase(name);
}

// Purely textual: with the folder "/a", "/a/b" gives the name "b", but "/a/" and "/a/b/c" give
// kNothing. The name may have been written even then, so callers must go by the result first.
MemoryFileSystem::Target MemoryFileSystem::Resolve(const std::string& path,
                                                   std::string& name) const {
  if (path == directory_) return Target::kFolder;
  // The root already ends in its slash; adding another would make the prefix "//" and match no
  // ordinary path.
  const std::string prefix = directory_ == "/" ? directory_ : directory_ + "/";
  if (!path.starts_with(prefix)) return Target::kNothing;
  name = path.substr(prefix.size());
  if (name.empty() || name.find('/') != std::string::npos) return Target::kNothing;
  return Target::kFile;
}

std::shared_ptr<MemoryFileSystem::File> MemoryFileSystem::NewFile(std::vector<uint8_t> bytes) {
  auto file = std::make_shared<File>();
  // Inode numbers are not reused, so comparing Fstat with Stat shows whether a name now leads to
  // another file.
  file->inode = next_inode_++;
  file->bytes = std::move(bytes);
  return file;
}

MemoryFileSystem::Opening* MemoryFileSystem::Find(int fd) {
  const auto found = open_.find(fd);
  return found == open_.end() ? nullptr : &found->second;
}

FileStatus MemoryFileSystem::StatusOf(const File* file) const {
  if (file == nullptr) return FileStatus{kDevice, kFolderInode, 0, kFolderMode};
  return FileStatus{kDevice, file->inode, file->bytes.size(), kFileMode};
}

int MemoryFileSystem::Open(const std::string& path, OpenMode mode) {
  std::string name;
  const Target target = Resolve(path, name);
  if (target == Target::kNothing) return -ENOENT;
  if (target == Target::kFolder) return mode.create ? -EEXIST : -EISDIR;
  auto found = files_.find(name);
  if (mode.create) {
    if (found != files_.end()) return -EEXIST;
    found = files_.emplace(name, NewFile({})).first;
  } else if (found == files_.end()) {
    return -ENOENT;
  }
  // Each opening gets a fresh number, even on the same file, so two openings compete for its lock
  // and a stale descriptor does not reach a later opening.
  const int fd = next_fd_++;
  open_[fd] = Opening{found->second, mode.access};
  return fd;
}

int MemoryFileSystem::OpenDirectory(const std::string& path) {
  std::string name;
  const Target target = Resolve(path, name);
  if (target == Target::kNothing) return -ENOENT;
  if (target == Target::kFile) return files_.contains(name) ? -ENOTDIR : -ENOENT;
  const int fd = next_fd_++;
  open_[fd] = Opening{nullptr, Access::kReadOnly};
  return fd;
}

int MemoryFileSystem::Close(int fd) {
  const auto found = open_.find(fd);
  if (found == open_.end()) return -EBADF;
  // Only the holder's close frees the lock. This comes before the erase, which ends the opening
  // and may destroy the file with it.
  if (found->second.file && found->second.file->locked_by == fd) found->second.file->locked_by = -1;
  open_.erase(found);
  return 0;
}

int MemoryFileSystem::Fstat(int fd, FileStatus& out) {
  const Opening* opening = Find(fd);
  if (opening == nullptr) return -EBADF;
  out = StatusOf(opening->file.get());
  return 0;
}

int MemoryFileSystem::Stat(const std::string& path, FileStatus& out) {
  std::string name;
  const Target target = Resolve(path, name);
  if (target == Target::kFolder) {
    out = StatusOf(nullptr);
    return 0;
  }
  const auto found = target == Target::kFile ? files_.find(name) : files_.end();
  if (found == files_.end()) return -ENOENT;
  out = StatusOf(found->second.get());
  return 0;
}

int64_t MemoryFileSystem::Pread(int fd, std::span<uint8_t> buffer, uint64_t offset) {
  const Opening* opening = Find(fd);
  if (opening == nullptr || opening->access == Access::kWriteOnly) return -EBADF;
  if (!opening->file) return -EISDIR;
  const std::vector<uint8_t>& bytes = opening->file->bytes;
  // Tested before the subtraction below, which would wrap for an offset past the end. With 10
  // bytes, reading 4 at offset 8 gives 2.
  if (offset >= bytes.size()) return 0;
  const std::size_t count = std::min<uint64_t>(buffer.size(), bytes.size() - offset);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer.begin());
  return static_cast<int64_t>(count);
}

int64_t MemoryFileSystem::Pwrite(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  const Opening* opening = Find(fd);
  if (opening == nullptr || !opening->file || opening->access == Access::kReadOnly) return -EBADF;
  std::vector<uint8_t>& file = opening->file->bytes;
  if (bytes.empty()) return 0;
  // Written as a subtraction so that a huge offset cannot overflow the sum and pass as a small
  // one.
  if (offset > file.max_size() - bytes.size()) return -EFBIG;
  // Grows but never shrinks the file, and fills a gap with zeros: 2 bytes written at offset 6 of a
  // 4-byte file make it 8 long, with bytes 4 and 5 zero.
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  return static_cast<int64_t>(bytes.size());
}

int MemoryFileSystem::Fsync(int fd) {
  return Find(fd) == nullptr ? -EBADF : 0;
}

int MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  std::string from_name;
  std::string to_name;
  const Target from_target = Resolve(from, from_name);
  const Target to_target = Resolve(to, to_name);
  if (from_target == Target::kFolder || to_target == Target::kFolder) return -EBUSY;
  const auto found = from_target == Target::kFile ? files_.find(from_name) : files_.end();
  if (found == files_.end() || to_target == Target::kNothing) return -ENOENT;
  if (from_name == to_name) return 0;
  // This reference keeps the file alive while it has no name; the erase below invalidates found.
  std::shared_ptr<File> file = found->second;
  files_.erase(found);
  files_[to_name] = std::move(file);
  return 0;
}

int MemoryFileSystem::Unlink(const std::string& path) {
  std::string name;
  const Target target = Resolve(path, name);
  if (target == Target::kFolder) return -EISDIR;
  if (target == Target::kNothing || files_.erase(name) == 0) return -ENOENT;
  return 0;
}

int MemoryFileSystem::TryLockExclusive(int fd) {
  const Opening* opening = Find(fd);
  if (opening == nullptr) return -EBADF;
  if (!opening->file) return 0;  // a folder's lock stops nobody here
  File& file = *opening->file;
  // The holder may lock again and succeeds; another descriptor is refused at once, even one opened
  // on the same path.
  if (file.locked_by >= 0 && file.locked_by != fd) return -EWOULDBLOCK;
  file.locked_by = fd;
  return 0;
}

}  // namespace kelvo
