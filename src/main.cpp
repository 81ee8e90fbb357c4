// The program's entry: takes over the terminal (refusing to start without
// one), opens the sound, runs the game on the machine's own file system,
// and puts everything back on every way out, the terminal before the sound.
// A termination signal is raised again once both are done, so that the
// caller sees how the program ended. A failure that leaves the program
// unable to run (no memory for its start) is told in one line, with the
// terminal restored, and status 1.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include <unistd.h>

#include "game/program.h"
#include "scores/posix/posix_file_system.h"
#include "sound/sound_outputs.h"
#include "terminal/system_clock.h"
#include "terminal/terminal.h"

namespace {

// Runs the game; returns the termination signal that ended it, 0 for every
// end of the game itself, or -1 when the terminal could not be had.
int Play() {
  // Declared first so that, should anything throw, the terminal is
  // restored before the sound is torn down, as on every other way out.
  std::unique_ptr<kelvo::SoundOutput> sound;
  std::string error;
  std::unique_ptr<kelvo::Terminal> terminal = kelvo::Terminal::Open(error);
  if (!terminal) {
    std::fprintf(stderr, "kelvo340: %s\n", error.c_str());
    return -1;
  }
  kelvo::SystemClock clock;
  // The device opens on a thread of its own while the first screens show.
  sound = kelvo::OpenSoundOutput();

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
  return signal;
}

// Memory so short that not even an exception can be made ends the program
// through std::terminate: said in one line, with the terminal put back, and
// status 1 rather than an abort.
[[noreturn]] void EndWithoutMemory() {
  kelvo::Terminal::RestoreAbruptly();
  static const char message[] = "kelvo340: mémoire insuffisante.\n";
  const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
  (void)written;
  _exit(1);
}

}  // namespace

int main() {
  std::set_terminate(EndWithoutMemory);
  std::setlocale(LC_ALL, "");

  int signal = 0;
  // Whatever throws here has unwound the terminal, restored, before the
  // message is written.
  try {
    signal = Play();
  } catch (const std::bad_alloc&) {
    std::fputs("kelvo340: mémoire insuffisante.\n", stderr);
    return 1;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "kelvo340: impossible de démarrer : %s\n", failure.what());
    return 1;
  }
  if (signal < 0) return 1;
  if (signal != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;  // only if the signal could not end the process
  }
  return 0;
}
