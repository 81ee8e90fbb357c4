// The console and the music player stand side by side and know nothing of
// each other. These two joins let each see the other through the small
// interface it owns: the player as the console's MusicControl (the bells
// wait for its end, every end stops it), and the console as the player's
// MusicHost (the player's waits sleep in the console, watching for the
// break, and its errors are the console's error reports).
#pragma once

#include <functional>

#include "console/console.h"
#include "console/music_control.h"
#include "music/music_host.h"
#include "music/music_player.h"

namespace kelvo {

class PlayerControl final : public MusicControl {
 public:
  explicit PlayerControl(MusicPlayer& player) : player_(player) {}

  bool MusicPlaying() const override { return player_.MusicPlaying(); }
  void StopMusic() override { player_.StopMusic(); }

 private:
  MusicPlayer& player_;
};

class ConsoleMusicHost final : public MusicHost {
 public:
  explicit ConsoleMusicHost(Console& console) : console_(console) {}

  void WaitForMusic(const std::function<bool()>& done) override { console_.WaitForMusic(done); }
  [[noreturn]] void RaiseMusicError(int code) override { console_.RaiseError(code); }

 private:
  Console& console_;
};

}  // namespace kelvo
