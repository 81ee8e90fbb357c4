// The real terminal. Throughout this file the terminal is the tty on
// standard input (keys, read as raw bytes with poll and read) and standard
// output (drawn through ncurses). The view keeps its own copy of the cells,
// so that it can redraw itself whenever the terminal changes size. Signal
// handlers only set flags and write a byte to the wake pipe; the program's
// own path acts on them. Only the fatal-signal handler does more: it puts
// the terminal back with async-signal-safe calls before the signal goes on.
#include "console/terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string_view>

#include "console/cp437.h"
#include "console/key_decoder.h"
#include "console/system_clock.h"
#include "console/terminal_layout.h"
#include "console/text_screen.h"

namespace kelvo {
namespace {

// --- What the signal handlers share with the program ---------------------

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kFatalCount = std::size(kFatalSignals);

volatile sig_atomic_t g_termination_signal = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_wake_fd = -1;          // write end of the wake pipe
volatile sig_atomic_t g_terminal_taken = 0;    // between Open and Restore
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

// Writes the whole of bytes to fd, retrying after interruptions; safe in a
// signal handler.
void WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

// Ends a sleep in progress; safe in a signal handler.
void WakeFromSignal() {
  const int fd = g_wake_fd;
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
  }
}

// SIGTERM, SIGHUP, SIGINT: remembered for the program to end on.
void OnTerminationSignal(int signal) {
  const int saved_errno = errno;
  if (g_termination_signal == 0) g_termination_signal = signal;
  WakeFromSignal();
  errno = saved_errno;
}

// SIGWINCH: the view is redrawn by the program's own path.
void OnResize(int) {
  const int saved_errno = errno;
  g_resized = 1;
  WakeFromSignal();
  errno = saved_errno;
}

// A crash: put the terminal back, then let the signal take its previous
// course (the default, which ends the program).
void OnFatalSignal(int signal, siginfo_t* info, void*) {
  if (g_terminal_taken) {
    g_terminal_taken = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
    if (g_cursor_shape_set) WriteAll(STDOUT_FILENO, g_shape_reset_bytes, g_shape_reset_length);
    WriteAll(STDOUT_FILENO, g_exit_bytes, g_exit_length);
  }
  for (size_t i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] == signal) sigaction(signal, &g_previous_fatal[i], nullptr);
  }
  // A signal sent by a process is raised again; a fault repeats itself when
  // the faulting instruction runs again on return.
  if (info == nullptr || info->si_code <= 0) raise(signal);
}

// --- Small helpers -------------------------------------------------------

// Colour pair n + 1 is terminal colour n on black; light grey is colour 7.
constexpr short kLightGreyPair = 8;

// A terminfo string capability, or empty when the terminal has none.
std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// The escape delay in force: ESCDELAY in milliseconds when the user set it.
TimePoint EscapeDelay() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return KeyDecoder::kDefaultEscapeDelay;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 10000) return KeyDecoder::kDefaultEscapeDelay;
  return std::chrono::milliseconds(ms);
}

// True when the locale's character set is UTF-8.
bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// True when the locale can show c in one terminal column.
bool LocaleShows(wchar_t c) {
  if (!std::iswprint(static_cast<wint_t>(c)) || wcwidth(c) != 1) return false;
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, c, &state) != static_cast<size_t>(-1);
}

// The character drawn for a glyph or a notice's character: itself where
// the locale shows it, else its ASCII look-alike.
wchar_t Drawable(char32_t c) {
  const auto wide = static_cast<wchar_t>(c);
  if (LocaleShows(wide)) return wide;
  return static_cast<wchar_t>(AsciiLookalike(c));
}

// The code page 437 byte of each high byte of a single-byte locale.
std::array<int, 128> HighBytesOfLocale() {
  std::array<int, 128> table{};
  for (int b = 0x80; b < 0x100; ++b) {
    const char byte = static_cast<char>(b);
    wchar_t c = 0;
    std::mbstate_t state{};
    const size_t n = std::mbrtowc(&c, &byte, 1, &state);
    table[static_cast<size_t>(b - 0x80)] = n == 1 ? UnicodeToCp437(static_cast<char32_t>(c)) : -1;
  }
  return table;
}

// The terminal's key capabilities and the keys they stand for.
struct KeyCapability {
  const char* name;
  KeyText key;
};

// Gives the decoder the sequences that the terminal's description names.
void AddTerminalKeys(KeyDecoder& decoder) {
  const KeyCapability capabilities[] = {
      {"kcuu1", SpecialKey(scan::kUp)},
      {"kcud1", SpecialKey(scan::kDown)},
      {"kcub1", SpecialKey(scan::kLeft)},
      {"kcuf1", SpecialKey(scan::kRight)},
      {"khome", SpecialKey(scan::kHome)},
      {"kend", SpecialKey(scan::kEnd)},
      {"kpp", SpecialKey(scan::kPageUp)},
      {"knp", SpecialKey(scan::kPageDown)},
      {"kich1", SpecialKey(scan::kInsert)},
      {"kdch1", SpecialKey(scan::kDelete)},
      {"kLFT5", SpecialKey(scan::kCtrlLeft)},
      {"kRIT5", SpecialKey(scan::kCtrlRight)},
      {"kHOM5", SpecialKey(scan::kCtrlHome)},
      {"kEND5", SpecialKey(scan::kCtrlEnd)},
      {"kf11", SpecialKey(scan::kF11)},
      {"kf12", SpecialKey(scan::kF12)},
      {"kcbt", SpecialKey(15)},
      {"kent", CharKey(13)},
  };
  for (const KeyCapability& capability : capabilities) {
    decoder.AddSequence(Capability(capability.name), capability.key);
  }
  for (int n = 1; n <= 10; ++n) {
    const std::string name = "kf" + std::to_string(n);
    decoder.AddSequence(Capability(name.c_str()),
                        SpecialKey(static_cast<uint8_t>(scan::kF1 + n - 1)));
  }
}

// The current time on the monotonic clock.
TimePoint Now() {
  return MonotonicNow();
}

}  // namespace

// Everything the terminal holds between Open and Restore.
struct Terminal::State {
  SCREEN* screen = nullptr;
  termios saved_termios{};
  int wake_read = -1;
  std::atomic<int> wake_write{-1};
  struct sigaction previous_termination[std::size(kTerminationSignals)]{};
  struct sigaction previous_resize {};
  stack_t previous_stack{};
  bool restored = false;
  bool hung_up = false;  // the terminal has gone: its input is no longer read

  KeyDecoder decoder;

  // Terminal capabilities.
  bool colours = false;
  bool sixteen_colours = false;
  std::string set_cursor_shape;    // Ss
  std::string reset_cursor_shape;  // Se, or CSI 0 q
  bool cursor_shape_set = false;
  std::array<wchar_t, 256> glyphs{};

  // The view: a copy of the console's cells and where they go.
  int mode_columns = 0;
  int mode_rows = 0;
  std::vector<Cell> cells;
  int cursor_row = 1;
  int cursor_column = 1;
  CursorShape cursor = CursorShape::kHidden;
  int terminal_columns = 0;
  int terminal_rows = 0;
  ViewLayout layout;
  bool grow_requested = false;  // for the mode in force

  void TakeTerminal();
  void InstallSignalHandlers();
  void RestoreSignalHandlers();
  void PrepareGlyphs();
  void PrepareColours();
  void PrepareExitBytes();

  void ReadSize();
  void Relayout();
  void HandleResize();
  void RequestGrow();
  void Redraw(bool repaint_all);
  void DrawCell(size_t index);
  void DrawNotice();
  void PlaceCursor();
  void CopyCells(const TextScreen& screen, bool all);
  attr_t AttributesOf(const Cell& cell, short& pair) const;
  void HangUp();
};

// --- Set-up and restore, as mirror images ---------------------------------

std::unique_ptr<Terminal> Terminal::Open(std::string& error) {
  assert(!g_terminal_taken && "only one Terminal at a time");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "ce jeu se joue dans un terminal (entrée et sortie standard).";
    return nullptr;
  }
  auto state = std::make_unique<State>();
  if (tcgetattr(STDIN_FILENO, &state->saved_termios) != 0) {
    error = std::string("terminal inutilisable : ") + std::strerror(errno);
    return nullptr;
  }
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("terminal inutilisable : ") + std::strerror(errno);
    return nullptr;
  }
  state->wake_read = pipe_fds[0];
  state->wake_write = pipe_fds[1];
  g_wake_fd = pipe_fds[1];
  g_termination_signal = 0;
  g_resized = 0;
  // Our SIGWINCH, SIGINT and SIGTERM handlers go in first, so that ncurses
  // installs none of its own.
  state->InstallSignalHandlers();
  state->screen = newterm(nullptr, stdout, stdin);
  std::unique_ptr<Terminal> terminal(new Terminal(std::move(state)));
  const char* term = std::getenv("TERM");
  const std::string name = term != nullptr ? term : "(TERM absent)";
  if (terminal->state_->screen == nullptr) {
    error = "terminal inconnu : " + name;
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

// Puts ncurses into the program's modes and blanks the alternate screen.
void Terminal::State::TakeTerminal() {
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  typeahead(-1);  // an update is never cut short by keys waiting
  leaveok(stdscr, TRUE);
  curs_set(0);
  PrepareColours();
  PrepareGlyphs();
  decoder.set_escape_delay(EscapeDelay());
  decoder.set_utf8(LocaleIsUtf8());
  if (!LocaleIsUtf8()) decoder.SetHighBytes(HighBytesOfLocale());
  AddTerminalKeys(decoder);
  set_cursor_shape = Capability("Ss");
  reset_cursor_shape = Capability("Se");
  if (reset_cursor_shape.empty()) reset_cursor_shape = "\x1b[0q";
  PrepareExitBytes();
  g_saved_termios = saved_termios;
  g_terminal_taken = 1;
  ReadSize();
  Relayout();
  Redraw(true);
}

void Terminal::Restore() {
  State& s = *state_;
  if (s.restored) return;
  s.restored = true;
  g_terminal_taken = 0;
  if (s.screen != nullptr) {
    if (s.cursor_shape_set) {
      WriteAll(STDOUT_FILENO, s.reset_cursor_shape.data(), s.reset_cursor_shape.size());
    }
    endwin();  // attributes, cursor, main screen, and the terminal's modes
    delscreen(s.screen);
    s.screen = nullptr;
  }
  std::fflush(stdout);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &s.saved_termios);
  s.RestoreSignalHandlers();
  g_wake_fd = -1;
  const int write_end = s.wake_write.exchange(-1);
  if (write_end >= 0) close(write_end);
  if (s.wake_read >= 0) close(s.wake_read);
  s.wake_read = -1;
}

// Installs the handlers of termination, resize and fatal signals, keeping
// the previous ones for Restore.
void Terminal::State::InstallSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnTerminationSignal;
  for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    sigaction(kTerminationSignals[i], &action, &previous_termination[i]);
  }
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &previous_resize);

  stack_t stack{};
  stack.ss_sp = g_alternate_stack;
  stack.ss_size = sizeof g_alternate_stack;
  sigaltstack(&stack, &previous_stack);
  struct sigaction fatal {};
  sigemptyset(&fatal.sa_mask);
  fatal.sa_sigaction = OnFatalSignal;
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (size_t i = 0; i < kFatalCount; ++i) {
    sigaction(kFatalSignals[i], &fatal, &g_previous_fatal[i]);
  }
}

// Puts back the handlers that InstallSignalHandlers replaced.
void Terminal::State::RestoreSignalHandlers() {
  for (size_t i = 0; i < kFatalCount; ++i)
    sigaction(kFatalSignals[i], &g_previous_fatal[i], nullptr);
  sigaltstack(&previous_stack, nullptr);
  sigaction(SIGWINCH, &previous_resize, nullptr);
  for (size_t i = 0; i < std::size(kTerminationSignals); ++i) {
    sigaction(kTerminationSignals[i], &previous_termination[i], nullptr);
  }
}

// Chooses the character drawn for each of the 256 glyphs.
void Terminal::State::PrepareGlyphs() {
  for (int b = 0; b < 256; ++b) {
    glyphs[static_cast<size_t>(b)] = Drawable(Cp437ToUnicode(static_cast<uint8_t>(b)));
  }
}

// Sets up one colour pair per terminal colour, each on black, and makes
// light grey on black the blank of every cell. Pair 0 stays the terminal's
// own colours, which ncurses returns to after each update at little cost.
void Terminal::State::PrepareColours() {
  if (!has_colors() || start_color() == ERR) return;
  colours = true;
  sixteen_colours = COLORS >= 16 && COLOR_PAIRS > 16;
  const int count = sixteen_colours ? 16 : 8;
  for (int colour = 0; colour < count; ++colour) {
    init_pair(static_cast<short>(colour + 1), static_cast<short>(colour), COLOR_BLACK);
  }
  use_default_colors();
  bkgdset(' ' | COLOR_PAIR(kLightGreyPair));
}

// Precomputes what a crash writes to put the terminal back.
void Terminal::State::PrepareExitBytes() {
  std::string bytes = Capability("sgr0") + Capability("cnorm") + Capability("rmcup");
  g_exit_length = std::min(bytes.size(), sizeof g_exit_bytes);
  std::memcpy(g_exit_bytes, bytes.data(), g_exit_length);
  g_shape_reset_length = std::min(reset_cursor_shape.size(), sizeof g_shape_reset_bytes);
  std::memcpy(g_shape_reset_bytes, reset_cursor_shape.data(), g_shape_reset_length);
}

// --- Keys and sleeping ---------------------------------------------------

void Terminal::ReadKeys(std::vector<KeyEvent>& out) {
  State& s = *state_;
  if (g_resized) s.HandleResize();
  char buffer[512];
  // Bounded so that a flood of input cannot hold the program here.
  for (int reads = 0; reads < 64 && !s.hung_up; ++reads) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) break;
    if ((input.revents & POLLIN) == 0) {
      s.HangUp();
      break;
    }
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      s.decoder.Feed(std::string_view(buffer, static_cast<size_t>(n)), Now(), out);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      s.HangUp();
    }
  }
  s.decoder.Expire(Now(), out);
}

void Terminal::Sleep(TimePoint deadline) {
  State& s = *state_;
  if (g_resized) {
    s.HandleResize();
    return;
  }
  if (g_termination_signal != 0) return;
  if (const auto escape = s.decoder.deadline()) deadline = std::min(deadline, *escape);
  timespec timeout{};
  timespec* wait = nullptr;
  if (deadline != kForever) {
    const TimePoint left = deadline - Now();
    if (left <= TimePoint::zero()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timeout.tv_sec = static_cast<time_t>(seconds.count());
    timeout.tv_nsec = static_cast<long>((left - seconds).count());
    wait = &timeout;
  }
  pollfd fds[2] = {{s.hung_up ? -1 : STDIN_FILENO, POLLIN, 0}, {s.wake_read, POLLIN, 0}};
  if (ppoll(fds, 2, wait, nullptr) > 0) {
    if (fds[1].revents != 0) {
      char drain[64];
      while (read(s.wake_read, drain, sizeof drain) > 0) {
      }
    }
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) s.HangUp();
  }
  if (g_resized) s.HandleResize();
}

void Terminal::Wake() {
  const int fd = state_->wake_write.load();
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
  }
}

int Terminal::TerminationSignal() {
  return g_termination_signal;
}

// The terminal has gone away: its input is read no more and the program
// ends as it would on SIGHUP.
void Terminal::State::HangUp() {
  hung_up = true;
  if (g_termination_signal == 0) g_termination_signal = SIGHUP;
}

// --- The view --------------------------------------------------------------

void Terminal::Show(const TextScreen& screen) {
  State& s = *state_;
  if (g_resized) s.HandleResize();
  const bool new_mode = screen.columns() != s.mode_columns || screen.rows() != s.mode_rows;
  const bool all = new_mode || screen.all_changed();
  const bool fitted = s.layout.fits;
  s.CopyCells(screen, all);
  s.cursor_row = screen.cursor_row();
  s.cursor_column = screen.cursor_column();
  if (new_mode) {
    s.grow_requested = false;
    s.Relayout();
  }
  if (!s.layout.fits && !s.grow_requested) s.RequestGrow();
  if (!s.layout.fits) {
    if (fitted || new_mode) s.Redraw(false);
    return;
  }
  if (all || !fitted) {
    s.Redraw(false);
    return;
  }
  for (int index : screen.changed_cells()) s.DrawCell(static_cast<size_t>(index));
  s.PlaceCursor();
  wrefresh(stdscr);
}

bool Terminal::Fits() const {
  return state_->layout.fits;
}

void Terminal::Bell() {
  beep();
}

void Terminal::SetCursor(CursorShape shape) {
  State& s = *state_;
  s.cursor = shape;
  const bool shaped = shape != CursorShape::kHidden && !s.set_cursor_shape.empty();
  if (shape == CursorShape::kHidden) {
    curs_set(0);
  } else {
    curs_set(shape == CursorShape::kBlock && !shaped ? 2 : 1);
  }
  s.PlaceCursor();
  wrefresh(stdscr);
  if (shaped) {
    // Blinking underline (3) or blinking block (1), as on the PC; sent after
    // the update, whose cursor-visibility sequence may reset the blinking.
    const std::string shape_bytes =
        tiparm(s.set_cursor_shape.c_str(), shape == CursorShape::kUnderline ? 3 : 1);
    WriteAll(STDOUT_FILENO, shape_bytes.data(), shape_bytes.size());
    s.cursor_shape_set = true;
    g_cursor_shape_set = 1;
  }
}

// Takes the screen's cells into the view's copy: all of them, or those
// marked as changed.
void Terminal::State::CopyCells(const TextScreen& screen, bool all) {
  mode_columns = screen.columns();
  mode_rows = screen.rows();
  const size_t count = static_cast<size_t>(mode_columns) * static_cast<size_t>(mode_rows);
  cells.resize(count);
  const auto copy = [&](size_t index) {
    const int row = static_cast<int>(index) / mode_columns + 1;
    const int column = static_cast<int>(index) % mode_columns + 1;
    cells[index] = screen.At(row, column);
  };
  if (all) {
    for (size_t index = 0; index < count; ++index) copy(index);
  } else {
    for (int index : screen.changed_cells()) {
      assert(index >= 0 && static_cast<size_t>(index) < count);
      copy(static_cast<size_t>(index));
    }
  }
}

// Reads the terminal's size from the tty and tells ncurses.
void Terminal::State::ReadSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resizeterm(size.ws_row, size.ws_col);
  }
  terminal_rows = LINES;
  terminal_columns = COLS;
}

// Places the mode's screen on the terminal as it is now.
void Terminal::State::Relayout() {
  layout = PlaceView(mode_columns, mode_rows, terminal_columns, terminal_rows);
}

// Follows a change of the terminal's size: the view is drawn afresh.
void Terminal::State::HandleResize() {
  g_resized = 0;
  ReadSize();
  Relayout();
  if (mode_columns > 0) Redraw(true);
}

// Asks the terminal to grow to the mode's size, and gives it a moment to do
// so before the view decides that it is too small.
void Terminal::State::RequestGrow() {
  grow_requested = true;
  const std::string request = GrowRequest(mode_columns, mode_rows, terminal_columns, terminal_rows);
  if (request.empty()) return;
  std::fflush(stdout);
  WriteAll(STDOUT_FILENO, request.data(), request.size());
  // The answer is a SIGWINCH; any other wake-up ends the wait and stays in
  // the pipe for the next Sleep.
  const TimePoint give_up = Now() + std::chrono::milliseconds(100);
  while (!g_resized) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Now());
    if (left.count() <= 0) break;
    pollfd wake{wake_read, POLLIN, 0};
    if (poll(&wake, 1, static_cast<int>(left.count())) != 0 && !g_resized) break;
  }
  if (g_resized) {
    g_resized = 0;
    ReadSize();
    Relayout();
    clearok(stdscr, TRUE);  // what the terminal shows after a resize is unknown
  }
}

// Draws the whole view from the copy of the cells, or the notice when the
// terminal is too small. repaint_all also repaints what ncurses believes the
// terminal already shows (after a change of size it may not).
void Terminal::State::Redraw(bool repaint_all) {
  werase(stdscr);
  if (repaint_all) clearok(stdscr, TRUE);
  if (mode_columns > 0 && layout.fits) {
    for (size_t index = 0; index < cells.size(); ++index) DrawCell(index);
  } else if (mode_columns > 0) {
    DrawNotice();
  }
  PlaceCursor();
  wrefresh(stdscr);
}

// The ncurses attributes and colour pair of a cell.
attr_t Terminal::State::AttributesOf(const Cell& cell, short& pair) const {
  const TerminalColour colour = TerminalColourOf(cell.foreground, sixteen_colours);
  attr_t attributes = colour.blink ? A_BLINK : A_NORMAL;
  if (colours) {
    pair = static_cast<short>(colour.colour + 1);
    if (colour.bold) attributes |= A_BOLD;
  } else {
    pair = 0;
    if ((cell.foreground & 8) != 0) attributes |= A_BOLD;
  }
  return attributes;
}

// Draws one cell of the copy at its place: its glyph, and on a double-width
// view a blank after it in the same colours.
void Terminal::State::DrawCell(size_t index) {
  const Cell& cell = cells[index];
  const int row = static_cast<int>(index) / mode_columns;
  const int column = static_cast<int>(index) % mode_columns;
  short pair = 0;
  const attr_t attributes = AttributesOf(cell, pair);
  const wchar_t glyph[2] = {glyphs[cell.glyph], L'\0'};
  cchar_t drawn;
  setcchar(&drawn, glyph, attributes, pair, nullptr);
  const int y = layout.top + row;
  const int x = layout.left + column * layout.cell_width;
  mvwadd_wch(stdscr, y, x, &drawn);
  if (layout.cell_width == 2) {
    const wchar_t blank[2] = {L' ', L'\0'};
    setcchar(&drawn, blank, attributes, pair, nullptr);
    mvwadd_wch(stdscr, y, x + 1, &drawn);
  }
}

// Writes the too-small notice, centred, in light grey.
void Terminal::State::DrawNotice() {
  const std::vector<std::u32string> lines =
      TooSmallNotice(mode_columns, mode_rows, terminal_columns, terminal_rows);
  const int first_row = std::max(0, (terminal_rows - static_cast<int>(lines.size())) / 2);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::wstring text;
    for (char32_t c : lines[i]) text.push_back(Drawable(c));
    if (static_cast<int>(text.size()) > terminal_columns) {
      text.resize(static_cast<size_t>(terminal_columns));
    }
    const int left = (terminal_columns - static_cast<int>(text.size())) / 2;
    wattr_set(stdscr, A_NORMAL, colours ? kLightGreyPair : short{0}, nullptr);
    mvwaddnwstr(stdscr, first_row + static_cast<int>(i), left, text.c_str(),
                static_cast<int>(text.size()));
  }
  wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

// Puts the terminal's cursor at the screen's cursor when it is shown.
void Terminal::State::PlaceCursor() {
  const bool shown = cursor != CursorShape::kHidden && layout.fits && mode_columns > 0;
  leaveok(stdscr, shown ? FALSE : TRUE);
  if (!shown) return;
  const int column = std::min(cursor_column, mode_columns);
  wmove(stdscr, layout.top + cursor_row - 1, layout.left + (column - 1) * layout.cell_width);
}

}  // namespace kelvo
