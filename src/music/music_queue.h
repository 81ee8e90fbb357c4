// The music queue and its tick: a fixed ring of 192 bytes holding 5-byte
// tone entries, first in first out, with the counters that the player's
// waits read. It is pure and not thread-safe: the player serialises the
// producer's adds and the tick. Nothing here allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "music/music_state.h"

namespace kelvo {

class MusicQueue {
 public:
  static constexpr size_t kRingBytes = 192;
  static constexpr size_t kEntryBytes = 5;
  // A new entry goes in only while no more than this many bytes are in use.
  static constexpr size_t kMostBytesBeforeAdd = 187;
  static constexpr size_t kCapacity = kMostBytesBeforeAdd / kEntryBytes + 1;
  static_assert(kCapacity * kEntryBytes <= kRingBytes);

  // What one tick did.
  enum class TickResult {
    kCountedDown,  // the sounding entry goes on
    kTookEntry,    // the next entry began
    kStopped,      // the queue ran dry: the player stopped on this tick
    kIdle,         // the player was not playing
  };

  // True when the queue takes no new entry.
  bool Full() const { return used_bytes_ > kMostBytesBeforeAdd; }
  bool Empty() const { return used_bytes_ == 0; }
  size_t size() const { return used_bytes_ / kEntryBytes; }

  // Adds entry at the tail; the caller has checked that it is not full.
  void Add(const ToneEntry& entry);

  // One tick of the player: counts the sounding entry down, or begins the
  // next entry, or stops when there is none.
  TickResult PlayerTick();

  // Marks the tick as started (playing until the queue runs dry).
  void StartPlaying() { playing_ = true; }

  // Drops every entry and stops: no tone, nothing left, not playing.
  void Clear();

  // Kind-1 entries queued that have not begun.
  uint16_t waiting_notes() const { return waiting_notes_; }
  // Ticks still to run of the sounding entry; 0 when none.
  uint16_t ticks_left() const { return ticks_left_; }
  bool playing() const { return playing_; }
  // The tone now set: the sounding entry's divisor, or 0 when stopped.
  uint16_t divisor() const { return divisor_; }

 private:
  ToneEntry TakeFront();
  void PutByte(size_t offset, uint8_t byte);
  uint8_t GetByte(size_t offset) const;

  std::array<uint8_t, kRingBytes> ring_{};
  size_t head_ = 0;        // offset of the oldest entry's first byte
  size_t used_bytes_ = 0;  // bytes held, a multiple of kEntryBytes
  uint16_t waiting_notes_ = 0;
  uint16_t ticks_left_ = 0;
  uint16_t divisor_ = 0;
  bool playing_ = false;
};

}  // namespace kelvo
