// The console's ends: the menu's quiet end, the stop, the error report,
// the break, a termination signal and the quiet end at the too-small
// notice. The reports are written as plain terminal output (the whole
// screen scrolls), then the exit sequence waits for a key and every end
// throws ProgramEnd, which unwinds to the entry. Every end stops the music.
#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/cp437.h"
#include "errors/error_codes.h"

namespace kelvo {
namespace {

// How long the exit prompt ignores keys before it waits for one.
constexpr TimePoint kExitPromptDelay = std::chrono::milliseconds(250);

std::string_view ModuleName(ReportModule module) {
  return module == ReportModule::kTest ? "TEST    " : "DIVERS  ";
}

}  // namespace

// A segment:offset address naming the place of the failing call.
std::string ReportAddress(const CallSite& where) {
  uint32_t hash = 2166136261u;
  for (const char* p = where.file; *p != '\0'; ++p) {
    hash = (hash ^ static_cast<uint8_t>(*p)) * 16777619u;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(hash & 0xFFFF),
                static_cast<unsigned>(where.line & 0xFFFF));
  return text;
}

Console::ModuleScope::ModuleScope(Console& console, ReportModule module)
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
  const std::string_view text = ErrorTextUtf8(code);
  Report(text.empty() ? std::string("Erreur non imprimable") : Cp437FromUtf8(text), {file, line});
}

void Console::Break() {
  break_requested_ = false;
  queue_.Clear();
  WriteReportText("*Rupture*");
  ExitSequence();
}

void Console::CheckTermination() {
  const int signal = keys_.TerminationSignal();
  if (signal == 0) return;
  music_.StopMusic();
  throw ProgramEnd{signal};
}

void Console::EndQuietly() {
  music_.StopMusic();
  throw ProgramEnd{0};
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
  WriteReportText(ReportAddress(where));
  screen_.ReportNewLine();
  ExitSequence();
}

void Console::ExitSequence() {
  // At the exit prompt Ctrl+C is a key like any other, and a break asked
  // for before a report is forgotten.
  ctrl_c_is_key_ = true;
  break_requested_ = false;
  const KeysScope any_key(*this, KeysRead::kAnyKey);
  display_.SetCursor(CursorShape::kHidden);
  music_.StopMusic();
  screen_.ReportNewLine();
  WriteReportText(Cp437FromUtf8("Appuyez sur une touche pour retourner au système"));
  Refresh();
  const TimePoint until = clock_.Now() + kExitPromptDelay;
  while (clock_.Now() < until) SleepAndTakeKeys(until);
  TakeKeys();
  queue_.Clear();
  while (!SleepAndTakeKeys(kForever)) {
  }
  queue_.Clear();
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
