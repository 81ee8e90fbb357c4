// The console's operations. Every operation that changes cells ends with
// Refresh, so the view is up to date when it returns. Every wait sleeps in
// the key source until a key, a wake-up or its deadline; none spins. Every
// wait acts on a break request, before it sleeps and after each wake-up.
#include "console/console.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "console/control_bytes.h"
#include "console/number_format.h"
#include "errors/error_codes.h"

namespace kelvo {
namespace {

// The PC clock's tick: 65536 / 1193180 s.
constexpr double kPcTickNanoseconds = 65536.0e9 / 1193180.0;

// Columns and rows are checked apart, so each of the four pairings passes.
bool ValidMode(int columns, int rows) {
  return (columns == 40 || columns == 80) && (rows == 25 || rows == 50);
}

// The PC clock ticks of a pause of n seconds, 0 for none.
int64_t PauseTicks(int32_t seconds) {
  // Pause takes the 0 given for an out-of-range count as a wait without a deadline.
  if (seconds < 1 || seconds > 131071) return 0;
  // The clock is taken at 18.2 ticks a second in whole numbers: s / 5 adds the full fifths, and a
  // remainder of 3 or 4 (.6 or .8 of a tick) rounds up. 3 s gives 54 + 0 + 1 = 55; 7 s gives 126 +
  // 1 = 127.
  int64_t ticks = 18LL * seconds + seconds / 5;
  if (seconds % 5 == 3 || seconds % 5 == 4) ++ticks;
  return ticks;
}

}  // namespace

// The four parts are kept by reference, so they must outlive the console.
Console::Console(Display& display, KeySource& keys, Clock& clock, MusicControl& music)
    : display_(display),
      keys_(keys),
      clock_(clock),
      music_(music),
      screen_(start_columns_, start_rows_) {}

// --- Screen ---

void Console::SetTextMode(int columns, int rows) {
  if (!ValidMode(columns, rows)) RaiseError(error::kIllegalCall);
  // Asking for the mode in force keeps the cells and the cursor, since Resize is not reached.
  if (columns == screen_.columns() && rows == screen_.rows()) return;
  screen_.Resize(columns, rows);
  Refresh();
}

void Console::ClearScreen() {
  screen_.Clear();
  Refresh();
}

void Console::Locate(int row, int column) {
  // Positions count from 1. RaiseError does not return, so MoveCursor only gets a position inside
  // the current mode.
  if (row < 1 || row > screen_.rows() || column < 1 || column > screen_.columns()) {
    RaiseError(error::kIllegalCall);
  }
  screen_.MoveCursor(row, column);
}

void Console::SetColor(int foreground) {
  if (foreground < 0 || foreground > 31) RaiseError(error::kIllegalCall);
  screen_.SetForeground(foreground);
}

void Console::PrintItem(std::string_view text, Ending ending) {
  // The cursor's own cell counts: at column 71 of 80, 10 bytes still fit and 11 start a new line.
  // At column 1 a new line would gain no room, so a longer item is written from there.
  const int left_on_line = screen_.columns() - screen_.cursor_column() + 1;
  if (static_cast<int>(text.size()) > left_on_line && screen_.cursor_column() != 1) {
    screen_.NextLine();
  }
  Write(text);
  if (ending == Ending::kNewLine) screen_.NextLine();
  Refresh();
}

void Console::PrintItem(int16_t number, Ending ending) {
  PrintItem(FormatInteger(number), ending);
}

void Console::PrintItem(float number, Ending ending) {
  PrintItem(FormatReal(number), ending);
}

void Console::Write(std::string_view text) {
  for (char c : text) WriteByte(static_cast<uint8_t>(c));
}

void Console::WriteByte(uint8_t byte) {
  switch (byte) {
    case control::kBell:
      // Beep can sleep here until the music ends, and a break or a termination signal then throws
      // ProgramEnd with the item half written.
      Beep();
      break;
    case control::kTab:
      screen_.Tab();
      break;
    // Each of the two bytes changes the line, so a CR LF pair moves down twice.
    case control::kLineFeed:
    case control::kCarriageReturn:
      screen_.NextLine();
      break;
    case control::kHome:
      screen_.MoveCursor(1, 1);
      break;
    case control::kFormFeed:
      screen_.Clear();
      break;
    case control::kCursorRight:
      screen_.CursorRight();
      break;
    case control::kCursorLeft:
      screen_.CursorLeft();
      break;
    case control::kCursorUp:
      screen_.CursorUp();
      break;
    case control::kCursorDown:
      screen_.CursorDown();
      break;
    default:
      screen_.PutGlyph(byte);
  }
}

void Console::Present() {
  display_.Show(screen_);
  screen_.ForgetChanges();
}

void Console::Refresh() {
  Present();
  WaitUntilFits();
}

// This sleeps in the key source itself and calls QueueTypedKeys, because TakeKeys calls back into
// this method.
bool Console::WaitUntilFits() {
  bool typed = false;
  while (!display_.Fits()) {
    keys_.Sleep(kForever);
    // QueueTypedKeys stands first so that the || cannot skip reading the keys once typed is true.
    typed = QueueTypedKeys() || typed;
    Present();
  }
  return typed;
}

void Console::SetCursor(CursorShape shape) {
  display_.SetCursor(shape);
}

// --- Keys and time ---

bool Console::TakeKeys() {
  const bool typed = QueueTypedKeys();
  return WaitUntilFits() || typed;
}

bool Console::QueueTypedKeys() {
  incoming_.clear();
  keys_.ReadKeys(incoming_);
  // A termination signal throws here, before the keys just read are queued or acted on.
  CheckTermination();
  for (KeyEvent& event : incoming_) {
    // A character typed is never Ctrl+C, even the glyph of byte 3 (♥).
    if (!event.character && IsByteKey(event.text, key::kCtrlC)) {
      if (!display_.Fits()) EndQuietly();  // the notice hides the screen
      if (!ctrl_c_is_key_) {
        break_requested_ = true;
        continue;
      }
    }
    queue_.Push(std::move(event));
  }
  // Moving the events out leaves the vector's size as it was, and a Ctrl+C taken as the break
  // request counts as a key too.
  return !incoming_.empty();
}

bool Console::SleepAndTakeKeys(TimePoint deadline) {
  // A request may be pending from a call that does not act on it, such as PollKey; without this
  // check the program would sleep on it.
  if (break_requested_) Break();
  keys_.Sleep(deadline);
  const bool typed = TakeKeys();
  if (break_requested_) Break();
  return typed;
}

KeyText Console::PollKey() {
  return PollKeyEvent().text;
}

KeyEvent Console::PollKeyEvent() {
  TakeKeys();
  return queue_.PopEvent();
}

void Console::Pause(int32_t seconds) {
  TakeKeys();  // keys typed before the pause do not end it
  const int64_t ticks = PauseTicks(seconds);
  // One second is 18 ticks of about 54.925 ms, so it lasts about 988.7 ms.
  const TimePoint deadline =
      ticks == 0
          ? kForever
          : clock_.Now() + TimePoint(std::llround(static_cast<double>(ticks) * kPcTickNanoseconds));
  // A wake-up without a key, from the music for instance, sleeps again towards the same deadline,
  // so the pause does not grow.
  while (clock_.Now() < deadline) {
    if (SleepAndTakeKeys(deadline)) return;
  }
}

void Console::Beep() {
  while (music_.MusicPlaying()) SleepAndTakeKeys(kForever);
  // Shows what was written before the bell, as WriteByte may call this in the middle of an item.
  Refresh();
  display_.Bell();
}

// A key already queued returns at once. Ctrl+C as the break request leaves the queue empty, so the
// next SleepAndTakeKeys ends the program.
void Console::WaitForKey() {
  TakeKeys();
  while (queue_.empty()) SleepAndTakeKeys(kForever);
}

bool Console::KeyPending() {
  TakeKeys();
  return !queue_.empty();
}

std::optional<TimePoint> Console::OldestKeyTime() {
  TakeKeys();
  return queue_.OldestArrival();
}

Console::KeysScope::KeysScope(Console& console, KeysRead keys)
    : console_(console), saved_(console.keys_read_) {
  console_.keys_read_ = keys;
  // The key source is told only of a real change. Nested scopes must end in reverse order, as each
  // puts back the value it found.
  if (keys != saved_) console_.keys_.SetKeysRead(keys);
}

Console::KeysScope::~KeysScope() {
  if (console_.keys_read_ != saved_) console_.keys_.SetKeysRead(saved_);
  console_.keys_read_ = saved_;
}

TimePoint Console::Now() {
  return clock_.Now();
}

void Console::SleepUntil(TimePoint deadline) {
  SleepAndTakeKeys(deadline);
}

// The condition is tested before the first sleep and after each wake-up; keys typed meanwhile stay
// queued.
void Console::WaitForMusic(const std::function<bool()>& done) {
  while (!done()) SleepAndTakeKeys(kForever);
}

}  // namespace kelvo
