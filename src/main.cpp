// The program's entry: takes over the terminal (refusing to start without
// one), opens the sound, runs the game on the machine's own file system,
// and puts everything back on every way out, the terminal before the sound.
// A termination signal is raised again once both are done, so that the
// caller sees how the program ended.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "game/program.h"
#include "scores/posix/posix_file_system.h"
#include "sound/sound_outputs.h"
#include "terminal/system_clock.h"
#include "terminal/terminal.h"

int main() {
  std::setlocale(LC_ALL, "");

  std::string error;
  std::unique_ptr<kelvo::Terminal> terminal = kelvo::Terminal::Open(error);
  if (!terminal) {
    std::fprintf(stderr, "kelvo340: %s\n", error.c_str());
    return 1;
  }
  kelvo::SystemClock clock;
  std::unique_ptr<kelvo::SoundOutput> sound = kelvo::OpenSoundOutput();

  int signal = 0;
  {
    kelvo::Program program(*terminal, *terminal, clock, *sound, kelvo::MachineFileSystem(), ".");
    signal = program.Run();
  }
  // The terminal first: the sound's end waits for its last samples to play
  // out, and for a device that hangs, a moment more, which must not keep
  // the terminal from its user.
  terminal.reset();
  sound.reset();
  if (signal != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;  // only if the signal could not end the process
  }
  return 0;
}
