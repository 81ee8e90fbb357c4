// InputLine: the console's one-line input. It writes the prompt and "? ",
// lets the player type and edit one line from the key queue (keys typed
// ahead first), shows the line as it changes, and returns the line's one
// field, asking again while the line holds more than that. Throughout a
// call Ctrl+C is a key of the line, and the text cursor shows only while a
// key is awaited. A break, typed or pending, ends the program from here.
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/cp437.h"
#include "console/line_editor.h"
#include "console/line_field.h"
#include "console/line_view.h"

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
  // Writes text at the cursor, byte by byte, wrapping like output.
  void Write(std::string_view text);
  // Lets the player type one line; returns it once Enter is pressed.
  std::string TypeLine();
  // The oldest key of the queue, waiting for one with the cursor shown in
  // the shape of mode. Acts on a pending break instead.
  KeyText NextKey(EditMode mode);
  void SetCursor(CursorShape shape);
  [[noreturn]] void Break();

  Console& console_;
  CursorShape cursor_ = CursorShape::kHidden;
};

LineInput::LineInput(Console& console) : console_(console) {
  console_.line_input_waiting_ = true;
}

LineInput::~LineInput() {
  SetCursor(CursorShape::kHidden);
  console_.line_input_waiting_ = false;
}

std::string LineInput::Run(std::string_view prompt) {
  for (;;) {
    Write(prompt);
    Write("? ");
    console_.Refresh();
    const std::string line = TypeLine();
    if (std::optional<std::string> field = ReadField(line)) return *field;
    console_.screen_.NextLine();
    Write(Cp437FromUtf8("Recommencer depuis le début"));
    console_.screen_.NextLine();
  }
}

void LineInput::Write(std::string_view text) {
  for (char c : text) console_.WriteByte(static_cast<uint8_t>(c));
}

std::string LineInput::TypeLine() {
  LineView view(console_.screen_);
  LineState state;
  for (;;) {
    const EditResult result = EditLine(state, NextKey(state.mode));
    state = result.state;
    view.Show(state.text, state.cursor);
    console_.Refresh();
    switch (result.effect) {
      case EditEffect::kNone:
        break;
      case EditEffect::kBell:
        SetCursor(CursorShape::kHidden);  // no key is awaited while the music ends
        console_.Beep();
        break;
      case EditEffect::kDone:
        SetCursor(CursorShape::kHidden);
        view.Show(state.text, state.text.size());
        console_.screen_.NextLine();
        console_.Refresh();
        return state.text;
      case EditEffect::kBreak:
        Break();
    }
  }
}

KeyText LineInput::NextKey(EditMode mode) {
  console_.TakeKeys();
  while (console_.queue_.empty()) {
    if (console_.break_requested_) Break();
    SetCursor(mode == EditMode::kInsert ? CursorShape::kBlock : CursorShape::kUnderline);
    console_.SleepAndTakeKeys(kForever);
  }
  if (console_.break_requested_) Break();
  KeyText key = std::move(console_.queue_.front().text);
  console_.queue_.pop_front();
  return key;
}

void LineInput::SetCursor(CursorShape shape) {
  if (shape == cursor_) return;
  cursor_ = shape;
  console_.display_.SetCursor(shape);
}

void LineInput::Break() {
  SetCursor(CursorShape::kHidden);
  console_.ActOnBreak();
}

std::string Console::InputLine(std::string_view prompt) {
  LineInput input(*this);
  return input.Run(prompt);
}

}  // namespace kelvo
