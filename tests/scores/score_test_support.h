// Helpers of the score file's tests: a temporary directory per test, whole
// files read and written, tables written out record by record without the
// code under test, and a body run in a child process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::testing {

using Bytes = std::vector<uint8_t>;

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole content of a file, or nothing when it does not exist.
std::optional<Bytes> ReadFile(const std::string& path);

// Makes path hold exactly bytes.
void WriteFile(const std::string& path, const Bytes& bytes);

// One record as a test writes it: a name of at most 20 bytes, padded with
// blanks, or a full 20-byte field given as it is.
struct Row {
  std::string name;
  int16_t tries;
};

// The file bytes of rows, followed by tail (a partial record).
Bytes TableBytes(const std::vector<Row>& rows, const std::string& tail = "");

// Rows named "JOUEUR n" with tries first, first + step, ...
std::vector<Row> NumberedRows(int count, int first_tries, int step = 1);

// rows with row inserted before position place.
std::vector<Row> Inserted(std::vector<Row> rows, std::size_t place, Row row);

// Runs body in a forked child and gives the text it returned, or a text
// saying what it threw or how the child died.
std::string RunInChild(const std::function<std::string()>& body);

// The descriptors this process has open.
int OpenDescriptorCount();

// Another process that holds an exclusive lock (flock) on a file, from its
// construction, which returns once the lock is held, until Release.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path);
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { Release(); }

  // Lets go of the lock: the process ends, and Release waits for it.
  void Release();

 private:
  pid_t child_ = -1;
  int hold_ = -1;  // the child holds the lock until this pipe closes
};

}  // namespace kelvo::testing
