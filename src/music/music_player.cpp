// The music player. queue_ is touched only under mutex_; the host's waits,
// the output's Start and Silence and the change callback are called with
// the mutex released, since the output's thread takes it in Tick.
#include "music/music_player.h"

#include <utility>

namespace kelvo {

MusicPlayer::MusicPlayer(SoundOutput& output) : output_(output) {}

MusicPlayer::~MusicPlayer() {
  // The output was handed this object to tick, so it is silenced while the members still exist.
  StopMusic();
}

void MusicPlayer::InitMusic() {
  StopMusic();
  // Only the state returns to its defaults; strings added to variables_ stay.
  state_ = MusicState{};
}

void MusicPlayer::PlayMusic(std::string_view text, MusicHost& host) {
  {
    std::lock_guard lock(mutex_);
    // AddEntry sets this flag again for each entry, but a text without entries never gets there,
    // and the foreground wait below must still judge the queue as it stands now.
    foreground_reached_ = AtForegroundPoint();
  }
  MusicReader reader(state_, variables_, text);
  bool added = false;
  for (;;) {
    const ReadStep step = reader.Next();
    if (step.status == ReadStatus::kDone) break;
    if (step.status == ReadStatus::kError) host.RaiseMusicError(step.error);
    AddEntry(step.entry, host);
    added = true;
  }
  if (added) StartTick();
  if (state_.mode == PlayMode::kForeground) host.WaitForMusic([this] { return ForegroundDone(); });
}

bool MusicPlayer::MusicPlaying() const {
  std::lock_guard lock(mutex_);
  return queue_.playing();
}

void MusicPlayer::StopMusic() {
  {
    std::lock_guard lock(mutex_);
    queue_.Clear();
    // Nothing is left to wait for, so a foreground wait may end.
    foreground_reached_ = true;
    divisor_ = 0;
  }
  output_.Silence();
}

uint16_t MusicPlayer::AddString(std::string text) {
  return variables_.AddString(std::move(text));
}

void MusicPlayer::SetOnChange(std::function<void()> on_change) {
  on_change_ = std::move(on_change);
}

bool MusicPlayer::Tick() {
  MusicQueue::TickResult result;
  bool last_tick = false;
  {
    std::lock_guard lock(mutex_);
    result = queue_.PlayerTick();
    last_tick = queue_.ticks_left() == 1;
    // Set here but never cleared: the next tick may take an entry and raise ticks_left again
    // before the waiting thread looks, and it must still see that the point was reached.
    if (AtForegroundPoint()) foreground_reached_ = true;
    divisor_.store(queue_.divisor(), std::memory_order_relaxed);
  }
  ticks_run_.fetch_add(1, std::memory_order_relaxed);
  // Counting down is reported only when it leaves 1 tick; going from 5 to 4 calls nothing.
  const bool changed = result == MusicQueue::TickResult::kTookEntry ||
                       result == MusicQueue::TickResult::kStopped ||
                       (result == MusicQueue::TickResult::kCountedDown && last_tick);
  if (changed && on_change_) on_change_();
  return result == MusicQueue::TickResult::kCountedDown ||
         result == MusicQueue::TickResult::kTookEntry;
}

uint16_t MusicPlayer::Divisor() const {
  return divisor_.load(std::memory_order_relaxed);
}

// With 5 ticks left the answer is 4 (5, 4, 3, 2, 1). It is at least 1, so a caller that adds it to
// its tick count always moves forward.
uint32_t MusicPlayer::TicksUntilEvent() const {
  std::lock_guard lock(mutex_);
  const uint32_t left = queue_.ticks_left();
  // From n ticks left, n - 2 ticks only count down; the next reaches 1.
  return left >= 2 ? left - 1 : 1;
}

// Room is tested again after each wait, under the same lock as the Add, because the mutex is free
// in between.
void MusicPlayer::AddEntry(const ToneEntry& entry, MusicHost& host) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!queue_.Full()) {
        queue_.Add(entry);
        foreground_reached_ = AtForegroundPoint();
        return;
      }
    }
    // A full queue holds this call's entries: sound them to make room.
    StartTick();
    host.WaitForMusic([this] { return QueueHasRoom(); });
  }
}

void MusicPlayer::StartTick() {
  {
    std::lock_guard lock(mutex_);
    // Test and start share one lock, so a queue already playing does not start the output again.
    if (queue_.playing()) return;
    queue_.StartPlaying();
  }
  output_.Start(*this);
}

bool MusicPlayer::QueueHasRoom() const {
  std::lock_guard lock(mutex_);
  return !queue_.Full();
}

// The caller must hold mutex_. One note may still be waiting, so a foreground wait can end before
// the last note has been taken.
bool MusicPlayer::AtForegroundPoint() const {
  return queue_.waiting_notes() <= 1 && queue_.ticks_left() <= 1;
}

bool MusicPlayer::ForegroundDone() const {
  std::lock_guard lock(mutex_);
  return foreground_reached_;
}

}  // namespace kelvo
