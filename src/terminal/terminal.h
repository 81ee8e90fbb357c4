// The real terminal: the view of the console's cells on a text terminal and
// the source of its key presses. One Terminal owns the terminal from Open to
// Restore: raw modes, the alternate screen, the hidden cursor, the signal
// handlers and the wake pipe are set up in Open and undone, in the reverse
// order, in Restore, which the destructor calls. Only one Terminal exists at
// a time. This is the only part of the program that talks to ncurses,
// terminfo, termios and signal handlers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/platform.h"

namespace kelvo {

class Terminal final : public Display, public KeySource {
 public:
  // Takes over the terminal on standard input and output. Returns nullptr
  // and a one-line message in error when they are not a terminal or the
  // terminal cannot be used. The locale must be set before.
  static std::unique_ptr<Terminal> Open(std::string& error);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Puts the terminal back exactly as Open found it; later calls do nothing.
  void Restore();
  // For an end that cannot unwind (no memory even for an exception): puts
  // back the terminal's modes and leaves its screen, as a crash does, with
  // async-signal-safe calls only; nothing when no terminal is taken.
  static void RestoreAbruptly();

  // Display
  void Show(const TextScreen& screen) override;
  bool Fits() const override;
  void Bell() override;
  void SetCursor(CursorShape shape) override;

  // KeySource
  void ReadKeys(std::vector<KeyEvent>& out) override;
  void Sleep(TimePoint deadline) override;
  void Wake() override;
  int TerminationSignal() override;

 private:
  struct State;
  explicit Terminal(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kelvo
