// Opening and restoring the real terminal, as mirror images: Open takes
// the tty on standard input and output, its modes, the signal handlers, the
// wake pipe, ncurses and the alternate screen with the hidden cursor;
// Restore gives them back in the reverse order.
#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/terminal_internal.h"
#include "terminal/terminfo_padding.h"

namespace kelvo {

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return WithoutPadding(value);
}

namespace {

// Why ncurses could not read the terminal's description: no memory for it
// (newterm_errno, errno as newterm left it, says so), no file descriptor
// left to read it with, or else a name that the terminfo database does not
// know.
std::string DescriptionError(const std::string& name, int newterm_errno) {
  if (newterm_errno == ENOMEM) return "mémoire insuffisante pour ouvrir le terminal.";
  const int probe = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (probe >= 0) {
    close(probe);
    return "terminal inconnu : " + name;
  }
  return "la description du terminal " + name + " n'a pu être lue : " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<Terminal> Terminal::Open(std::string& error) {
  assert(!CrashRestoreArmed() && "only one Terminal at a time");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "ce jeu se joue dans un terminal (entrée et sortie standard).";
    return nullptr;
  }
  auto state = std::make_unique<State>();
  if (tcgetattr(STDIN_FILENO, &state->saved_termios) != 0 || !state->wake.Open()) {
    error = std::string("terminal inutilisable : ") + std::strerror(errno);
    return nullptr;
  }
  ClearSignalFlags();
  state->signals.Install();
  errno = 0;
  state->screen = newterm(nullptr, stdout, stdin);
  const int newterm_errno = errno;
  std::unique_ptr<Terminal> terminal(new Terminal(std::move(state)));
  const char* term = std::getenv("TERM");
  const std::string name = term != nullptr ? term : "(TERM absent)";
  if (terminal->state_->screen == nullptr) {
    error = DescriptionError(name, newterm_errno);
    terminal->Restore();
    return nullptr;
  }
  if (Capability("cup").empty()) {
    error = "ce terminal ne sait pas placer le curseur : " + name;
    terminal->Restore();
    return nullptr;
  }
  terminal->state_->TakeTerminal();
  return terminal;
}

Terminal::Terminal(std::unique_ptr<State> state) : state_(std::move(state)) {}

Terminal::~Terminal() {
  Restore();
}

void Terminal::State::TakeTerminal() {
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  typeahead(-1);  // an update is never cut short by keys waiting
  curs_set(0);
  tcgetattr(STDIN_FILENO, &program_termios);
  view.Prepare();
  input.Prepare();
  // Without an alternate screen the game draws over the shell's own: at the
  // end it is cleared in the terminal's default colours.
  const std::string main_screen = Capability("rmcup");
  clear_at_exit =
      main_screen.empty() ? Capability("sgr0") + Capability("op") + Capability("clear") : "";
  exit_strings = Capability("sgr0") + Capability("cnorm") + main_screen + clear_at_exit;
  ArmCrashRestore(saved_termios, exit_strings, view.reset_cursor_shape());
  view.Start();
}

bool Terminal::State::FollowSignals() {
  const bool stopped = TakeStop();
  if (stopped) StopForTheShell();
  if (TakeContinue() || stopped) {
    // Whoever had the terminal meanwhile (the shell) has put its own modes.
    TakeResize();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &program_termios);
    view.Retake();
    return true;
  }
  if (!TakeResize()) return false;
  view.FollowResize();
  return true;
}

void Terminal::State::StopForTheShell() {
  view.ResetCursorShape();
  WriteAll(STDOUT_FILENO, exit_strings);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
  StopAsAsked();
}

void Terminal::Restore() {
  State& s = *state_;
  if (s.restored) return;
  s.restored = true;
  DisarmCrashRestore();
  if (s.screen != nullptr) {
    s.view.ResetCursorShape();
    endwin();  // attributes, cursor, main screen, and the terminal's modes
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, s.clear_at_exit);
    delscreen(s.screen);
    s.screen = nullptr;
  }
  std::fflush(stdout);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &s.saved_termios);
  s.signals.Remove();
  s.wake.Close();
}

}  // namespace kelvo
