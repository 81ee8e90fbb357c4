// KeyQueue: the keys typed and not yet read, oldest first, each with the
// time it was read from the terminal and whether it is a character typed
// (see KeyEvent). Keys enter as the console takes them from the key source
// and leave one by one when the program reads them, or all at once at a
// break and at the exit prompt.
#pragma once

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "console/key_text.h"
#include "console/platform.h"

namespace kelvo {

class KeyQueue {
 public:
  // Appends a key. An empty text (a key that gives no code) never enters.
  void Push(KeyEvent key);
  // Appends a key typed at arrived that is not a character typed.
  void Push(KeyText text, TimePoint arrived) { Push(KeyEvent{std::move(text), arrived}); }
  bool empty() const { return keys_.empty(); }
  // Takes the oldest key out, or gives the empty text when none waits.
  KeyText Pop() { return PopEvent().text; }
  // Takes the oldest key out whole, or gives a key with the empty text
  // when none waits.
  KeyEvent PopEvent();
  // When the oldest key arrived, or nothing when none waits.
  std::optional<TimePoint> OldestArrival() const;
  // Drops every key.
  void Clear() { keys_.clear(); }
  // The waiting keys, oldest first.
  std::vector<KeyText> Keys() const;

 private:
  std::deque<KeyEvent> keys_;  // each with the time it arrived
};

}  // namespace kelvo
