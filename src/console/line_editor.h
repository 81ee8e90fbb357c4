// The line editor of InputLine: what one key does to the line being typed.
// It is pure: a function from the line, its editing position and its mode,
// and a key, to the new line, position and mode and what the caller has to
// do (nothing, ring the bell, end the typing, or break). Positions count
// bytes from 0; the position runs from 0 to the length of the line, the
// length being the position after the last byte. A line never grows beyond
// kMaxLineLength bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "console/key_text.h"

namespace kelvo {

inline constexpr size_t kMaxLineLength = 255;

// Overwrite replaces the byte under the cursor; insert pushes it right.
enum class EditMode { kOverwrite, kInsert };
std::ostream& operator<<(std::ostream& os, EditMode mode);

// What the caller does after a key.
enum class EditEffect {
  kNone,   // nothing more: show the line and wait for the next key
  kBell,   // the key was refused: ring the bell
  kDone,   // Enter: the line is complete
  kBreak,  // Ctrl+C: end the program with the break report
};
std::ostream& operator<<(std::ostream& os, EditEffect effect);

// The line being typed. Every line starts empty, in overwrite mode.
struct LineState {
  std::string text;
  size_t cursor = 0;  // 0 to text.size()
  EditMode mode = EditMode::kOverwrite;
  bool operator==(const LineState&) const = default;
};
std::ostream& operator<<(std::ostream& os, const LineState& state);

struct EditResult {
  LineState state;
  EditEffect effect = EditEffect::kNone;
  bool operator==(const EditResult&) const = default;
};
std::ostream& operator<<(std::ostream& os, const EditResult& result);

// Applies one key (a byte, or 0 and a scan code) to the line.
EditResult EditLine(const LineState& state, const KeyText& key);
// Types a character (a glyph, whatever its byte: § is 21) into the line at
// the cursor, as a character key does; the bell when the line is full, and
// for a glyph whose byte the console acts on when written (♪ is 13, ♀ 12).
EditResult TypeCharacter(const LineState& state, uint8_t glyph);

}  // namespace kelvo
