// Helpers of the score file's tests. They use the system directly, not the
// program's file system seam, so that they check it from outside.
#include "score_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelvo::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so it needs this
  // writable string, which then holds the real path.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvo-scores-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Tests take write rights away; give them back so that all can go.
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  // With an error_code these calls report failure instead of throwing; an exception leaving a
  // destructor would end the test program.
  std::filesystem::remove_all(path_, ignored);
}

std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Stream buffer iterators take the bytes raw, blanks and line ends included. An empty file gives
  // an empty vector, not nullopt.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes TableBytes(const std::vector<Row>& rows, const std::string& tail) {
  Bytes bytes;
  for (const Row& row : rows) {
    assert(row.name.size() <= 20);
    std::string field = row.name;
    field.resize(20, ' ');
    bytes.insert(bytes.end(), field.begin(), field.end());
    // The unsigned cast makes the division work on the two's complement bits: -2 becomes 65534,
    // giving 254 and 255. On the signed value the high byte would come out as 0.
    const auto tries = static_cast<uint16_t>(row.tries);
    bytes.push_back(static_cast<uint8_t>(tries % 256));
    bytes.push_back(static_cast<uint8_t>(tries / 256));
  }
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

std::vector<Row> NumberedRows(int count, int first_tries, int step) {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) {
    // Numbering starts at 1 while tries start at first_tries: 30 rows from 10 end with "JOUEUR 30"
    // at 39.
    rows.push_back(
        {"JOUEUR " + std::to_string(i + 1), static_cast<int16_t>(first_tries + i * step)});
  }
  return rows;
}

std::vector<Row> Inserted(std::vector<Row> rows, std::size_t place, Row row) {
  // rows is the caller's copy, so the original list stays as it was. A place equal to its size
  // appends; a larger one is out of range.
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(place), std::move(row));
  return rows;
}

std::string RunInChild(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& error) {
      result = std::string("exception: ") + error.what();
    }
    const ssize_t ignored = ::write(pipe_fds[1], result.data(), result.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string result;
  // The parent reads to the end of the pipe before it waits: a child blocked on a full pipe would
  // never exit. The end comes only because the parent has closed its own write end.
  char buffer[256];
  ssize_t count = 0;
  while ((count = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, count);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal gives this text instead of whatever it had written.
  if (!WIFEXITED(status)) return "child died with status " + std::to_string(status);
  return result;
}

int OpenDescriptorCount() {
  int count = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (const dirent* entry = ::readdir(fds)) {
    // Skips the "." and ".." entries, which are not descriptors.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(fds);
  return count - 1;  // the directory stream's own descriptor
}

LockHolder::LockHolder(const std::string& path) {
  // The child sends one byte through ready once it has the lock, then blocks on hold until the
  // parent's write end closes. Each side closes the ends it does not use, or the other would never
  // see the end of the pipe.
  int ready[2];
  int hold[2];
  if (::pipe(ready) != 0 || ::pipe(hold) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // flock waits here while another process holds the lock, and the constructor waits with it.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    const char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
    char ignored;
    while (::read(hold[0], &ignored, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  child_ = child;
  hold_ = hold[1];
  char byte = 0;
  // A child that failed exits without writing, so the read returns 0 rather than 1.
  const bool held = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!held) {
    // The destructor does not run when a constructor throws, so the pipe and the child are cleared
    // up here.
    Release();
    throw std::runtime_error("the lock holder could not lock " + path);
  }
}

void LockHolder::Release() {
  // Makes a second call harmless, as when the destructor follows an explicit Release.
  if (child_ < 0) return;
  ::close(hold_);
  ::waitpid(child_, nullptr, 0);
  child_ = -1;
}

}  // namespace kelvo::testing
