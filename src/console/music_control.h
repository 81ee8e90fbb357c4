// What the console needs of the music that plays beside it: whether it
// still plays, so that a bell can wait for its end, and a way to stop it,
// which every end of the program takes. The console knows no more of the
// music than this; the program joins it to the player.
#pragma once

namespace kelvo {

class MusicControl {
 public:
  virtual ~MusicControl() = default;
  // True while music plays (or waits in the queue to play).
  virtual bool MusicPlaying() const = 0;
  // Silences at once and drops whatever is queued.
  virtual void StopMusic() = 0;
};

}  // namespace kelvo
