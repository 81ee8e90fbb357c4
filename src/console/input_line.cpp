// Placeholder line input until the full editor lands: collects character
// keys up to Enter.
#include "console/console.h"

namespace kelvo {

std::string Console::InputLine(std::string_view prompt) {
  for (char c : prompt) screen_.PutGlyph(static_cast<uint8_t>(c));
  screen_.PutGlyph('?');
  screen_.PutGlyph(' ');
  Refresh();
  std::string line;
  for (;;) {
    WaitForKey();
    KeyText key = PollKey();
    if (key == "\r") break;
    if (key.size() == 1 && static_cast<uint8_t>(key[0]) >= 32) {
      line += key;
      screen_.PutGlyph(static_cast<uint8_t>(key[0]));
      Refresh();
    }
  }
  screen_.NextLine();
  Refresh();
  return line;
}

}  // namespace kelvo
