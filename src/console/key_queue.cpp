#include "console/key_queue.h"

#include <utility>

namespace kelvo {

void KeyQueue::Push(KeyText text, TimePoint arrived) {
  if (text.empty()) return;
  keys_.push_back({std::move(text), arrived});
}

KeyText KeyQueue::Pop() {
  if (keys_.empty()) return {};
  KeyText key = std::move(keys_.front().text);
  keys_.pop_front();
  return key;
}

std::optional<TimePoint> KeyQueue::OldestArrival() const {
  if (keys_.empty()) return std::nullopt;
  return keys_.front().arrived;
}

std::vector<KeyText> KeyQueue::Keys() const {
  std::vector<KeyText> keys;
  keys.reserve(keys_.size());
  for (const Entry& entry : keys_) keys.push_back(entry.text);
  return keys;
}

}  // namespace kelvo
