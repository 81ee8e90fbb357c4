#include "web/web_file_system.h"

#include "web/web_bridge.h"

namespace kelvo {
int WebFileSystem::Rename(const std::string& from, const std::string& to) {
  const int result = files_.Rename(from, to);
  if (result == 0) kelvo_page_store_scores();
  return result;
}

}  // namespace kelvo
