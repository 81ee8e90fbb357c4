// The choice of the program's sound output.
#include "sound/sound_outputs.h"

namespace kelvo {

std::unique_ptr<SoundOutput> OpenSoundOutput() {
  if (std::unique_ptr<SoundOutput> alsa = OpenAlsaOutput(AlsaOptions{})) return alsa;
  return OpenSilentOutput();
}

}  // namespace kelvo
