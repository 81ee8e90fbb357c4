// The text console: the one layer through which the program shows text,
// reads keys, pauses, rings the bell and ends. It keeps the cells (a
// TextScreen), the KeyQueue and the break request, and brings the display
// up to date after every operation that changes cells. The program's ends
// unwind to the entry by throwing ProgramEnd; nothing here calls exit.
// Its operations are in console.cpp, its ends in console_ends.cpp, and its
// line input in line_input.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_queue.h"
#include "console/key_text.h"
#include "console/music_control.h"
#include "console/platform.h"
#include "console/text_screen.h"

namespace kelvo {

// How a PrintItem ends: the cursor stays after the item, or goes to the
// next line.
enum class Ending { kStay, kNewLine };

// The module that a report names, as its text shows it: "dans module TEST"
// (the game's own code) or "dans module DIVERS" (the screen helpers of
// divers/). The names are the reports' texts, not the program's folders.
enum class ReportModule { kTest, kDivers };

// Thrown once the program has ended (its report and exit prompt done) to
// unwind to the entry, which restores the terminal. signal is the number of
// the termination signal that ended it, or 0.
struct ProgramEnd {
  int signal = 0;
};

// Where in the program a report was asked for: the file and line of the
// call, filled in by the default arguments below.
struct CallSite {
  const char* file;
  int line;
};

// The address that a report shows for a call site: a hash of the path of
// its source file, as the build names it (inside the source tree), and its
// line, in the form "XXXX:XXXX".
std::string ReportAddress(const CallSite& where);

class Console final {
 public:
  Console(Display& display, KeySource& keys, Clock& clock, MusicControl& music);

  // --- Screen ---
  // Selects 40 x 25 or 80 x 50 (or the start mode 80 x 25); nothing when
  // that mode is in force; any other size is error 5.
  void SetTextMode(int columns, int rows);
  void ClearScreen();
  void Locate(int row, int column);
  void SetColor(int foreground);
  // Writes an item at the cursor after the line-fit rule.
  void PrintItem(std::string_view text, Ending ending);
  void PrintItem(int16_t number, Ending ending);
  void PrintItem(float number, Ending ending);

  // --- Keys and time ---
  // The oldest key of the queue, or the empty text; never waits.
  KeyText PollKey();
  // The same key whole, with whether it is a character typed (a glyph,
  // even below 32) rather than a control key; for the line input.
  KeyEvent PollKeyEvent();
  // Waits seconds (in PC clock ticks) or until a key goes down; 0 waits for
  // a key only. The key stays in the queue.
  void Pause(int32_t seconds);
  // Waits for the background music to end, then rings the bell.
  void Beep();
  // Sleeps until the queue holds a key. The program's loops that poll the
  // keyboard call it when PollKey gave nothing, so that they do not spin.
  void WaitForKey();
  // Takes what has been typed; true when the queue holds a key.
  bool KeyPending();
  // The arrival time of the oldest queued key, taking what has been typed.
  std::optional<TimePoint> OldestKeyTime();
  TimePoint Now();
  // Sleeps until done() is true, taking keys; a break typed meanwhile ends
  // the program with the break report. The music's waits, for room in its
  // queue or for the end of a tune in the foreground, go through here.
  void WaitForMusic(const std::function<bool()>& done);
  // Sleeps until deadline or until something wakes the program (a key, the
  // music), taking the keys typed meanwhile; a termination signal ends the
  // program, and a break request ends it with the break report, as at
  // every wait. For the waits of other layers, which check their own
  // condition again after it.
  void SleepUntil(TimePoint deadline);

  // --- Line input ---
  // Asks with prompt for one line and gives its field (line_input.h).
  std::string InputLine(std::string_view prompt);

  // --- For the console's own parts (the line input) ---
  // Writes text at the cursor byte by byte as output does, control bytes
  // acting, without the line-fit rule and without showing it yet.
  void Write(std::string_view text);
  // Brings the display up to date, then, while the view is too small,
  // waits for it to grow.
  void Refresh();
  // Shows the text cursor in shape at the screen's cursor, or hides it.
  void SetCursor(CursorShape shape);
  // While true, Ctrl+C is a key of the line that enters the queue; else it
  // is the break request.
  void SetCtrlCIsKey(bool is_key) { ctrl_c_is_key_ = is_key; }
  // The cells, for parts that draw into them and then Refresh.
  TextScreen& screen() { return screen_; }

  // --- Ends (console_ends.cpp) ---
  [[noreturn]] void EndProgram();
  [[noreturn]] void StopProgram(const char* file = __builtin_FILE(), int line = __builtin_LINE());
  [[noreturn]] void RaiseError(int code, const char* file = __builtin_FILE(),
                               int line = __builtin_LINE());
  // Acts on the break: drops the queued keys, writes "*Rupture*" and runs
  // the exit sequence.
  [[noreturn]] void Break();

  // Sets the module that reports name while it lives.
  class ModuleScope {
   public:
    ModuleScope(Console& console, ReportModule module);
    ~ModuleScope();
    ModuleScope(const ModuleScope&) = delete;
    ModuleScope& operator=(const ModuleScope&) = delete;

   private:
    Console& console_;
    ReportModule saved_;
  };

  // Sets what the screen reads of the keys while it lives, and tells the
  // key source; the one before comes back at its end.
  class KeysScope {
   public:
    KeysScope(Console& console, KeysRead keys);
    ~KeysScope();
    KeysScope(const KeysScope&) = delete;
    KeysScope& operator=(const KeysScope&) = delete;

   private:
    Console& console_;
    KeysRead saved_;
  };

  const TextScreen& screen() const { return screen_; }
  KeysRead keys_read() const { return keys_read_; }
  bool break_requested() const { return break_requested_; }
  // The keys waiting in the queue, oldest first (for tests).
  std::vector<KeyText> PendingKeys() const { return queue_.Keys(); }

 private:
  // Writes one byte of an item: control bytes act, others show.
  void WriteByte(uint8_t byte);
  // Brings the display up to date.
  void Present();
  // While the view is too small for the game (it shows a notice instead),
  // waits for it to grow, queueing the keys typed meanwhile; Ctrl+C then
  // ends the program quietly. Returns true when at least one key went down.
  bool WaitUntilFits();
  // Takes every key typed so far into the queue, or Ctrl+C as the break
  // request, then waits while the view is too small. Returns true when at
  // least one key went down.
  bool TakeKeys();
  // Takes every key typed so far into the queue, or Ctrl+C as the break
  // request (or, at the notice, the quiet end); never waits. Returns true
  // when at least one key went down.
  bool QueueTypedKeys();
  // Sleeps once until deadline or an event, then takes keys. A break
  // request, pending or made meanwhile, is acted on instead: this is every
  // wait's one sleep.
  bool SleepAndTakeKeys(TimePoint deadline);

  // Ends (console_ends.cpp).
  // Ends the program on a termination signal.
  void CheckTermination();
  // Ends the program without a report, the notice hiding the screen.
  [[noreturn]] void EndQuietly();
  void WriteReportText(std::string_view text);
  [[noreturn]] void Report(std::string_view text, CallSite where);
  [[noreturn]] void ExitSequence();
  void RestoreStartMode();

  // The mode the program starts in and goes back to at its end.
  static constexpr int start_columns_ = 80;
  static constexpr int start_rows_ = 25;

  Display& display_;
  KeySource& keys_;
  Clock& clock_;
  MusicControl& music_;
  TextScreen screen_;
  KeyQueue queue_;
  std::vector<KeyEvent> incoming_;
  bool break_requested_ = false;
  bool ctrl_c_is_key_ = false;  // while the line input waits
  ReportModule module_ = ReportModule::kTest;
  KeysRead keys_read_ = KeysRead::kNone;
};

}  // namespace kelvo
