/*
 * Keeps the waiting keys in a deque, filled at the back and emptied from the front.
 */
#include "console/key_queue.h"

#include <utility>

namespace kelvo {

void KeyQueue::Push(KeyEvent key) {
  // With these refused, an empty text from PopEvent can only mean that no key waits.
  if (key.text.empty()) return;
  keys_.push_back(std::move(key));
}

KeyEvent KeyQueue::PopEvent() {
  if (keys_.empty()) return {};
  KeyEvent key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

std::optional<TimePoint> KeyQueue::OldestArrival() const {
  if (keys_.empty()) return std::nullopt;
  return keys_.front().time;
}

std::vector<KeyText> KeyQueue::Keys() const {
  std::vector<KeyText> keys;
  keys.reserve(keys_.size());
  for (const KeyEvent& key : keys_) keys.push_back(key.text);
  return keys;
}

}  // namespace kelvo
