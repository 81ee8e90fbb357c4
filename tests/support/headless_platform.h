// A whole machine for the tests, without a terminal, a sound card or real
// time: a memory display, keys that arrive at virtual times, a virtual clock
// that jumps to the next thing that happens whenever the program sleeps, and
// a sound output whose tick runs on that clock. A scenario runs the real
// program on it in milliseconds.
//
// Scripts: KeyAt types a key at a virtual time; WhenIdle queues actions that
// run, one each time, when the program sleeps with nothing at all to wake it
// (waiting for the player). Timed keys and actions come first: the clock
// jumps to them before anything counts as idle. If the program waits idle
// with no action left, Sleep throws ScriptExhausted.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/platform.h"
#include "console/text_screen.h"
#include "music/sound_output.h"

namespace kelvo::testing {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the program waits for a key and the script is done") {}
};

// One change of the tone, for checking what sounded when.
struct ToneChange {
  TimePoint time;
  uint16_t divisor;
  bool operator==(const ToneChange&) const = default;
};

// The virtual length of n PC clock ticks and of n music ticks.
TimePoint PcTicks(int64_t n);
TimePoint MusicTicks(int64_t n);

class HeadlessPlatform final : public Display, public KeySource, public Clock, public SoundOutput {
 public:
  HeadlessPlatform() = default;

  // --- Script ---
  void KeyAt(TimePoint time, KeyText key);
  // Types a character at a virtual time: its byte is a glyph, even below 32
  // (KeyEvent::character), as a terminal gives § (21) or ♥ (3).
  void CharacterAt(TimePoint time, uint8_t glyph);
  void TypeCharacterNow(uint8_t glyph) { CharacterAt(now_, glyph); }
  // Types key now: it is there for the next read.
  void TypeNow(KeyText key) { KeyAt(now_, std::move(key)); }
  void WhenIdle(std::function<void()> action);
  // Types key when the program next waits idle.
  void TypeWhenIdle(KeyText key);
  // Types each byte of text as its own key, each at its own idle wait.
  void TypeEachWhenIdle(const std::string& text);
  void RunAt(TimePoint time, std::function<void()> action);
  void SignalAt(TimePoint time, int signal);
  void SetFits(bool fits) { fits_ = fits; }
  size_t idle_actions_left() const { return idle_.size(); }

  // --- What happened ---
  const TextScreen* shown() const { return shown_; }
  int show_count() const { return show_count_; }
  const std::vector<TimePoint>& bells() const { return bells_; }
  const std::vector<ToneChange>& tones() const { return tones_; }
  CursorShape cursor() const { return cursor_; }
  int sleeps() const { return sleeps_; }
  KeysRead keys_read() const { return keys_read_; }

  // Display
  void Show(const TextScreen& screen) override;
  bool Fits() const override { return fits_; }
  void Bell() override { bells_.push_back(now_); }
  void SetCursor(CursorShape shape) override { cursor_ = shape; }

  // KeySource
  void ReadKeys(std::vector<KeyEvent>& out) override;
  void Sleep(TimePoint deadline) override;
  void Wake() override { woken_ = true; }
  int TerminationSignal() override { return signal_; }
  void SetKeysRead(KeysRead keys) override { keys_read_ = keys; }

  // Clock
  TimePoint Now() override { return now_; }

  // SoundOutput
  void Start(TickTarget& target) override;
  void Silence() override;

 private:
  struct Timed {
    TimePoint time;
    std::function<void()> action;
  };
  void Schedule(KeyEvent event);
  bool KeysDue() const;
  TimePoint NextTimedEvent() const;
  TimePoint NextTickTime() const;
  void RunDue();

  TimePoint now_{0};
  std::deque<KeyEvent> keys_;  // in time order
  std::vector<Timed> timed_;   // run when their time has come
  std::deque<std::function<void()>> idle_;
  bool woken_ = false;
  int signal_ = 0;
  bool fits_ = true;

  const TextScreen* shown_ = nullptr;
  int show_count_ = 0;
  int sleeps_ = 0;
  std::vector<TimePoint> bells_;
  CursorShape cursor_ = CursorShape::kHidden;
  KeysRead keys_read_ = KeysRead::kNone;

  TickTarget* target_ = nullptr;
  bool ticking_ = false;
  TimePoint tick_start_{0};
  int64_t ticks_run_ = 0;
  uint16_t last_divisor_ = 0;
  std::vector<ToneChange> tones_;
};

}  // namespace kelvo::testing
