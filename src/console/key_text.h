// Key texts as the program reads them: one byte for a key that gives a
// character, or byte 0 followed by the PC scan code for a special key.
#pragma once

#include <cstdint>
#include <string>

namespace kelvo {

using KeyText = std::string;

// PC scan codes of the special keys the program knows.
namespace scan {
inline constexpr uint8_t kCtrl2 = 3;  // Ctrl+2 (Ctrl+@)
inline constexpr uint8_t kShiftTab = 15;
inline constexpr uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t kF10 = 68;
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPageUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPageDown = 81;
inline constexpr uint8_t kInsert = 82;
inline constexpr uint8_t kDelete = 83;
inline constexpr uint8_t kCtrlLeft = 115;
inline constexpr uint8_t kCtrlRight = 116;
inline constexpr uint8_t kCtrlEnd = 117;
inline constexpr uint8_t kCtrlHome = 119;
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kF12 = 134;
}  // namespace scan

// The byte of Ctrl with c, for c from '@' to '_': Ctrl+A is 1, Ctrl+[ 27.
constexpr uint8_t CtrlKey(char c) {
  return static_cast<uint8_t>(c - '@');
}

// The bytes of the control keys that the program gives a meaning to.
namespace key {
inline constexpr uint8_t kCtrlC = 3;  // the terminal's Ctrl+Break
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kEnter = 13;
inline constexpr uint8_t kEscape = 27;
}  // namespace key

// The key text of a special key with the given scan code.
inline KeyText SpecialKey(uint8_t scan_code) {
  return KeyText{'\0', static_cast<char>(scan_code)};
}

// The key text of a key that gives the byte b.
inline KeyText CharKey(uint8_t b) {
  return KeyText(1, static_cast<char>(b));
}

// True when key is the one-byte key b.
inline bool IsByteKey(const KeyText& key, uint8_t b) {
  return key.size() == 1 && static_cast<uint8_t>(key[0]) == b;
}

// The key text of a character typed that code page 437 has no glyph for
// (À, Œ, €): a key like any other that has no use (0 and scan code 0, which
// no key of the PC gives).
inline KeyText CharacterWithoutGlyph() {
  return SpecialKey(0);
}

// Readable form of a key text for test failure messages: "'a'", "0;72", "^C".
std::string DescribeKey(const KeyText& key);

}  // namespace kelvo
