#include "web/web_file_system.h"

#include <emscripten.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "scores/score_file.h"
#include "web/web_bridge.h"

namespace {

kelvo::MemoryFileSystem* page_folder = nullptr;  // the folder the page loads and stores
std::vector<std::string> listed;                 // its names, as kelvo_web_folder_count took them
std::vector<uint8_t> put_buffer;                 // what the page fills for kelvo_web_folder_put

// The bytes of the listed file index, or nullptr.
const std::vector<uint8_t>* ListedBytes(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= listed.size()) return nullptr;
  return page_folder->Contents(listed[static_cast<std::size_t>(index)]);
}

}  // namespace

namespace kelvo {

WebFileSystem::WebFileSystem(MemoryFileSystem& folder) : files_(folder) {
  page_folder = &folder;
}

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

// The page's side of the folder: it lists the files (a count, then each
// one's name, bytes and size by its index in that list), removes one by
// its index, and puts one whole: the name's bytes, then the file's, in the
// buffer that it asks for first. Called from the page.
extern "C" EMSCRIPTEN_KEEPALIVE int kelvo_web_folder_count() {
  listed = page_folder->Names();
  return static_cast<int>(listed.size());
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* kelvo_web_folder_name(int index) {
  return ListedBytes(index) == nullptr ? "" : listed[static_cast<std::size_t>(index)].c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* kelvo_web_folder_bytes(int index) {
  const std::vector<uint8_t>* bytes = ListedBytes(index);
  return bytes == nullptr ? nullptr : bytes->data();
}

extern "C" EMSCRIPTEN_KEEPALIVE int kelvo_web_folder_size(int index) {
  const std::vector<uint8_t>* bytes = ListedBytes(index);
  return bytes == nullptr ? 0 : static_cast<int>(bytes->size());
}

extern "C" EMSCRIPTEN_KEEPALIVE void kelvo_web_folder_remove(int index) {
  if (ListedBytes(index) != nullptr) page_folder->Remove(listed[static_cast<std::size_t>(index)]);
}

// A buffer of size bytes, or null when the program has no room for it.
extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* kelvo_web_folder_buffer(int size) {
  try {
    put_buffer.assign(static_cast<std::size_t>(size < 0 ? 0 : size), 0);
  } catch (const std::bad_alloc&) {
    put_buffer = {};
    return nullptr;
  }
  return put_buffer.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE void kelvo_web_folder_put(int name_length, int size) {
  const auto name = static_cast<std::size_t>(name_length);
  if (name_length < 0 || size < 0 || name + static_cast<std::size_t>(size) > put_buffer.size()) {
    return;
  }
  page_folder->Put(std::string(put_buffer.begin(), put_buffer.begin() + name_length),
                   std::span(put_buffer).subspan(name, static_cast<std::size_t>(size)));
  put_buffer = {};
}

// The largest score table that the page loads from a file: the whole
// records of one block of a rewrite's copy. Called from the page.
extern "C" EMSCRIPTEN_KEEPALIVE int kelvo_web_largest_table() {
  return static_cast<int>(kelvo::kRewriteBlockBytes);
}
