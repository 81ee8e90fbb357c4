// The music player: reads music strings, queues their tone entries and
// sounds them through a SoundOutput, whose tick drains the queue beside the
// program. PlayMusic is the queue's only producer, the tick its only
// consumer; a mutex makes each add one step that the tick cannot split.
// Everything but Tick and Divisor runs on the program's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "music/music_host.h"
#include "music/music_queue.h"
#include "music/music_reader.h"
#include "music/music_state.h"
#include "music/sound_output.h"

namespace kelvo {

class MusicPlayer final : public TickTarget {
 public:
  // Plays through output, which must outlive the player.
  explicit MusicPlayer(SoundOutput& output);
  // Stops the output, so that it no longer ticks this player.
  ~MusicPlayer() override;
  MusicPlayer(const MusicPlayer&) = delete;
  MusicPlayer& operator=(const MusicPlayer&) = delete;

  // Start values: tempo 120, octave 4, length 4, normal, foreground; empty queue.
  void InitMusic();
  // Reads text and queues its entries as they are read, waiting for room
  // when the queue is full; in foreground mode then waits until at most one
  // note is still to begin and the sounding entry has at most one tick
  // left (the tick marks that moment, so a wait that wakes late still ends
  // there). Errors end the program through host, after the entries read
  // before them have been queued.
  void PlayMusic(std::string_view text, MusicHost& host);
  // True from the start of the tick until the queue has run dry or the
  // music is stopped.
  bool MusicPlaying() const;
  // Silences at once and drops whatever is queued.
  void StopMusic();

  // Keeps a string that an "X" reference can name; returns its handle.
  // Called while setting up, before music plays.
  uint16_t AddString(std::string text);

  // Called (from the tick's thread, with no lock held) whenever an entry is
  // taken off the queue, the sounding entry reaches its last tick, or the
  // player stops, so that a waiting program wakes. Set before music plays.
  void SetOnChange(std::function<void()> on_change);

  // The settings that the next string starts from.
  const MusicState& state() const { return state_; }
  // How many ticks have run since the player was made (for measurements).
  uint64_t TicksRun() const { return ticks_run_.load(std::memory_order_relaxed); }

  // TickTarget
  bool Tick() override;
  uint16_t Divisor() const override;
  uint32_t TicksUntilEvent() const override;

 private:
  // Adds entry, first waiting for room when the queue is full.
  void AddEntry(const ToneEntry& entry, MusicHost& host);
  // Starts the output's tick unless it already runs.
  void StartTick();
  bool QueueHasRoom() const;
  // True when at most one note is still to begin and the sounding entry has
  // at most one tick left; with mutex_ held.
  bool AtForegroundPoint() const;
  bool ForegroundDone() const;

  SoundOutput& output_;
  MusicState state_;
  MusicVariables variables_;
  std::function<void()> on_change_;

  mutable std::mutex mutex_;  // guards queue_ and foreground_reached_
  MusicQueue queue_;
  // Whether the queue has been at the foreground point since the last
  // entry was added: a tick reaches that point for one tick only, and a
  // wait that wakes a little later must still end there.
  bool foreground_reached_ = false;
  std::atomic<uint64_t> ticks_run_{0};
  std::atomic<uint16_t> divisor_{0};  // the queue's tone, for the output's thread
};

}  // namespace kelvo
