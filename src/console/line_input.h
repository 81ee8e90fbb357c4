// InputLine: the console's one-line input. It writes the prompt and "? ",
// lets the player type and edit one line from the key queue (keys typed
// ahead first), shows the line as it changes, and returns the line's one
// field, asking again while the line holds more than that. Throughout a
// call Ctrl+C is a key of the line, and the text cursor shows only while a
// key is awaited. A break, typed or pending, ends the program from here.
// It works through the console's public operations only.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/key_text.h"
#include "console/line_editor.h"

namespace kelvo {

class LineInput {
 public:
  // Makes Ctrl+C a key of the line for as long as the input lives.
  explicit LineInput(Console& console);
  // Hides the cursor and gives Ctrl+C back to the break request.
  ~LineInput();
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;

  // Asks with prompt until a line holds one field, and returns it.
  std::string Run(std::string_view prompt);

 private:
  // Lets the player type one line; returns it once Enter is pressed.
  std::string TypeLine();
  // The oldest key of the queue, waiting for one with the cursor shown in
  // the shape of mode. Acts on a pending break instead.
  KeyEvent NextKey(EditMode mode);
  void SetCursor(CursorShape shape);
  [[noreturn]] void Break();

  Console& console_;
  CursorShape cursor_ = CursorShape::kHidden;
};

}  // namespace kelvo
