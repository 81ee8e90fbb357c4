#include "web/web_file_system.h"

#include <emscripten.h>

namespace kelvo {
namespace {

EM_JS(void, PageStoreScores, (), { Module.kelvoStore(); });

}  // namespace

int WebFileSystem::Rename(const std::string& from, const std::string& to) {
  const int result = files_.Rename(from, to);
  if (result == 0) PageStoreScores();
  return result;
}

}  // namespace kelvo
