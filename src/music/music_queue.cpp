// The music queue. An entry is stored as its kind, then its ticks and its
// divisor, low byte first; entries run on across the end of the ring.
#include "music/music_queue.h"

#include <cassert>

namespace kelvo {

void MusicQueue::Add(const ToneEntry& entry) {
  assert(!Full());
  PutByte(0, entry.kind);
  PutByte(1, static_cast<uint8_t>(entry.ticks & 0xFF));
  PutByte(2, static_cast<uint8_t>(entry.ticks >> 8));
  PutByte(3, static_cast<uint8_t>(entry.divisor & 0xFF));
  PutByte(4, static_cast<uint8_t>(entry.divisor >> 8));
  used_bytes_ += kEntryBytes;
  if (entry.kind == 1) ++waiting_notes_;
}

MusicQueue::TickResult MusicQueue::PlayerTick() {
  if (!playing_) return TickResult::kIdle;
  if (ticks_left_ != 0) {
    --ticks_left_;
    if (ticks_left_ != 0) return TickResult::kCountedDown;
  }
  if (Empty()) {
    playing_ = false;
    divisor_ = 0;
    return TickResult::kStopped;
  }
  const ToneEntry entry = TakeFront();
  if (entry.kind == 1) {
    assert(waiting_notes_ > 0);
    --waiting_notes_;
  }
  ticks_left_ = entry.ticks;
  divisor_ = entry.divisor;
  return TickResult::kTookEntry;
}

void MusicQueue::Clear() {
  head_ = 0;
  used_bytes_ = 0;
  waiting_notes_ = 0;
  ticks_left_ = 0;
  divisor_ = 0;
  playing_ = false;
}

// Takes the oldest entry off the ring.
ToneEntry MusicQueue::TakeFront() {
  assert(!Empty());
  ToneEntry entry;
  entry.kind = GetByte(0);
  entry.ticks = static_cast<uint16_t>(GetByte(1) | (GetByte(2) << 8));
  entry.divisor = static_cast<uint16_t>(GetByte(3) | (GetByte(4) << 8));
  head_ = (head_ + kEntryBytes) % kRingBytes;
  used_bytes_ -= kEntryBytes;
  return entry;
}

// Writes byte at offset from the tail.
void MusicQueue::PutByte(size_t offset, uint8_t byte) {
  ring_[(head_ + used_bytes_ + offset) % kRingBytes] = byte;
}

// Reads the byte at offset from the head.
uint8_t MusicQueue::GetByte(size_t offset) const {
  return ring_[(head_ + offset) % kRingBytes];
}

}  // namespace kelvo
