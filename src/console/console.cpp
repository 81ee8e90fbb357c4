// The console's operations. Every operation that changes cells ends with
// Refresh, so the view is up to date when it returns. Every wait sleeps in
// the key source until a key, a wake-up or its deadline; none spins.
#include "console/console.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "console/cp437.h"
#include "console/number_format.h"
#include "music/music_player.h"

namespace kelvo {
namespace {

constexpr uint8_t kCtrlC = 3;
// The PC clock's tick: 65536 / 1193180 s.
constexpr double kPcTickNanoseconds = 65536.0e9 / 1193180.0;
// How long the exit prompt ignores keys before it waits for one.
constexpr TimePoint kExitPromptDelay = std::chrono::milliseconds(250);

bool ValidMode(int columns, int rows) {
  return (columns == 40 || columns == 80) && (rows == 25 || rows == 50);
}

// The PC clock ticks of a pause of n seconds, 0 for none.
int64_t PauseTicks(int32_t seconds) {
  if (seconds < 1 || seconds > 131071) return 0;
  int64_t ticks = 18LL * seconds + seconds / 5;
  if (seconds % 5 == 3 || seconds % 5 == 4) ++ticks;
  return ticks;
}

std::string_view ModuleName(Module module) {
  return module == Module::kTest ? "TEST    " : "DIVERS  ";
}

// A segment:offset address naming the place of the failing call.
std::string Address(const CallSite& where) {
  uint32_t hash = 2166136261u;
  for (const char* p = where.file; *p != '\0'; ++p) {
    hash = (hash ^ static_cast<uint8_t>(*p)) * 16777619u;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(hash & 0xFFFF),
                static_cast<unsigned>(where.line & 0xFFFF));
  return text;
}

}  // namespace

std::string ErrorText(int code) {
  switch (code) {
    case error::kIllegalCall:
      return Cp437FromUtf8("Appel de fonction interdit");
    case error::kOutOfMemory:
      return Cp437FromUtf8("Mémoire insuffisante");
    case error::kTypeMismatch:
      return Cp437FromUtf8("Types incompatibles");
    case error::kDiskFull:
      return Cp437FromUtf8("Disque saturé");
    case error::kTooManyFiles:
      return Cp437FromUtf8("Trop de fichiers");
    case error::kPathFileAccess:
      return Cp437FromUtf8("Erreur de chemin d'accès/d'accès au fichier");
    default:
      return {};
  }
}

Console::Console(Display& display, KeySource& keys, Clock& clock, MusicPlayer& music)
    : display_(display),
      keys_(keys),
      clock_(clock),
      music_(music),
      screen_(start_columns_, start_rows_) {}

// --- Screen ---

void Console::SetTextMode(int columns, int rows) {
  if (!ValidMode(columns, rows)) RaiseError(error::kIllegalCall);
  if (columns == screen_.columns() && rows == screen_.rows()) return;
  screen_.Resize(columns, rows);
  Refresh();
}

void Console::ClearScreen() {
  screen_.Clear();
  Refresh();
}

void Console::Locate(int row, int column) {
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
  const int left_on_line = screen_.columns() - screen_.cursor_column() + 1;
  if (static_cast<int>(text.size()) > left_on_line && screen_.cursor_column() != 1) {
    screen_.NextLine();
  }
  for (char c : text) WriteByte(static_cast<uint8_t>(c));
  if (ending == Ending::kNewLine) screen_.NextLine();
  Refresh();
}

void Console::PrintItem(int16_t number, Ending ending) {
  PrintItem(FormatInteger(number), ending);
}

void Console::PrintItem(float number, Ending ending) {
  PrintItem(FormatReal(number), ending);
}

void Console::WriteByte(uint8_t byte) {
  switch (byte) {
    case 7:
      Beep();
      break;
    case 9:
      screen_.Tab();
      break;
    case 10:
    case 13:
      screen_.NextLine();
      break;
    case 11:
      screen_.MoveCursor(1, 1);
      break;
    case 12:
      screen_.Clear();
      break;
    case 28:
      screen_.CursorRight();
      break;
    case 29:
      screen_.CursorLeft();
      break;
    case 30:
      screen_.CursorUp();
      break;
    case 31:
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
  while (!display_.Fits()) {
    keys_.Sleep(kForever);
    incoming_.clear();
    keys_.ReadKeys(incoming_);
    CheckTermination();
    for (KeyEvent& event : incoming_) {
      if (event.text.size() == 1 && static_cast<uint8_t>(event.text[0]) == kCtrlC) {
        music_.StopMusic();
        throw ProgramEnd{0};  // the notice hides the screen: end quietly
      }
      if (!event.text.empty()) queue_.push_back({std::move(event.text), event.time});
    }
    Present();
  }
}

// --- Keys and time ---

bool Console::TakeKeys() {
  incoming_.clear();
  keys_.ReadKeys(incoming_);
  CheckTermination();
  for (KeyEvent& event : incoming_) {
    const bool ctrl_c = event.text.size() == 1 && static_cast<uint8_t>(event.text[0]) == kCtrlC;
    if (ctrl_c && !line_input_waiting_) {
      break_requested_ = true;
    } else if (!event.text.empty()) {
      queue_.push_back({std::move(event.text), event.time});
    }
  }
  return !incoming_.empty();
}

bool Console::SleepAndTakeKeys(TimePoint deadline) {
  keys_.Sleep(deadline);
  return TakeKeys();
}

void Console::CheckTermination() {
  const int signal = keys_.TerminationSignal();
  if (signal == 0) return;
  music_.StopMusic();
  throw ProgramEnd{signal};
}

KeyText Console::PollKey() {
  TakeKeys();
  if (queue_.empty()) return {};
  KeyText key = std::move(queue_.front().text);
  queue_.pop_front();
  return key;
}

void Console::Pause(int32_t seconds) {
  TakeKeys();  // keys typed before the pause do not end it
  const int64_t ticks = PauseTicks(seconds);
  const TimePoint deadline =
      ticks == 0
          ? kForever
          : clock_.Now() + TimePoint(std::llround(static_cast<double>(ticks) * kPcTickNanoseconds));
  while (clock_.Now() < deadline) {
    if (SleepAndTakeKeys(deadline)) return;
  }
}

void Console::Beep() {
  while (music_.MusicPlaying()) SleepAndTakeKeys(kForever);
  RingBell();
}

void Console::RingBell() {
  Refresh();
  display_.Bell();
}

void Console::WaitForKey() {
  TakeKeys();
  while (queue_.empty()) SleepAndTakeKeys(kForever);
}

std::optional<TimePoint> Console::OldestKeyTime() {
  TakeKeys();
  if (queue_.empty()) return std::nullopt;
  return queue_.front().arrived;
}

TimePoint Console::Now() {
  return clock_.Now();
}

std::vector<KeyText> Console::PendingKeys() const {
  std::vector<KeyText> keys;
  for (const QueuedKey& key : queue_) keys.push_back(key.text);
  return keys;
}

void Console::WaitForMusic(const std::function<bool()>& done) {
  while (!done()) {
    if (break_requested_) ActOnBreak();
    SleepAndTakeKeys(kForever);
  }
}

// --- Ends ---

Console::ModuleScope::ModuleScope(Console& console, Module module)
    : console_(console), saved_(console.module_) {
  console_.module_ = module;
}

Console::ModuleScope::~ModuleScope() {
  console_.module_ = saved_;
}

void Console::EndProgram() {
  music_.StopMusic();
  RestoreStartMode();
  throw ProgramEnd{0};
}

void Console::StopProgram(const char* file, int line) {
  screen_.ReportNewLine();
  Report("STOP", {file, line});
}

void Console::RaiseError(int code, const char* file, int line) {
  std::string text = ErrorText(code);
  if (text.empty()) text = "Erreur non imprimable";
  Report(text, {file, line});
}

void Console::RaiseMusicError(int code) {
  RaiseError(code);
}

void Console::WriteReportText(std::string_view text) {
  for (char c : text) screen_.ReportPut(static_cast<uint8_t>(c));
}

void Console::Report(std::string_view text, CallSite where) {
  screen_.ReportNewLine();
  WriteReportText(text);
  WriteReportText(" dans ");
  WriteReportText("module ");
  WriteReportText(ModuleName(module_));
  WriteReportText(Cp437FromUtf8(" à l'adresse "));
  WriteReportText(Address(where));
  screen_.ReportNewLine();
  ExitSequence();
}

void Console::ActOnBreak() {
  break_requested_ = false;
  queue_.clear();
  WriteReportText("*Rupture*");
  ExitSequence();
}

void Console::ExitSequence() {
  line_input_waiting_ = false;
  display_.SetCursor(CursorShape::kHidden);
  music_.StopMusic();
  screen_.ReportNewLine();
  WriteReportText(Cp437FromUtf8("Appuyez sur une touche pour retourner au système"));
  Refresh();
  const TimePoint until = clock_.Now() + kExitPromptDelay;
  while (clock_.Now() < until) SleepAndTakeKeys(until);
  TakeKeys();
  queue_.clear();
  while (!SleepAndTakeKeys(kForever)) {
  }
  queue_.clear();
  screen_.ReportNewLine();
  Refresh();
  RestoreStartMode();
  throw ProgramEnd{0};
}

void Console::RestoreStartMode() {
  if (screen_.columns() != start_columns_ || screen_.rows() != start_rows_) {
    screen_.Resize(start_columns_, start_rows_);
    Present();  // the program is ending: never wait for the view here
  }
}

}  // namespace kelvo
