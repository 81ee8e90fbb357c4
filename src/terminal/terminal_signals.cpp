// The terminal's signals and wake-up. Signal handlers only set flags and
// write a byte to the wake pipe; the program's own path acts on them. Only
// the fatal-signal handler and the stall timer's do more: they put the
// terminal back with async-signal-safe calls before the signal goes on.
// Everything the handlers read lives here, at file scope.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "terminal/terminal_internal.h"

namespace kelvo {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kFatalCount = std::size(kFatalSignals);

// How long the program's own path has to give the terminal back after a
// termination signal before the stall timer does it: the path takes a few
// milliseconds unless a write to the terminal holds it.
constexpr time_t kStallGraceSeconds = 1;

// The write end of the wake pipe, or -1; read by handlers and by any thread.
std::atomic<int> g_wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the wake-up must be safe in a handler");

volatile sig_atomic_t g_termination_signal = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_stop_requested = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_terminal_taken = 0;    // between Arm and Disarm
volatile sig_atomic_t g_cursor_shape_set = 0;  // DECSCUSR was sent
termios g_saved_termios{};
// The bytes that put the terminal back after a crash: attributes, cursor,
// main screen; and the cursor shape's reset, sent first when it was set.
char g_exit_bytes[256];
size_t g_exit_length = 0;
char g_shape_reset_bytes[32];
size_t g_shape_reset_length = 0;
struct sigaction g_previous_fatal[kFatalCount];
alignas(16) char g_alternate_stack[64 * 1024];
// The stall timer, its signal, and the terminal's device, opened anew by
// the timer's handler to write without waiting ("" when unknown).
timer_t g_stall_timer{};
volatile sig_atomic_t g_stall_timer_made = 0;
int g_stall_signal = 0;
char g_tty_path[256];

// Starts the stall timer, once the terminal is the program's.
void StartStallTimer() {
  if (!g_stall_timer_made || !g_terminal_taken) return;
  itimerspec once{};
  once.it_value.tv_sec = kStallGraceSeconds;
  timer_settime(g_stall_timer, 0, &once, nullptr);
}

// Puts the saved modes back at once, then writes the cursor shape's reset
// (when a shape was set) and the exit strings to fd.
void RestoreFromHandler(int fd) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
  if (fd < 0) return;
  if (g_cursor_shape_set) {
    WriteAll(fd, std::string_view(g_shape_reset_bytes, g_shape_reset_length));
  }
  WriteAll(fd, std::string_view(g_exit_bytes, g_exit_length));
}

// A termination signal: remembered for the program to end on.
void OnTerminationSignal(int signal) {
  const int saved_errno = errno;
  if (g_termination_signal == 0) {
    g_termination_signal = signal;
    StartStallTimer();
  }
  WakeUp();
  errno = saved_errno;
}

// The stall timer: a second after a termination signal the terminal is
// still the program's, whose path is held in a write that the terminal
// does not take. The modes go back at once, the strings only as far as the
// terminal takes them without waiting (through a descriptor of its own,
// so that the shell's is left blocking), and the signal ends the program
// as the program's path would have let it.
void OnStall(int) {
  if (!g_terminal_taken) return;  // given back meanwhile: the path goes on
  g_terminal_taken = 0;
  const int tty =
      g_tty_path[0] == '\0' ? -1 : open(g_tty_path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  RestoreFromHandler(tty);
  if (tty >= 0) close(tty);
  const int signal = g_termination_signal;
  struct sigaction fallback {};
  sigemptyset(&fallback.sa_mask);
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
  _exit(128 + signal);  // only if the signal could not end the process
}

// SIGTSTP: the terminal is given back and the program stopped by its own
// path.
void OnStop(int) {
  const int saved_errno = errno;
  g_stop_requested = 1;
  WakeUp();
  errno = saved_errno;
}

// SIGWINCH: the view is redrawn by the program's own path.
void OnResize(int) {
  const int saved_errno = errno;
  g_resized = 1;
  WakeUp();
  errno = saved_errno;
}

// SIGCONT: the terminal is taken again by the program's own path.
void OnContinue(int) {
  const int saved_errno = errno;
  g_continued = 1;
  WakeUp();
  errno = saved_errno;
}

// Puts the terminal back after a crash, once.
void RestoreAfterCrash() {
  if (g_terminal_taken) {
    g_terminal_taken = 0;
    RestoreFromHandler(STDOUT_FILENO);
  }
}

// A crash: put the terminal back, then let the signal take its previous
// course (the default, which ends the program).
void OnFatalSignal(int signal, siginfo_t* info, void*) {
  RestoreAfterCrash();
  for (size_t i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] == signal) sigaction(signal, &g_previous_fatal[i], nullptr);
  }
  // A signal sent by a process is raised again; a fault repeats itself when
  // the faulting instruction runs again on return.
  if (info == nullptr || info->si_code <= 0) raise(signal);
}

// Copies bytes into a fixed buffer, cut to its size.
template <size_t N>
size_t CopyInto(char (&buffer)[N], std::string_view bytes) {
  const size_t length = std::min(bytes.size(), N);
  std::memcpy(buffer, bytes.data(), length);
  return length;
}

}  // namespace

// --- Handlers ----------------------------------------------------------------

void TerminalSignals::Install() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnTerminationSignal;
  for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    sigaction(kTerminationSignals[i], &action, &previous_termination_[i]);
  }
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &previous_resize_);
  action.sa_handler = OnStop;
  sigaction(SIGTSTP, &action, &previous_stop_);
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, &previous_continue_);

  g_stall_signal = SIGRTMIN;
  struct sigaction stall {};
  sigemptyset(&stall.sa_mask);
  stall.sa_handler = OnStall;
  sigaction(g_stall_signal, &stall, &previous_stall_);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = g_stall_signal;
  g_stall_timer_made = timer_create(CLOCK_MONOTONIC, &event, &g_stall_timer) == 0 ? 1 : 0;

  stack_t stack{};
  stack.ss_sp = g_alternate_stack;
  stack.ss_size = sizeof g_alternate_stack;
  sigaltstack(&stack, &previous_stack_);
  struct sigaction fatal {};
  sigemptyset(&fatal.sa_mask);
  fatal.sa_sigaction = OnFatalSignal;
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (size_t i = 0; i < kFatalCount; ++i) {
    sigaction(kFatalSignals[i], &fatal, &g_previous_fatal[i]);
  }
}

void TerminalSignals::Remove() {
  for (size_t i = 0; i < kFatalCount; ++i)
    sigaction(kFatalSignals[i], &g_previous_fatal[i], nullptr);
  sigaltstack(&previous_stack_, nullptr);
  if (g_stall_timer_made) timer_delete(g_stall_timer);
  g_stall_timer_made = 0;
  sigaction(g_stall_signal, &previous_stall_, nullptr);
  sigaction(SIGCONT, &previous_continue_, nullptr);
  sigaction(SIGTSTP, &previous_stop_, nullptr);
  sigaction(SIGWINCH, &previous_resize_, nullptr);
  for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    sigaction(kTerminationSignals[i], &previous_termination_[i], nullptr);
  }
}

// --- Flags -------------------------------------------------------------------

void ClearSignalFlags() {
  g_termination_signal = 0;
  g_resized = 0;
  g_stop_requested = 0;
  g_continued = 0;
}

int TerminationSignalReceived() {
  return g_termination_signal;
}

bool TakeResize() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

bool TakeStop() {
  if (g_stop_requested == 0) return false;
  g_stop_requested = 0;
  return true;
}

void StopAsAsked() {
  struct sigaction fallback {};
  sigemptyset(&fallback.sa_mask);
  fallback.sa_handler = SIG_DFL;
  struct sigaction ours {};
  sigaction(SIGTSTP, &fallback, &ours);
  raise(SIGTSTP);  // the process stops here until SIGCONT
  sigaction(SIGTSTP, &ours, nullptr);
}

bool TakeContinue() {
  if (g_continued == 0) return false;
  g_continued = 0;
  return true;
}

void NoteHangUp() {
  if (g_termination_signal == 0) g_termination_signal = SIGHUP;
}

// --- Wake-up -----------------------------------------------------------------

bool WakePipe::Open() {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  read_end_ = pipe_fds[0];
  write_end_ = pipe_fds[1];
  g_wake_fd = write_end_;
  return true;
}

void WakePipe::Close() {
  g_wake_fd = -1;
  if (write_end_ >= 0) close(write_end_);
  if (read_end_ >= 0) close(read_end_);
  write_end_ = -1;
  read_end_ = -1;
}

void WakePipe::Drain() {
  char drain[64];
  while (read(read_end_, drain, sizeof drain) > 0) {
  }
}

void WakeUp() {
  const int fd = g_wake_fd.load();
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
  }
}

void WriteAll(int fd, std::string_view bytes) {
  const char* next = bytes.data();
  size_t length = bytes.size();
  while (length > 0) {
    const ssize_t n = write(fd, next, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    next += n;
    length -= static_cast<size_t>(n);
  }
}

// --- Restore after a crash -----------------------------------------------------

void ArmCrashRestore(const termios& saved, std::string_view exit_bytes,
                     std::string_view shape_reset) {
  g_exit_length = CopyInto(g_exit_bytes, exit_bytes);
  g_shape_reset_length = CopyInto(g_shape_reset_bytes, shape_reset);
  if (ttyname_r(STDOUT_FILENO, g_tty_path, sizeof g_tty_path) != 0) g_tty_path[0] = '\0';
  g_saved_termios = saved;
  g_terminal_taken = 1;
}

void NoteCursorShapeSet() {
  g_cursor_shape_set = 1;
}

void DisarmCrashRestore() {
  g_terminal_taken = 0;
}

bool CrashRestoreArmed() {
  return g_terminal_taken != 0;
}

void Terminal::RestoreAbruptly() {
  RestoreAfterCrash();
}

}  // namespace kelvo
