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
  // left. Errors end the program through host, after the entries read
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
  bool ForegroundDone() const;

  SoundOutput& output_;
  MusicState state_;
  MusicVariables variables_;
  std::function<void()> on_change_;

  mutable std::mutex mutex_;  // guards queue_
  MusicQueue queue_;
  std::atomic<uint16_t> divisor_{0};  // the queue's tone, for the output's thread
};

}  // namespace kelvo
