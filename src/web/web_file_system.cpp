#include "web/web_file_system.h"

#include <emscripten.h>

#include <cerrno>

#include "scores/score_file.h"
#include "web/web_bridge.h"

namespace kelvo {

int WebFileSystem::Counted(int fd) {
  if (fd >= 0) ++open_;
  return fd;
}

int WebFileSystem::Open(const std::string& path, OpenMode mode) {
  if (open_ == 0 && !lock_asked_) kelvo_page_refresh_scores();
  const int fd = Counted(files_.Open(path, mode));
  // A file made here is stored at once, so that loading the folder afresh
  // (under the lock) keeps it rather than removing it as one that the
  // storage does not know.
  if (fd >= 0 && mode.create) kelvo_page_store_scores();
  return fd;
}

int WebFileSystem::OpenDirectory(const std::string& path) {
  return Counted(files_.OpenDirectory(path));
}

int WebFileSystem::Close(int fd) {
  const int result = files_.Close(fd);
  if (open_ > 0 && --open_ == 0 && lock_asked_) {
    lock_asked_ = false;
    kelvo_page_unlock_scores();
  }
  return result;
}

int WebFileSystem::Rename(const std::string& from, const std::string& to) {
  const int result = files_.Rename(from, to);
  if (result == 0) kelvo_page_store_scores();
  return result;
}

int WebFileSystem::TryLockExclusive(int fd) {
  if (const int result = files_.TryLockExclusive(fd); result < 0) return result;
  lock_asked_ = true;
  return kelvo_page_lock_scores() != 0 ? 0 : -EWOULDBLOCK;
}

}  // namespace kelvo

// The largest score table that the page loads from a file: the whole
// records of one block of a rewrite's copy. Called from the page.
extern "C" EMSCRIPTEN_KEEPALIVE int kelvo_web_largest_table() {
  return static_cast<int>(kelvo::kRewriteBlockBytes);
}
