// The control bytes that the console acts on when they are written, instead
// of showing their glyphs: the bell, Tab, the line changes, the cursor home,
// the clear and the four cursor moves. Every other byte, those below 32
// included, is written as its code page 437 glyph.
#pragma once

#include <cstdint>

namespace kelvo::control {

inline constexpr uint8_t kBell = 7;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kLineFeed = 10;
inline constexpr uint8_t kHome = 11;
inline constexpr uint8_t kFormFeed = 12;  // clears the screen
inline constexpr uint8_t kCarriageReturn = 13;
inline constexpr uint8_t kCursorRight = 28;
inline constexpr uint8_t kCursorLeft = 29;
inline constexpr uint8_t kCursorUp = 30;
inline constexpr uint8_t kCursorDown = 31;

// True for the bytes that act when written.
constexpr bool ActsWhenWritten(uint8_t byte) {
  return byte == kBell || (byte >= kTab && byte <= kCarriageReturn) ||
         (byte >= kCursorRight && byte <= kCursorDown);
}

}  // namespace kelvo::control
