#include "game/program.h"

#include <new>
#include <utility>

namespace kelvo {

Program::Program(Display& display, KeySource& keys, Clock& clock, SoundOutput& sound,
                 FileSystem& files, std::string score_directory)
    : music_(sound),
      music_control_(music_),
      console_(display, keys, clock, music_control_),
      lock_wait_(console_),
      divers_(console_, random_),
      tunes_(music_),
      scores_(std::move(score_directory), files, lock_wait_),
      game_(console_, divers_, tunes_, random_, scores_) {
  music_.SetOnChange([&keys] { keys.Wake(); });
  music_.InitMusic();
}

int Program::Run() {
  try {
    try {
      game_.MainLoop();
    } catch (const std::bad_alloc&) {
      // Whatever needed the memory has unwound and let go of what it held,
      // so the report has room to run.
      console_.RaiseError(error::kOutOfMemory);
    }
  } catch (const ProgramEnd& end) {
    music_.StopMusic();
    return end.signal;
  }
}

}  // namespace kelvo
