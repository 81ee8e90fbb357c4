// The choice of the program's sound output. A sound that cannot be had is
// a silent game, never the end of the program.
#include <exception>

#include "sound/sound_outputs.h"

namespace kelvo {

std::thread MakeThread(const ThreadMaker& make_thread, std::function<void()> run) {
  if (make_thread) return make_thread(std::move(run));
  return std::thread(std::move(run));
}

std::unique_ptr<SoundOutput> OpenSoundOutput(const AlsaOptions& options) {
  try {
    if (std::unique_ptr<SoundOutput> alsa = OpenAlsaOutput(options)) return alsa;
  } catch (const std::exception&) {
    // No thread or no memory for the device: the silent output, if it can be had.
  }
  try {
    return OpenSilentOutput(options.make_thread);
  } catch (const std::exception&) {
    return OpenThreadlessOutput();
  }
}

}  // namespace kelvo
