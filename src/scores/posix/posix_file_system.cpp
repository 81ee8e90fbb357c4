// The machine's file system for the score file: the only place in the
// program that makes the score file's system calls, and the steady clock
// that a rewrite waits on outside the game. Each call is retried while a
// signal interrupts it, and reports its errno negated.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "scores/posix/posix_file_system.h"

namespace kelvo {
namespace {

// Runs a system call until no signal interrupts it; gives its result, or
// minus errno when it fails.
template <typename Call>
auto Retrying(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result >= 0) return result;
    if (errno != EINTR) return -errno;
  }
}

// The open(2) flags for a mode.
int OpenFlags(OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode.access) {
    case Access::kReadWrite:
      flags |= O_RDWR;
      break;
    case Access::kWriteOnly:
      flags |= O_WRONLY;
      break;
    case Access::kReadOnly:
      flags |= O_RDONLY;
      break;
  }
  if (mode.create) flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
  return flags;
}

// The fields of a stat(2) result that the score file uses.
FileStatus StatusOf(const struct stat& status) {
  return FileStatus{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                    static_cast<uint64_t>(status.st_size), static_cast<uint32_t>(status.st_mode)};
}

class PosixFiles final : public FileSystem {
 public:
  int Open(const std::string& path, OpenMode mode) override {
    return Retrying([&] { return ::open(path.c_str(), OpenFlags(mode), 0666); });
  }

  int OpenDirectory(const std::string& path) override {
    return Retrying([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  }

  int Close(int fd) override {
    // A close interrupted by a signal has still released the descriptor on
    // Linux, so it is never retried.
    return ::close(fd) == 0 ? 0 : -errno;
  }

  int Fstat(int fd, FileStatus& out) override {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return -errno;
    out = StatusOf(status);
    return 0;
  }

  int Stat(const std::string& path, FileStatus& out) override {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return -errno;
    out = StatusOf(status);
    return 0;
  }

  int64_t Pread(int fd, std::span<uint8_t> buffer, uint64_t offset) override {
    return Retrying([&] {
      return static_cast<int64_t>(
          ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset)));
    });
  }

  int64_t Pwrite(int fd, std::span<const uint8_t> bytes, uint64_t offset) override {
    return Retrying([&] {
      return static_cast<int64_t>(
          ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)));
    });
  }

  int Fsync(int fd) override {
    return Retrying([&] { return ::fsync(fd); });
  }

  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -errno;
  }

  int Unlink(const std::string& path) override {
    return Retrying([&] { return ::unlink(path.c_str()); });
  }

  int TryLockExclusive(int fd) override {
    return Retrying([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
  }
};

class SteadyWait final : public LockWait {
 public:
  std::chrono::nanoseconds Now() override {
    return std::chrono::steady_clock::now().time_since_epoch();
  }

  void Sleep(std::chrono::nanoseconds deadline) override {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline)));
  }
};

}  // namespace

FileSystem& MachineFileSystem() {
  static PosixFiles files;
  return files;
}

LockWait& LockWaitOnSteadyClock() {
  static SteadyWait wait;
  return wait;
}

}  // namespace kelvo
