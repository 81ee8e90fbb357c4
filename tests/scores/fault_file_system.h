// A file system for the tests: it passes every call on to the real one,
// counts the calls and the bytes read, keeps the set of open descriptors,
// and fails the calls it is told to: the nth call of a kind on a file gives
// an errno, or the nth write writes only half its bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scores/file_system.h"
#include "scores/posix/posix_file_system.h"

namespace kelvo::testing {

enum class Call {
  kOpen,
  kOpenDirectory,
  kClose,
  kFstat,
  kStat,
  kPread,
  kPwrite,
  kFsync,
  kRename,
  kUnlink,
  kLock
};

// The name of a call, for failure messages.
const char* CallName(Call call);

// The file a call concerns: "score.wou", "score.new" or "directory". A
// rename concerns the file it moves.
struct Fault {
  Call call;
  std::string file;
  int nth = 1;    // the nth such call on that file, from 1
  int error = 0;  // the errno to fail with; 0 makes a write short
};

class FaultFileSystem final : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& real = MachineFileSystem()) : real_(real) {}

  void Inject(const Fault& fault) { faults_.push_back(fault); }
  // Runs hook at the start of every call, on the calling thread.
  void OnCall(std::function<void(Call, const std::string& file)> hook) { hook_ = std::move(hook); }

  std::size_t OpenDescriptors() const { return open_.size(); }
  uint64_t BytesRead() const { return bytes_read_; }
  // How many calls of a kind were made on a file.
  int Calls(Call call, const std::string& file) const;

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
  // Counts the call and gives the fault it must suffer, or nullptr.
  const Fault* Count(Call call, const std::string& file);
  std::string FileOf(int fd) const;

  FileSystem& real_;
  std::vector<Fault> faults_;
  std::function<void(Call, const std::string&)> hook_;
  std::map<std::pair<Call, std::string>, int> calls_;
  std::map<int, std::string> open_;  // descriptor -> file
  uint64_t bytes_read_ = 0;
};

}  // namespace kelvo::testing
