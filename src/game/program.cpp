#include "game/program.h"

#include <utility>

namespace kelvo {

Program::Program(Display& display, KeySource& keys, Clock& clock, SoundOutput& sound,
                 FileSystem& files, std::string score_directory)
    : music_(sound),
      music_control_(music_),
      console_(display, keys, clock, music_control_),
      divers_(console_, random_),
      tunes_(music_),
      scores_(std::move(score_directory), files),
      game_(console_, divers_, tunes_, random_, scores_) {
  music_.SetOnChange([&keys] { keys.Wake(); });
  music_.InitMusic();
}

int Program::Run() {
  try {
    game_.MainLoop();
  } catch (const ProgramEnd& end) {
    music_.StopMusic();
    return end.signal;
  }
}

}  // namespace kelvo
