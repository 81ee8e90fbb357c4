/*
 * Sleep is what drives the machine: it moves now_ to the earliest of the caller's deadline, the
 * scheduled keys, the timed actions and the next music tick, and RunDue then runs the ticks and
 * actions that have come due. Keys wait in keys_ until ReadKeys takes them, and while one is due
 * Sleep returns without moving the clock. Ticks and scripted actions run inside Sleep, on its
 * caller's thread.
 */
#include "support/headless_platform.h"

#include <algorithm>

namespace kelvo::testing {

TimePoint PcTicks(int64_t n) {
  return TimePoint(static_cast<int64_t>(static_cast<double>(n) * 65536.0e9 / 1193180.0 + 0.5));
}

TimePoint MusicTicks(int64_t n) {
  // Computed from the whole count, so the rounding down never adds up: one tick is 1716421 ns, two
  // are 3432843.
  return TimePoint(n * 2048'000'000'000LL / 1193180);
}

void HeadlessPlatform::KeyAt(TimePoint time, KeyText key) {
  Schedule(KeyEvent{std::move(key), time});
}

void HeadlessPlatform::CharacterAt(TimePoint time, uint8_t glyph) {
  Schedule(KeyEvent{CharKey(glyph), time, true});
}

void HeadlessPlatform::Schedule(KeyEvent event) {
  // upper_bound puts a key after those of the same time, so keys typed together are read in the
  // order they were scheduled.
  auto place =
      std::upper_bound(keys_.begin(), keys_.end(), event,
                       [](const KeyEvent& a, const KeyEvent& b) { return a.time < b.time; });
  keys_.insert(place, std::move(event));
}

void HeadlessPlatform::WhenIdle(std::function<void()> action) {
  idle_.push_back(std::move(action));
}

void HeadlessPlatform::TypeWhenIdle(KeyText key) {
  WhenIdle([this, key] { TypeNow(key); });
}

void HeadlessPlatform::TypeEachWhenIdle(const std::string& text) {
  for (char c : text) TypeWhenIdle(KeyText(1, c));
}

void HeadlessPlatform::RunAt(TimePoint time, std::function<void()> action) {
  timed_.push_back({time, std::move(action)});
}

void HeadlessPlatform::SignalAt(TimePoint time, int signal) {
  RunAt(time, [this, signal] {
    signal_ = signal;
    woken_ = true;
  });
}

void HeadlessPlatform::Show(const TextScreen& screen) {
  shown_ = &screen;
  ++show_count_;
}

void HeadlessPlatform::ReadKeys(std::vector<KeyEvent>& out) {
  while (!keys_.empty() && keys_.front().time <= now_) {
    out.push_back(std::move(keys_.front()));
    keys_.pop_front();
  }
}

bool HeadlessPlatform::KeysDue() const {
  return !keys_.empty() && keys_.front().time <= now_;
}

TimePoint HeadlessPlatform::NextTimedEvent() const {
  TimePoint next = kForever;
  if (!keys_.empty()) next = std::min(next, keys_.front().time);
  for (const Timed& timed : timed_) next = std::min(next, timed.time);
  return next;
}

TimePoint HeadlessPlatform::NextTickTime() const {
  if (!ticking_) return kForever;
  return tick_start_ + MusicTicks(ticks_run_ + 1);
}

void HeadlessPlatform::Sleep(TimePoint deadline) {
  ++sleeps_;
  if (woken_) {
    woken_ = false;
    return;
  }
  if (KeysDue() || signal_ != 0) return;
  const TimePoint next = std::min({deadline, NextTimedEvent(), NextTickTime()});
  if (next == kForever) {
    if (idle_.empty()) throw ScriptExhausted();
    // Taken off the queue before it runs, as the action may itself queue more.
    auto action = std::move(idle_.front());
    idle_.pop_front();
    action();
    return;
  }
  // A deadline already past leaves the clock where it is; time never runs backwards.
  if (next > now_) now_ = next;
  RunDue();
}

void HeadlessPlatform::RunDue() {
  while (ticking_ && NextTickTime() <= now_) {
    ++ticks_run_;
    const bool more = target_->Tick();
    const uint16_t divisor = target_->Divisor();
    if (divisor != last_divisor_ || !more) {
      const uint16_t heard = more ? divisor : 0;
      // Stamped with the tick's own due time, not now_. A last tick counts as silence whatever its
      // divisor.
      if (heard != last_divisor_) tones_.push_back({tick_start_ + MusicTicks(ticks_run_), heard});
      last_divisor_ = heard;
    }
    if (!more) ticking_ = false;
  }
  for (size_t i = 0; i < timed_.size();) {
    if (timed_[i].time <= now_) {
      // Moved out and erased first: an action that calls RunAt may reallocate timed_. After the
      // erase, i already names the next entry.
      auto action = std::move(timed_[i].action);
      timed_.erase(timed_.begin() + static_cast<std::ptrdiff_t>(i));
      action();
    } else {
      ++i;
    }
  }
}

void HeadlessPlatform::Start(TickTarget& target) {
  target_ = &target;
  // While ticking, only the target changes: the tick times go on from the old start.
  if (ticking_) return;
  ticking_ = true;
  tick_start_ = now_;
  ticks_run_ = 0;
}

void HeadlessPlatform::Silence() {
  ticking_ = false;
  if (last_divisor_ != 0) tones_.push_back({now_, 0});
  last_divisor_ = 0;
}

}  // namespace kelvo::testing
