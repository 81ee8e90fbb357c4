// The console's view of the music when none plays: the console's own tests
// need no player (the bell that waits for the music is tested with the
// real player, in divers/).
#pragma once

#include "console/music_control.h"

namespace kelvo::testing {

class NoMusic final : public MusicControl {
 public:
  bool MusicPlaying() const override { return false; }
  void StopMusic() override {}
};

}  // namespace kelvo::testing
