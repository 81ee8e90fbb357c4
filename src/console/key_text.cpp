/*
 * Spells out a key's bytes in printable ASCII.
 */
#include "console/key_text.h"

namespace kelvo {

std::string DescribeKey(const KeyText& key) {
  if (key.empty()) return "(none)";
  if (key.size() == 2 && key[0] == '\0') {
    return "0;" + std::to_string(static_cast<uint8_t>(key[1]));
  }
  std::string out;
  for (char c : key) {
    // Where char is signed, bytes from 128 would be negative and pass as control codes.
    const auto b = static_cast<uint8_t>(c);
    if (b < 32) {
      out += '^';
      // Byte 3 gives 67, 'C', hence ^C.
      out += static_cast<char>(b + 64);
    } else if (b < 127) {
      out += '\'';
      out += c;
      out += '\'';
    } else {
      out += "#" + std::to_string(b);
    }
  }
  return out;
}

}  // namespace kelvo
