// The terminfo padding rule, applied to strings: pure text work.
#include "terminal/terminfo_padding.h"

#include <cctype>

namespace kelvo {
namespace {

bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The length of the padding marker that starts at text[at], or 0 when no
// well-formed marker starts there.
size_t MarkerLength(std::string_view text, size_t at) {
  if (text.substr(at, 2) != "$<") return 0;
  size_t end = at + 2;
  size_t digits = 0;
  const auto skip_digits = [&] {
    for (; end < text.size() && IsDigit(text[end]); ++end) ++digits;
  };
  skip_digits();
  if (end < text.size() && text[end] == '.') {
    ++end;
    skip_digits();
  }
  if (digits == 0) return 0;
  bool star = false;
  bool slash = false;
  for (; end < text.size(); ++end) {
    if (text[end] == '*' && !star) {
      star = true;
    } else if (text[end] == '/' && !slash) {
      slash = true;
    } else {
      break;
    }
  }
  if (end >= text.size() || text[end] != '>') return 0;
  return end + 1 - at;
}

}  // namespace

std::string WithoutPadding(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    if (const size_t marker = MarkerLength(text, at)) {
      at += marker;
    } else {
      out.push_back(text[at++]);
    }
  }
  return out;
}

}  // namespace kelvo
