// The editing keys. A key is first named as an action, then the action is
// applied; the actions that move around or end the line also leave insert
// mode. Ctrl+letter keys give the same bytes as the keys beside them, so
// both reach the same action.
#include "console/line_editor.h"

#include <cassert>
#include <cstdint>

#include "console/control_bytes.h"

namespace kelvo {
namespace {

enum class Action {
  kType,            // the byte goes into the line
  kEnter,           // ends the typing
  kBackspace,       // deletes before the cursor (under it at the start)
  kDelete,          // deletes under the cursor
  kLeft,            // one byte left
  kRight,           // one byte right; at the end adds a blank
  kHome,            // to the start
  kEnd,             // to the end
  kWordLeft,        // to the start of the word before the cursor
  kWordRight,       // to the start of the next word
  kDeleteToEnd,     // deletes from the cursor to the end
  kErase,           // erases the whole line
  kTab,             // blanks up to the next position that is a multiple of 8
  kToggleMode,      // overwrite <-> insert
  kBreak,           // Ctrl+C
  kIgnoreAndLeave,  // Ctrl+J: nothing, but insert mode ends
  kIgnore,          // function keys and Ctrl+T: nothing at all
  kRefuse,          // every other key: the bell
};

// The action of a key that gives the byte b.
Action ByteAction(uint8_t b) {
  if (b >= 32) return Action::kType;
  switch (b) {
    case CtrlKey('A'):
    case CtrlKey('D'):
    case CtrlKey('O'):
    case CtrlKey('P'):
    case CtrlKey('Q'):
    case CtrlKey('S'):
    case CtrlKey('V'):
    case CtrlKey('W'):
    case CtrlKey('X'):
    case CtrlKey('Y'):
    case CtrlKey('Z'):
      return Action::kType;
    case CtrlKey('B'):
      return Action::kWordLeft;
    case key::kCtrlC:
      return Action::kBreak;
    case CtrlKey('E'):
      return Action::kDeleteToEnd;
    case CtrlKey('F'):
      return Action::kWordRight;
    case key::kBackspace:  // also Ctrl+H
      return Action::kBackspace;
    case key::kTab:  // also Ctrl+I
      return Action::kTab;
    case CtrlKey('J'):
      return Action::kIgnoreAndLeave;
    case CtrlKey('K'):
      return Action::kHome;
    case key::kEnter:  // also Ctrl+M
      return Action::kEnter;
    case CtrlKey('N'):
      return Action::kEnd;
    case CtrlKey('R'):
      return Action::kToggleMode;
    case CtrlKey('T'):
      // Ctrl+T does nothing, like the function keys: the line input never
      // writes on the bottom row, which belongs to the program's own screens.
      return Action::kIgnore;
    case CtrlKey('U'):
    case key::kEscape:
      return Action::kErase;
    case CtrlKey('\\'):
      return Action::kRight;
    case CtrlKey(']'):
      return Action::kLeft;
    default:  // Ctrl+G, Ctrl+L and the other control codes
      return Action::kRefuse;
  }
}

// The action of a special key with the given scan code.
Action ScanAction(uint8_t code) {
  if (code >= scan::kF1 && code <= scan::kF10) return Action::kIgnore;
  switch (code) {
    case scan::kF11:
    case scan::kF12:
      return Action::kIgnore;
    case scan::kDelete:
      return Action::kDelete;
    case scan::kLeft:
      return Action::kLeft;
    case scan::kRight:
      return Action::kRight;
    case scan::kHome:
      return Action::kHome;
    case scan::kEnd:
      return Action::kEnd;
    case scan::kCtrlLeft:
      return Action::kWordLeft;
    case scan::kCtrlRight:
      return Action::kWordRight;
    case scan::kCtrlEnd:
      return Action::kDeleteToEnd;
    case scan::kInsert:
      return Action::kToggleMode;
    default:  // Up, Down, Ctrl+Home, Alt+letter and the like
      return Action::kRefuse;
  }
}

Action KeyAction(const KeyText& key) {
  if (key.size() == 1) return ByteAction(static_cast<uint8_t>(key[0]));
  if (key.size() == 2 && key[0] == '\0') return ScanAction(static_cast<uint8_t>(key[1]));
  return Action::kRefuse;
}

// True for the actions after which the line is in overwrite mode.
bool LeavesInsertMode(Action action) {
  switch (action) {
    case Action::kEnter:
    case Action::kLeft:
    case Action::kRight:
    case Action::kHome:
    case Action::kEnd:
    case Action::kWordLeft:
    case Action::kWordRight:
    case Action::kDeleteToEnd:
    case Action::kErase:
    case Action::kBreak:
    case Action::kIgnoreAndLeave:
      return true;
    default:
      return false;
  }
}

// True for the bytes that words are made of.
bool IsWordByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Puts byte at the cursor in the line's mode and moves on; false (and the
// line unchanged) when that would make the line too long.
bool TypeByte(LineState& state, char byte) {
  const bool replaces = state.mode == EditMode::kOverwrite && state.cursor < state.text.size();
  if (replaces) {
    state.text[state.cursor] = byte;
  } else {
    if (state.text.size() >= kMaxLineLength) return false;
    state.text.insert(state.cursor, 1, byte);
  }
  ++state.cursor;
  return true;
}

// Blanks typed up to the next multiple of 8, at least one; stops at the
// first blank that the line has no room for.
bool TypeTab(LineState& state) {
  do {
    if (!TypeByte(state, ' ')) return false;
  } while (state.cursor % 8 != 0);
  return true;
}

void Backspace(LineState& state) {
  if (state.cursor > 0) {
    --state.cursor;
    state.text.erase(state.cursor, 1);
  } else if (!state.text.empty()) {
    state.text.erase(0, 1);
  }
}

void MoveRight(LineState& state, EditEffect& effect) {
  if (state.cursor < state.text.size()) {
    ++state.cursor;
  } else if (state.text.size() < kMaxLineLength) {
    state.text.push_back(' ');
    ++state.cursor;
  } else {
    effect = EditEffect::kBell;
  }
}

// The start of the word before the cursor, or 0 when there is none.
size_t WordStartBefore(const std::string& text, size_t cursor) {
  size_t at = cursor;
  while (at > 0 && !IsWordByte(text[at - 1])) --at;
  while (at > 0 && IsWordByte(text[at - 1])) --at;
  return at;
}

// The start of the word after the one under the cursor, or the end of the
// line when there is none.
size_t NextWordStart(const std::string& text, size_t cursor) {
  size_t at = cursor;
  while (at < text.size() && IsWordByte(text[at])) ++at;
  while (at < text.size() && !IsWordByte(text[at])) ++at;
  return at;
}

// Applies action to state; returns what the caller has to do.
EditEffect Apply(Action action, char byte, LineState& state) {
  EditEffect effect = EditEffect::kNone;
  switch (action) {
    case Action::kType:
      if (!TypeByte(state, byte)) effect = EditEffect::kBell;
      break;
    case Action::kEnter:
      effect = EditEffect::kDone;
      break;
    case Action::kBackspace:
      Backspace(state);
      break;
    case Action::kDelete:
      if (state.cursor < state.text.size()) state.text.erase(state.cursor, 1);
      break;
    case Action::kLeft:
      if (state.cursor > 0) --state.cursor;
      break;
    case Action::kRight:
      MoveRight(state, effect);
      break;
    case Action::kHome:
      state.cursor = 0;
      break;
    case Action::kEnd:
      state.cursor = state.text.size();
      break;
    case Action::kWordLeft:
      state.cursor = WordStartBefore(state.text, state.cursor);
      break;
    case Action::kWordRight:
      state.cursor = NextWordStart(state.text, state.cursor);
      break;
    case Action::kDeleteToEnd:
      state.text.erase(state.cursor);
      break;
    case Action::kErase:
      state.text.clear();
      state.cursor = 0;
      break;
    case Action::kTab:
      if (!TypeTab(state)) effect = EditEffect::kBell;
      break;
    case Action::kToggleMode:
      state.mode = state.mode == EditMode::kInsert ? EditMode::kOverwrite : EditMode::kInsert;
      break;
    case Action::kBreak:
      state.cursor = state.text.size();  // the break report follows the typed text
      effect = EditEffect::kBreak;
      break;
    case Action::kIgnoreAndLeave:
    case Action::kIgnore:
      break;
    case Action::kRefuse:
      effect = EditEffect::kBell;
      break;
  }
  return effect;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, EditMode mode) {
  return os << (mode == EditMode::kInsert ? "insert" : "overwrite");
}

std::ostream& operator<<(std::ostream& os, EditEffect effect) {
  switch (effect) {
    case EditEffect::kNone:
      return os << "none";
    case EditEffect::kBell:
      return os << "bell";
    case EditEffect::kDone:
      return os << "done";
    case EditEffect::kBreak:
      return os << "break";
  }
  return os << "?";
}

std::ostream& operator<<(std::ostream& os, const LineState& state) {
  os << "LineState{\"";
  for (char c : state.text) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 32 && b < 127) {
      os << c;
    } else {
      constexpr const char* kHex = "0123456789ABCDEF";
      os << "\\x" << kHex[b >> 4] << kHex[b & 15];
    }
  }
  return os << "\" (" << state.text.size() << "), cursor " << state.cursor << ", " << state.mode
            << '}';
}

std::ostream& operator<<(std::ostream& os, const EditResult& result) {
  return os << result.state << " " << result.effect;
}

EditResult EditLine(const LineState& state, const KeyText& key) {
  assert(state.cursor <= state.text.size() && state.text.size() <= kMaxLineLength);
  EditResult result{state, EditEffect::kNone};
  const Action action = KeyAction(key);
  const char byte = key.empty() ? '\0' : key[0];
  result.effect = Apply(action, byte, result.state);
  if (LeavesInsertMode(action)) result.state.mode = EditMode::kOverwrite;
  return result;
}

EditResult TypeCharacter(const LineState& state, uint8_t glyph) {
  assert(state.cursor <= state.text.size() && state.text.size() <= kMaxLineLength);
  EditResult result{state, EditEffect::kNone};
  // A name is written back byte for byte, and these bytes would act there
  // (clear, move, ring) instead of showing: they are refused like a
  // character without a glyph.
  const Action action = control::ActsWhenWritten(glyph) ? Action::kRefuse : Action::kType;
  result.effect = Apply(action, static_cast<char>(glyph), result.state);
  return result;
}

}  // namespace kelvo
