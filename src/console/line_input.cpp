// The line input's loop: keys from the queue through the line editor onto
// the line view, until Enter gives a line whose field the rule accepts.
#include "console/line_input.h"

#include <optional>

#include "console/cp437.h"
#include "console/line_field.h"
#include "console/line_view.h"

namespace kelvo {

LineInput::LineInput(Console& console) : console_(console) {
  console_.SetCtrlCIsKey(true);
}

LineInput::~LineInput() {
  SetCursor(CursorShape::kHidden);
  console_.SetCtrlCIsKey(false);
}

std::string LineInput::Run(std::string_view prompt) {
  for (;;) {
    console_.Write(prompt);
    console_.Write("? ");
    console_.Refresh();
    const std::string line = TypeLine();
    if (std::optional<std::string> field = ReadField(line)) return *field;
    console_.screen().NextLine();
    console_.Write(Cp437FromUtf8("Recommencer depuis le début"));
    console_.screen().NextLine();
  }
}

std::string LineInput::TypeLine() {
  LineView view(console_.screen());
  LineState state;
  for (;;) {
    // A character typed goes into the line even when its byte is that of
    // an editing key (§ is Ctrl+U's 21); only the keys themselves edit.
    const KeyEvent key = NextKey(state.mode);
    const EditResult result = key.character
                                  ? TypeCharacter(state, static_cast<uint8_t>(key.text.at(0)))
                                  : EditLine(state, key.text);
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
        view.Finish(state.text);
        console_.Refresh();
        return state.text;
      case EditEffect::kBreak:
        Break();
    }
  }
}

KeyEvent LineInput::NextKey(EditMode mode) {
  // Ctrl+C is a key of the line here, so no break can be requested while
  // the key is awaited: only one left pending from before acts.
  const bool waiting = !console_.KeyPending();
  if (console_.break_requested()) Break();
  if (waiting) {
    SetCursor(mode == EditMode::kInsert ? CursorShape::kBlock : CursorShape::kUnderline);
    console_.WaitForKey();
  }
  return console_.PollKeyEvent();
}

void LineInput::SetCursor(CursorShape shape) {
  if (shape == cursor_) return;
  cursor_ = shape;
  console_.SetCursor(shape);
}

void LineInput::Break() {
  SetCursor(CursorShape::kHidden);
  console_.Break();
}

std::string Console::InputLine(std::string_view prompt) {
  const KeysScope line(*this, KeysRead::kLine);
  LineInput input(*this);
  return input.Run(prompt);
}

}  // namespace kelvo
