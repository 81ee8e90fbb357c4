// The seams between the console and the machine it runs on: the display
// that shows the cells, the source of key presses with the program's one
// way of sleeping, and the clock. The real ones sit on a terminal and the
// monotonic clock; the tests supply a memory display, scripted keys and a
// virtual clock. Nothing above the console talks to the machine directly.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "console/key_text.h"

namespace kelvo {

class TextScreen;

// Time on the program's monotonic clock, from an arbitrary origin.
using TimePoint = std::chrono::nanoseconds;
inline constexpr TimePoint kForever = TimePoint::max();

class Clock {
 public:
  virtual ~Clock() = default;
  // The current time; never goes back.
  virtual TimePoint Now() = 0;
};

// The shape of the text cursor.
enum class CursorShape { kHidden, kUnderline, kBlock };

class Display {
 public:
  virtual ~Display() = default;
  // Brings the view up to date with the screen, sending only the cells that
  // the screen marks as changed (or all of them after a change of size).
  virtual void Show(const TextScreen& screen) = 0;
  // False while the view is too small for the game's largest screen; the
  // display then shows a notice in place of the cells, whatever the mode.
  virtual bool Fits() const = 0;
  // Sounds the bell once.
  virtual void Bell() = 0;
  // Shows or hides the text cursor, placed at the screen's cursor.
  virtual void SetCursor(CursorShape shape) = 0;
};

// One key going down. An empty text is a key that gives no code (an
// unknown sequence): it ends a pause but enters no queue.
struct KeyEvent {
  KeyText text;
  TimePoint time{};
  // A character the player typed: its one byte is the glyph to show, even
  // below 32 (§ is 21, ♥ 3), and never a control key such as Enter, Esc,
  // Backspace, Tab or Ctrl+C, which give the same bytes.
  bool character = false;
  bool operator==(const KeyEvent&) const = default;
};

// What the screen at hand reads of the keys: nothing, any key (to go on),
// the menu's letters, the digits of a try, or a whole line of text. The
// program tells its key source whenever it changes, so that a machine can
// route keys by it: the page leaves the browser its own keys where the
// screen has no use for them, and can show the keys that the screen reads.
enum class KeysRead { kNone, kAnyKey, kMenu, kDigits, kLine };

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Appends the keys typed so far, in order, to out; never waits.
  virtual void ReadKeys(std::vector<KeyEvent>& out) = 0;
  // Sleeps until a key may be there, Wake() is called, the view changes
  // size, a termination signal comes, or the deadline passes. May return
  // early; callers check their own condition again.
  virtual void Sleep(TimePoint deadline) = 0;
  // Ends a Sleep in progress or the next one; safe from any thread.
  virtual void Wake() = 0;
  // The number of a termination signal received (one whose default action
  // ends the process: SIGTERM, SIGHUP, SIGINT, SIGQUIT and the like), or 0.
  virtual int TerminationSignal() = 0;
  // The screen at hand now reads keys; a source that routes no keys
  // ignores it.
  virtual void SetKeysRead(KeysRead /*keys*/) {}
};

}  // namespace kelvo
