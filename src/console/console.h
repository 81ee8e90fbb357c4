// The text console: the one layer through which the program shows text,
// reads keys, pauses, rings the bell and ends. It keeps the cells (a
// TextScreen), the key queue and the break request, and brings the display
// up to date after every operation that changes cells. The program's ends
// unwind to the entry by throwing ProgramEnd; nothing here calls exit.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_text.h"
#include "console/platform.h"
#include "console/text_screen.h"
#include "music/music_host.h"

namespace kelvo {

class MusicPlayer;

// How a PrintItem ends: the cursor stays after the item, or goes to the
// next line.
enum class Ending { kStay, kNewLine };

// The program's two modules, named in the reports.
enum class Module { kTest, kDivers };

// Error codes that the program's operations raise.
namespace error {
inline constexpr int kIllegalCall = 5;      // "Appel de fonction interdit"
inline constexpr int kOutOfMemory = 7;      // "Mémoire insuffisante"
inline constexpr int kTypeMismatch = 13;    // "Types incompatibles"
inline constexpr int kDiskFull = 61;        // "Disque saturé"
inline constexpr int kTooManyFiles = 67;    // "Trop de fichiers"
inline constexpr int kPathFileAccess = 75;  // "Erreur de chemin d'accès/d'accès au fichier"
}  // namespace error

// The French text of an error code, in code page 437, or empty for a code
// that has none.
std::string ErrorText(int code);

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

// One key in the queue with the time it was read from the terminal.
struct QueuedKey {
  KeyText text;
  TimePoint arrived{};
};

class Console final : public MusicHost {
 public:
  Console(Display& display, KeySource& keys, Clock& clock, MusicPlayer& music);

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
  // Waits seconds (in PC clock ticks) or until a key goes down; 0 waits for
  // a key only. The key stays in the queue.
  void Pause(int32_t seconds);
  // Waits for the background music to end, then rings the bell.
  void Beep();
  // Sleeps until the queue holds a key. The program's loops that poll the
  // keyboard call it when PollKey gave nothing, so that they do not spin.
  void WaitForKey();
  // The arrival time of the oldest queued key, taking what has been typed.
  std::optional<TimePoint> OldestKeyTime();
  TimePoint Now();

  // --- Line input ---
  std::string InputLine(std::string_view prompt);

  // --- Ends ---
  [[noreturn]] void EndProgram();
  [[noreturn]] void StopProgram(const char* file = __builtin_FILE(), int line = __builtin_LINE());
  [[noreturn]] void RaiseError(int code, const char* file = __builtin_FILE(),
                               int line = __builtin_LINE());

  // Sets the module that reports name while it lives.
  class ModuleScope {
   public:
    ModuleScope(Console& console, Module module);
    ~ModuleScope();
    ModuleScope(const ModuleScope&) = delete;
    ModuleScope& operator=(const ModuleScope&) = delete;

   private:
    Console& console_;
    Module saved_;
  };

  const TextScreen& screen() const { return screen_; }
  bool break_requested() const { return break_requested_; }
  // The keys waiting in the queue, oldest first (for tests).
  std::vector<KeyText> PendingKeys() const;

  // MusicHost
  void WaitForMusic(const std::function<bool()>& done) override;
  [[noreturn]] void RaiseMusicError(int code) override;

 private:
  friend class LineInput;

  // Writes one byte of an item: control bytes act, others show.
  void WriteByte(uint8_t byte);
  // Brings the display up to date.
  void Present();
  // Presents, then, while the view is too small, waits for it to grow.
  void Refresh();
  // Takes every key typed so far into the queue (or the break request).
  // Returns true when at least one key went down.
  bool TakeKeys();
  // Sleeps once until deadline or an event, then takes keys. Ends the
  // program on a termination signal.
  bool SleepAndTakeKeys(TimePoint deadline);
  void CheckTermination();
  void RingBell();
  void WriteReportText(std::string_view text);
  [[noreturn]] void Report(std::string_view text, CallSite where);
  [[noreturn]] void ActOnBreak();
  [[noreturn]] void ExitSequence();
  void RestoreStartMode();

  // The mode the program starts in and goes back to at its end.
  static constexpr int start_columns_ = 80;
  static constexpr int start_rows_ = 25;

  Display& display_;
  KeySource& keys_;
  Clock& clock_;
  MusicPlayer& music_;
  TextScreen screen_;
  std::deque<QueuedKey> queue_;
  std::vector<KeyEvent> incoming_;
  bool break_requested_ = false;
  bool line_input_waiting_ = false;  // Ctrl+C is a key of the line then
  Module module_ = Module::kTest;
};

}  // namespace kelvo
