// The counting, failing file system of the tests. A failed call does not
// reach the real file system, except a close, which always closes.
#include "fault_file_system.h"

namespace kelvo::testing {
namespace {

// The file that a path names, as faults name it.
std::string FileOfPath(const std::string& path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken
  // as the name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  // Any name but the two table files counts as "directory", whatever the path really is.
  return name == "score.wou" || name == "score.new" ? name : "directory";
}

}  // namespace

const char* CallName(Call call) {
  switch (call) {
    case Call::kOpen:
      return "open";
    case Call::kOpenDirectory:
      return "open directory";
    case Call::kClose:
      return "close";
    case Call::kFstat:
      return "fstat";
    case Call::kStat:
      return "stat";
    case Call::kPread:
      return "pread";
    case Call::kPwrite:
      return "pwrite";
    case Call::kFsync:
      return "fsync";
    case Call::kRename:
      return "rename";
    case Call::kUnlink:
      return "unlink";
    case Call::kLock:
      return "flock";
  }
  return "?";
}

// Uses find, so asking about a call that was never made gives 0 and adds no entry. Failed calls
// are counted too.
int FaultFileSystem::Calls(Call call, const std::string& file) const {
  const auto found = calls_.find({call, file});
  return found == calls_.end() ? 0 : found->second;
}

// The hook runs first, so it sees the count without this call, and a fault it injects can still
// hit this call. Counts start at 1 for each pair of call and file, and of several matching faults
// the first injected wins. The pointer goes into faults_ and may dangle after the next Inject, so
// callers use it at once.
const Fault* FaultFileSystem::Count(Call call, const std::string& file) {
  if (hook_) hook_(call, file);
  const int nth = ++calls_[{call, file}];
  for (const Fault& fault : faults_) {
    if (fault.call == call && fault.file == file && fault.nth == nth) return &fault;
  }
  return nullptr;
}

std::string FaultFileSystem::FileOf(int fd) const {
  const auto found = open_.find(fd);
  return found == open_.end() ? "unknown" : found->second;
}

int FaultFileSystem::Open(const std::string& path, OpenMode mode) {
  const std::string file = FileOfPath(path);
  if (const Fault* fault = Count(Call::kOpen, file)) return -fault->error;
  const int fd = real_.Open(path, mode);
  // Failed opens are left out, since OpenDescriptors reports the size of this map.
  if (fd >= 0) open_[fd] = file;
  return fd;
}

int FaultFileSystem::OpenDirectory(const std::string& path) {
  if (const Fault* fault = Count(Call::kOpenDirectory, "directory")) return -fault->error;
  const int fd = real_.OpenDirectory(path);
  if (fd >= 0) open_[fd] = "directory";
  return fd;
}

int FaultFileSystem::Close(int fd) {
  // FileOf has to run before the erase, or the close would be counted under "unknown".
  const Fault* fault = Count(Call::kClose, FileOf(fd));
  open_.erase(fd);
  const int result = real_.Close(fd);
  return fault ? -fault->error : result;
}

int FaultFileSystem::Fstat(int fd, FileStatus& out) {
  if (const Fault* fault = Count(Call::kFstat, FileOf(fd))) return -fault->error;
  return real_.Fstat(fd, out);
}

int FaultFileSystem::Stat(const std::string& path, FileStatus& out) {
  if (const Fault* fault = Count(Call::kStat, FileOfPath(path))) return -fault->error;
  return real_.Stat(path, out);
}

int64_t FaultFileSystem::Pread(int fd, std::span<uint8_t> buffer, uint64_t offset) {
  if (const Fault* fault = Count(Call::kPread, FileOf(fd))) return -fault->error;
  const int64_t result = real_.Pread(fd, buffer, offset);
  if (result > 0) bytes_read_ += static_cast<uint64_t>(result);
  return result;
}

int64_t FaultFileSystem::Pwrite(int fd, std::span<const uint8_t> bytes, uint64_t offset) {
  // A fault with error 0 passes on the first half of the bytes, rounded down, and returns the real
  // result for it, so the caller sees a short count and no errno: of 5 bytes, 2 are written.
  if (const Fault* fault = Count(Call::kPwrite, FileOf(fd))) {
    if (fault->error != 0) return -fault->error;
    return real_.Pwrite(fd, bytes.first(bytes.size() / 2), offset);
  }
  return real_.Pwrite(fd, bytes, offset);
}

int FaultFileSystem::Fsync(int fd) {
  if (const Fault* fault = Count(Call::kFsync, FileOf(fd))) return -fault->error;
  return real_.Fsync(fd);
}

int FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  if (const Fault* fault = Count(Call::kRename, FileOfPath(from))) return -fault->error;
  return real_.Rename(from, to);
}

int FaultFileSystem::Unlink(const std::string& path) {
  if (const Fault* fault = Count(Call::kUnlink, FileOfPath(path))) return -fault->error;
  return real_.Unlink(path);
}

int FaultFileSystem::TryLockExclusive(int fd) {
  // A lock that is already held elsewhere isn't an injected fault: that result comes from the real
  // call.
  if (const Fault* fault = Count(Call::kLock, FileOf(fd))) return -fault->error;
  return real_.TryLockExclusive(fd);
}

}  // namespace kelvo::testing
