// The real terminal's parts, one for each of its jobs, and what they share.
// Inside the terminal only: the rest of the program sees Terminal.
//
// - Signals and wake-up (terminal_signals.cpp): the handlers, the flags they
//   set, the wake pipe that ends a sleep, the restore after a crash, and the
//   stall timer that ends the program when a write holds it after a
//   termination signal.
// - Input and sleep (terminal_input.cpp): the tty's bytes through the key
//   decoder, and the one sleep of the program.
// - The view (terminal_view.cpp): the copy of the console's cells, drawn
//   through ncurses where the layout puts them, or the notice.
// - Opening and restoring (terminal_open.cpp): the terminal taken over and
//   given back, as mirror images, and given back for a stop.
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#define NCURSES_NOMACROS
#include <curses.h>
#include <signal.h>
#include <termios.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "console/text_screen.h"
#include "keys/key_decoder.h"
#include "terminal/terminal.h"
#include "terminal/terminal_layout.h"

namespace kelvo {

// --- Signals and wake-up ---------------------------------------------------

// The signals whose default action ends the process, the crashes apart:
// each ends the program by its own path, which restores the terminal, and
// is raised again once it has.
inline constexpr int kTerminationSignals[] = {
    SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGUSR1,
    SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP,
};

// The signal handlers of one Terminal: installed at its opening, the
// previous ones put back at its restoring.
class TerminalSignals {
 public:
  // Installs the handlers of termination, resize, stop, continue and fatal
  // signals; ours go in first, so that ncurses installs none of its own.
  // Makes the stall timer: after a termination signal, it ends the program
  // from its own handler when the program's path has not given the
  // terminal back within a second (a write to a terminal that takes no
  // output never returns).
  void Install();
  // Puts back the handlers that Install replaced; deletes the stall timer.
  void Remove();

 private:
  struct sigaction previous_termination_[std::size(kTerminationSignals)]{};
  struct sigaction previous_resize_ {};
  struct sigaction previous_stop_ {};
  struct sigaction previous_continue_ {};
  struct sigaction previous_stall_ {};
  stack_t previous_stack_{};
};

// Forgets the signals of an earlier opening.
void ClearSignalFlags();
// The number of the termination signal received, or 0.
int TerminationSignalReceived();
// True, once, for each change of size: the caller follows it.
bool TakeResize();
// True, once, after a stop was asked for (SIGTSTP): the caller gives the
// terminal back and calls StopAsAsked.
bool TakeStop();
// Stops the program as SIGTSTP does by default; returns once it goes on
// (or at once where the stop does not apply). The caller then takes the
// terminal again.
void StopAsAsked();
// True, once, after the program was stopped and continued (SIGCONT): the
// caller takes the terminal again.
bool TakeContinue();
// The terminal has gone: the program ends as on SIGHUP, unless a signal
// came first.
void NoteHangUp();

// The pipe whose read end every sleep watches, so that a signal, the music
// or another thread can end it.
class WakePipe {
 public:
  // Creates the pipe and publishes its write end for WakeUp. Gives false,
  // with errno set, when it cannot.
  bool Open();
  // Withdraws the write end and closes both ends.
  void Close();
  int read_end() const { return read_end_; }
  // Empties the pipe after a wake-up.
  void Drain();

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

// Ends a sleep in progress or the next one; safe from a signal handler and
// from any thread.
void WakeUp();

// Writes the whole of bytes to fd, retrying after interruptions; safe in a
// signal handler.
void WriteAll(int fd, std::string_view bytes);

// After this, a crash puts the terminal back: the saved modes, the cursor
// shape's reset (when a shape was set), then exit_bytes. So does the stall
// timer, with the modes at once and the strings written only as far as
// the terminal takes them without waiting.
void ArmCrashRestore(const termios& saved, std::string_view exit_bytes,
                     std::string_view shape_reset);
// The cursor shape has been changed: a crash resets it.
void NoteCursorShapeSet();
// The terminal is being given back: neither a crash nor the stall timer
// touches it any more.
void DisarmCrashRestore();
// True between ArmCrashRestore and DisarmCrashRestore.
bool CrashRestoreArmed();

// --- Input and sleep -------------------------------------------------------

// The keys typed on the tty on standard input, read as raw bytes.
class TerminalInput {
 public:
  // Gives the decoder the escape delay, the locale's encoding and the key
  // sequences of the terminal's description.
  void Prepare();
  // Appends the keys typed so far; never waits.
  void Read(std::vector<KeyEvent>& out);
  // Sleeps until a key may be there, the wake pipe is written, or deadline
  // (or the end of a pending escape sequence) passes.
  void Sleep(TimePoint deadline, WakePipe& wake);

 private:
  // The terminal has gone away: its input is read no more.
  void HangUp();

  KeyDecoder decoder_;
  bool hung_up_ = false;
};

// --- The view --------------------------------------------------------------

// The console's cells as the terminal shows them. The view keeps its own
// copy of the cells, so that it can redraw itself whenever the terminal
// changes size.
class TerminalView {
 public:
  // Reads what the terminal can do: colours, glyphs, cursor shapes.
  void Prepare();
  // Reads the terminal's size and draws the (empty) view.
  void Start();

  // Brings the view up to date with screen (see Display::Show).
  void Show(const TextScreen& screen);
  // False while the terminal is too small for the game: the notice shows.
  bool fits() const { return fits_; }
  void SetCursor(CursorShape shape);
  // Follows a change of the terminal's size: the view is drawn afresh.
  void FollowResize();
  // After the terminal has served someone else (the program was stopped):
  // the alternate screen and the cursor's visibility are set again and the
  // whole view is drawn afresh, at the terminal's size as it is now.
  void Retake();
  // The bytes that put the cursor's shape back to the terminal's own.
  const std::string& reset_cursor_shape() const { return reset_cursor_shape_; }
  // Sends them when the shape was changed; for the restore.
  void ResetCursorShape();

 private:
  void PrepareGlyphs();
  void PrepareColours();
  void ReadSize();
  void Relayout();
  void Redraw(bool repaint_all);
  void DrawCell(size_t index);
  void DrawNotice();
  void ApplyCursor();
  void PlaceCursor();
  void CopyCells(const TextScreen& screen, bool all);
  attr_t AttributesOf(const Cell& cell, short& pair) const;

  // What the terminal can do.
  bool colours_ = false;
  bool sixteen_colours_ = false;
  std::string set_cursor_shape_;    // Ss
  std::string reset_cursor_shape_;  // Se, or CSI 0 q
  bool cursor_shape_set_ = false;
  std::array<wchar_t, 256> glyphs_{};

  // The copy of the console's cells.
  int mode_columns_ = 0;
  int mode_rows_ = 0;
  std::vector<Cell> cells_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  CursorShape cursor_ = CursorShape::kHidden;

  // Where they go.
  int terminal_columns_ = 0;
  int terminal_rows_ = 0;
  bool fits_ = true;  // the terminal is large enough for the game
  ViewLayout layout_;
};

// --- Opening and restoring -------------------------------------------------

// A terminfo string capability, or empty when the terminal has none. The
// program writes these strings itself, not through ncurses: they come
// without their padding markers.
std::string Capability(const char* name);

// Everything the terminal holds between Open and Restore, by job.
struct Terminal::State {
  SCREEN* screen = nullptr;
  termios saved_termios{};
  termios program_termios{};  // the modes the program runs in
  bool restored = false;
  // Sent after the rest of the restore: the screen cleared in the default
  // colours on a terminal without an alternate screen, else nothing.
  std::string clear_at_exit;
  // What gives the screen back when ncurses cannot (a crash, a stop):
  // attributes, cursor, main screen, then clear_at_exit.
  std::string exit_strings;

  TerminalSignals signals;
  WakePipe wake;
  TerminalInput input;
  TerminalView view;

  // Puts ncurses into the program's modes and blanks the alternate screen.
  void TakeTerminal();
  // Follows what the signals have noted since the last call: a stop asked
  // for (the terminal given back, the program stopped), a continue after a
  // stop (the modes and the view taken again) and a change of size.
  // Returns true when there was anything to follow.
  bool FollowSignals();
  // Gives the terminal back as Open found it, the cursor's shape included,
  // and stops the program; returns once it goes on.
  void StopForTheShell();
};

}  // namespace kelvo
