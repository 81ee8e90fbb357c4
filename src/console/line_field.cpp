// Reading the one field of a line. Positions are byte offsets into the line.
#include "console/line_field.h"

namespace kelvo {
namespace {

// The first position at or after at that holds none of the bytes in skip.
size_t SkipOver(std::string_view line, size_t at, std::string_view skip) {
  const size_t found = line.find_first_not_of(skip, at);
  return found == std::string_view::npos ? line.size() : found;
}

}  // namespace

std::optional<std::string> ReadField(std::string_view line) {
  size_t at = SkipOver(line, 0, " \t");
  std::string_view field;
  if (at < line.size() && line[at] == '"') {
    const size_t close = line.find('"', at + 1);
    const size_t end = close == std::string_view::npos ? line.size() : close;
    field = line.substr(at + 1, end - at - 1);
    at = SkipOver(line, end == line.size() ? end : end + 1, " ");
  } else {
    const size_t comma = line.find(',', at);
    const size_t end = comma == std::string_view::npos ? line.size() : comma;
    field = line.substr(at, end - at);
    const size_t last = field.find_last_not_of(' ');
    field = field.substr(0, last == std::string_view::npos ? 0 : last + 1);
    at = end;
  }
  if (at != line.size()) return std::nullopt;
  return std::string(field);
}

}  // namespace kelvo
